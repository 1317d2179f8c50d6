// Screen paging, banners and the title box. When the listing goes to a
// terminal the run stops after each screenful and waits for a key; messages
// that interrupt the listing are three-line banners on the console; the
// listing begins with the title box.
//
// Every writer of screen lines counts them with CountScreenLines at its
// fixed points, so that a pause comes only between whole groups of lines.
#pragma once

#include <cstdint>
#include <string_view>

// Lines written to the screen since the last pause.
extern std::int64_t ScreenLineCount;
// Pause after each screenful: only when the listing goes to a terminal and
// option C is not given; key C at a pause switches it off.
extern bool PagingOn;

// The two banner texts, 79 characters each.
extern const std::string_view kPauseBannerText;
extern const std::string_view kReloadBannerText;

// Sets PagingOn from option C and the destination: runs after OpenListing.
void SetPaging();

void PauseIfFull();
// Adds `lines` to ScreenLineCount, then pauses when the screen is full. In
// the header, so that a listing that does not page (a file, option C) costs
// each display no call.
inline void CountScreenLines(int lines) {
  ScreenLineCount += lines;
  if (PagingOn) PauseIfFull();
}

// A rule, the text (one of the banner texts above) in the Banner colours and
// a second rule, on the console.
// The rules' junction in column 40 joins the listing's divider while the
// listing is on the screen, unless `plain`.
void ShowBanner(std::string_view text, bool plain);
// The banner's shortcut: without colours its lines are rendered once and
// written whole. Off, every banner is written piece by piece, the plain
// step that the kept bytes must equal. On by default; only tests switch it
// off.
extern bool UseKeptBanners;

// Clears the screen when the listing goes there and writes the title box to
// the listing unless option T is given.
void ShowTitle();

// Line i (1 to 4) of the title box: 48 characters of code page 437, before
// PlainGraphics. The listing and the report both begin with it.
std::string_view TitleBoxLine(int i);

// Steps used only inside this module (and by CountScreenLines above).
// Pauses when paging is on and a screenful was counted: C stops the pauses,
// Q ends the run (exit code 255), any other key goes on.
// A screenful: the terminal's rows less 5 (20 on a 25-row screen), at least
// 5 and at most 250; 20 when the terminal reports no size. Read at each
// check, so that a resize takes effect at once.
std::int64_t PauseThreshold();
// One key from the keyboard: its character code, or for a key without one a
// code whose low byte is 0.
std::uint16_t ReadKeyCode();
