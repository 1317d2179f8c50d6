#include "listing/paging.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "kolvanti_version.hpp"
#include "listing/listing_destination.hpp"
#include "listing/listing_row.hpp"
#include "listing/text_filters.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

std::int64_t ScreenLineCount = 0;
bool PagingOn = false;

const std::string_view kPauseBannerText =
    "         Hit any key to continue; C for continuous scroll or Q to quit         ";
const std::string_view kReloadBannerText =
    "                           ... one moment, please ...                          ";

namespace {

// Lines of a 25-row screen that the listing fills before a pause; the
// rest holds the banner and what scrolls with it.
constexpr std::int64_t kStandardScreenful = 20;
constexpr std::int64_t kRowsKeptFree = 5;
constexpr std::int64_t kSmallestScreenful = 5;
constexpr std::int64_t kLargestScreenful = 250;

// "Kolvanti, version" and major.minor, centred in the title box's 25 columns.
std::string TitleBoxVersion() {
  static_assert(kTitleVersion.size() <= 7, "the version must fit the title box");
  std::string text = "Kolvanti, version " + std::string(kTitleVersion);
  std::string line((25 - text.size()) / 2, ' ');
  line += text;
  line.resize(25, ' ');
  return line;
}

// Built when first asked for, not before the run starts: a failed
// allocation is then a run-time error like any other.
const std::string* TitleLines() {
  static const std::string lines[4] = {
      std::string(11, ' ') + "\xC9" + std::string(25, '\xCD') + "\xBB" + std::string(10, ' '),
      std::string(11, '\xCD') + "\xB9" + TitleBoxVersion() + "\xCC" + std::string(10, '\xCD'),
      std::string(11, '\xCD') + "\xB9" + " Line-by-line comparison " + "\xCC" + std::string(10, '\xCD'),
      std::string(11, ' ') + "\xC8" + std::string(25, '\xCD') + "\xBC" + std::string(10, ' '),
  };
  return lines;
}

// The title box stands right-justified in 63 columns of an 80-column
// listing: columns 27 to 53 for the box itself.
constexpr std::int64_t kTitleField = 63;

// The rules above and below a banner's text. A reload shows its banner
// several times a line pair on files without a common line: the rules are
// rendered once and copied.
KeptRendering g_banner_rules[2];

void WriteBannerRule(KeptRendering& kept, char junction) {
  static_assert(kWidestListing <= KeptRendering::kCapacity, "a rule must fit its rendering");
  OutputChannel& console = Screen();
  char text[kWidestListing];
  console.WriteRendered(kept.For(RuleText('\xCD', junction, text), console.GetKind()));
  console.WriteLineEnd();
}

}  // namespace

void SetPaging() {
  PagingOn = true;
  if (HasOption('c')) PagingOn = false;
  if (ToFile || ToPrinter) PagingOn = false;
  // There is no screen to page when standard output is a pipe or a file.
  if (!ScreenIsTerminal()) PagingOn = false;
}

std::string_view TitleBoxLine(int i) {
  return TitleLines()[i - 1];
}

std::uint16_t ReadKeyCode() {
  return ReadKey();
}

namespace {

// Without colours a banner is the same bytes every time: its three lines
// are rendered once, as the plain steps below would write them, and written
// whole. The reload banner comes several times a line pair on files
// without a common line. A banner is known by its text's address: the
// banner texts are constants that live for the whole run.
class KeptBanner {
 public:
  // The banner of `text` with rules joined by `junction1` and `junction2`
  // in the form `console` takes, or empty when it does not fit.
  std::string_view For(std::string_view text, char junction1, char junction2,
                       const OutputChannel& console);

 private:
  static constexpr std::size_t kLineBytes = kWidestListing * kMaxGlyphBytes + 2;
  void AppendRule(char junction, OutputChannel::Kind kind);
  void AppendRendered(std::string_view text, OutputChannel::Kind kind);
  void AppendLineEnd(const OutputChannel& console);

