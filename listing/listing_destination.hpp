// Listing destinations and the colour scheme: where the listing goes (the
// screen, a file or the printer), the six colour roles of the screen and the
// printer's emphasis code that takes the place of colour on paper.
#pragma once

#include <cstdint>

#include "platform/bounded_text.hpp"
#include "platform/output_channel.hpp"

enum class ColorRole { kNormal, kNames, kFrame, kBanner, kChanged, kOneSided };

// The roles as nine byte values: the foregrounds of Normal, Names and Frame,
// their shared background, Banner's foreground and background, the shared
// foreground of Changed and OneSided, and their two backgrounds.
extern std::uint8_t ColorScheme[9];

// Kept for option B; on Linux the console has one way of writing.
extern bool DirectScreenWrites;
extern bool ToFile;
extern bool ToPrinter;
extern NameText ListingName;

// The listing channel: the screen, the listing file or the printer.
OutputChannel& Listing();

void LoadColorScheme(bool monochrome);
// Right after the options are gathered: DirectScreenWrites from option B,
// and the monochrome set with option M.
void ApplyDisplayOptions();
void SelectColors(ColorRole role);
// 27, 45, then 1 (on) or 0 (off), on the listing.
void PrinterUnderline(bool on);

void OpenListing();
void CloseListing();
