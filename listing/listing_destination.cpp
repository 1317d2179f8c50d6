/*
 * Chooses where the listing goes and turns colour roles into screen colours. OpenListing points
 * one shared channel pointer at the file, the printer or the screen and sets ToFile and ToPrinter
 * to match; writers then reach the channel through Listing. CloseListing relies on those flags to
 * finish the output. SelectColors reads ColorScheme, so LoadColorScheme has to fill the table
 * first.
 */
#include "listing/listing_destination.hpp"

#include <algorithm>
#include <cerrno>

#include "listing/listing_row.hpp"

#include "options/option_gathering.hpp"
#include "options/output_names.hpp"
#include "options/settings.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/printer.hpp"
#include "platform/process.hpp"
#include "platform/shared_state.hpp"

std::uint8_t ColorScheme[9];
bool DirectScreenWrites = false;
bool ToFile = false;
bool ToPrinter = false;
NameText ListingName;

namespace {

constexpr std::uint8_t kColorSet[9] = {14, 12, 11, 0, 0, 3, 13, 1, 0};
constexpr std::uint8_t kMonochromeSet[9] = {15, 15, 15, 0, 0, 15, 0, 15, 15};
constexpr int kPrinterTries = 3;

OutputChannel g_listing_file;
OutputChannel* g_listing = nullptr;

void OpenPrinterListing() {
  for (int attempt = 1;; ++attempt) {
    if (OpenPrinter(g_listing_file)) break;
    // Saved at once, because the screen writes below may change errno before FailRun reports it.
    int error_number = errno;
    Screen().Write("Cannot access the printer.");
    Screen().WriteLineEnd();
    if (attempt == kPrinterTries) FailRun("cannot open the printer", PrinterName(), error_number);
    WaitBeforeNextPrinterTry();
  }
  g_listing = &g_listing_file;
  g_listing->Write("\x1bU\x01");
  g_listing->WriteLineEnd();
}

// The screen's listing takes the width asked for, or the terminal's; a
// pipe gets 80 columns unless a number is asked for. Even numbers only, so
// that both halves are alike.
std::int64_t ScreenListingWidth() {
  std::int64_t width = WidthSetting;
  // A setting of 0 means no number was asked for. A terminal of 133 columns then gives 132, and
  // one of 60 is raised to 80.
  if (width == 0) width = ScreenIsTerminal() ? TerminalColumns() : kStandardWidth;
  width = std::clamp(width, kStandardWidth, kWidestListing);
  return width - width % 2;
}

}  // namespace

OutputChannel& Listing() {
  // Until OpenListing has run the pointer is null, and output falls back to the screen.
  return g_listing ? *g_listing : Screen();
}

void LoadColorScheme(bool monochrome) {
  const std::uint8_t* values = monochrome ? kMonochromeSet : kColorSet;
  for (int i = 0; i < 9; ++i) ColorScheme[i] = values[i];
  SelectColors(ColorRole::kNormal);
}

void ApplyDisplayOptions() {
  DirectScreenWrites = !HasOption('b');
  // Without option M the scheme already loaded stays; nothing here goes back to colour.
  if (HasOption('m')) LoadColorScheme(true);
}

void SelectColors(ColorRole role) {
  int foreground = 0;
  int background = 0;
  switch (role) {
    case ColorRole::kNormal: foreground = ColorScheme[0]; background = ColorScheme[3]; break;
    case ColorRole::kNames: foreground = ColorScheme[1]; background = ColorScheme[3]; break;
    case ColorRole::kFrame: foreground = ColorScheme[2]; background = ColorScheme[3]; break;
    case ColorRole::kBanner: foreground = ColorScheme[4]; background = ColorScheme[5]; break;
    case ColorRole::kChanged: foreground = ColorScheme[6]; background = ColorScheme[7]; break;
    case ColorRole::kOneSided: foreground = ColorScheme[6]; background = ColorScheme[8]; break;
  }
  // Black as a background and the Normal role's foreground are the
  // terminal's own colours, so that plain text follows its theme.
  background %= 8;
  if (background == 0) background = kDefaultColor;
  if (role == ColorRole::kNormal) foreground = kDefaultColor;
  SetScreenColors(foreground, background);
}

void PrinterUnderline(bool on) {
  // The lengths are explicit because the "off" code ends in a zero byte, which a plain C string
  // would drop.
  Listing().Write(on ? std::string_view("\x1b-\x01", 3) : std::string_view("\x1b-\x00", 3));
}

void OpenListing() {
  // Option F wins when P is given too. Only the screen branch sets the listing width; a file or
  // the printer keeps the geometry in force.
  if (HasOption('f')) {
    int fd = AskForOutputFile("File to direct output to [Kolvanti.@@@] :  ", "Kolvanti.@@@", true,
                              ListingName);
    g_listing_file.Attach(fd, TextFileKind(), ListingName.View());
    g_listing = &g_listing_file;
    ToPrinter = false;
    ToFile = true;
  } else if (HasOption('p')) {
    OpenPrinterListing();
    ToPrinter = true;
    ToFile = false;
  } else {
    // The screen is standard output, which is open from the start.
    g_listing = &Screen();
    ToPrinter = false;
    ToFile = false;
    SetListingWidth(ScreenListingWidth());
  }
}

void CloseListing() {
  // The form feed ejects the last page.
  if (ToPrinter) Listing().Write("\x0c");
  if (ToFile) Listing().Close();
}