  const char* text_ = nullptr;
  std::size_t text_length_ = 0;
  char junctions_[2] = {};
  OutputChannel::Kind kind_ = OutputChannel::Kind::kFile;
  std::int64_t divider_column_ = -1;
  std::int64_t width_ = -1;
  char bytes_[3 * kLineBytes];
  std::size_t length_ = 0;
};

void KeptBanner::AppendRendered(std::string_view text, OutputChannel::Kind kind) {
  if (kind == OutputChannel::Kind::kFile) {
    std::memcpy(bytes_ + length_, text.data(), text.size());
    length_ += text.size();
  } else {
    length_ += RenderForScreen(text, bytes_ + length_);
  }
}

void KeptBanner::AppendRule(char junction, OutputChannel::Kind kind) {
  char text[kWidestListing];
  AppendRendered(RuleText('\xCD', junction, text), kind);
}

void KeptBanner::AppendLineEnd(const OutputChannel& console) {
  std::string_view end = console.LineEnd();
  std::memcpy(bytes_ + length_, end.data(), end.size());
  length_ += end.size();
}

std::string_view KeptBanner::For(std::string_view text, char junction1, char junction2,
                                 const OutputChannel& console) {
  std::int64_t divider_column = Geometry.divider_column;
  std::int64_t width = Geometry.width;
  OutputChannel::Kind kind = console.GetKind();
  if (text.data() == text_ && text.size() == text_length_ && junction1 == junctions_[0] &&
      junction2 == junctions_[1] && kind == kind_ && divider_column == divider_column_ &&
      width == width_) {
    return std::string_view(bytes_, length_);
  }
  auto margin = static_cast<std::size_t>((width - kStandardWidth) / 2);
  if (width > kWidestListing || 2 * margin + text.size() > kWidestListing) return {};
  text_ = text.data();
  text_length_ = text.size();
  junctions_[0] = junction1;
  junctions_[1] = junction2;
  kind_ = kind;
  divider_column_ = divider_column;
  width_ = width;
  length_ = 0;
  AppendRule(junction1, kind);
  AppendLineEnd(console);
  std::memset(bytes_ + length_, ' ', margin);
  length_ += margin;
  AppendRendered(text, kind);
  std::memset(bytes_ + length_, ' ', margin);
  length_ += margin;
  AppendLineEnd(console);
  AppendRule(junction2, kind);
  AppendLineEnd(console);
  return std::string_view(bytes_, length_);
}

KeptBanner g_kept_banner;

}  // namespace

bool UseKeptBanners = true;

void ShowBanner(std::string_view text, bool plain) {
  // A banner comes after every row the listing has begun.
  Row().Flush();
  bool plain_rules = ToFile || ToPrinter || plain;
  OutputChannel& console = Screen();
  if (UseKeptBanners && !ScreenShowsColors()) {
    std::string_view kept = g_kept_banner.For(text, plain_rules ? '\xCD' : '\xCF',
                                              plain_rules ? '\xCD' : '\xD1', console);
    if (!kept.empty()) {
      console.WriteRendered(kept);
      return;
    }
  }
  SelectColors(ColorRole::kFrame);
  WriteBannerRule(g_banner_rules[0], plain_rules ? '\xCD' : '\xCF');
  SelectColors(ColorRole::kBanner);
  // The 79-column text stays centred on a wider screen.
  std::size_t margin = static_cast<std::size_t>((Geometry.width - kStandardWidth) / 2);
  console.WriteBlanks(margin);
  console.Write(text);
  console.WriteBlanks(margin);
  // The Frame colours are back before the line end.
  SelectColors(ColorRole::kFrame);
  console.WriteLineEnd();
  WriteBannerRule(g_banner_rules[1], plain_rules ? '\xCD' : '\xD1');
  SelectColors(ColorRole::kNormal);
}

std::int64_t PauseThreshold() {
  int rows = TerminalRows();
  if (rows <= 0) return kStandardScreenful;
  return std::clamp<std::int64_t>(rows - kRowsKeptFree, kSmallestScreenful, kLargestScreenful);
}

void PauseIfFull() {
  if (!PagingOn || ScreenLineCount < PauseThreshold()) return;
  ShowBanner(kPauseBannerText, false);
  std::uint16_t key = ReadKeyCode();
  char low = static_cast<char>(key & 0xFF);
  if (low == 'C' || low == 'c') PagingOn = false;
  // The end of the process restores the cursor with the rest of the terminal.
  if (low == 'Q' || low == 'q') EndProcess(255);
  ScreenLineCount = 0;
}

void ShowTitle() {
  if (!ToFile && !ToPrinter) ClearScreen();
  ScreenLineCount = 0;
  if (HasOption('t')) return;
  OutputChannel& listing = Listing();
  for (int i = 1; i <= 4; ++i) {
    WriteRightJustified(listing, PlainGraphics(TitleBoxLine(i)).View(),
                        kTitleField + (Geometry.width - kStandardWidth) / 2);
    listing.WriteLineEnd();
  }
  listing.WriteLineEnd();
  ScreenLineCount = 5;
}
