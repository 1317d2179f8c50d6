/*
 * Turns the KOLVANTI_ environment variables into the values the run works with, refusing a value
 * it does not know. Each reader takes one variable, falls back to a default when it is empty, and
 * otherwise matches a word or a bounded number. ReadSettings fixes their order, since the default
 * tab size depends on the character set.
 */
#include "options/settings.hpp"

#include <errno.h>

#include <string>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/output_channel.hpp"
#include "platform/process.hpp"

int TabSize = 1;
ColorMode ColorSetting = ColorMode::kAuto;
std::int64_t WidthSetting = 0;

namespace {

constexpr std::int64_t kNarrowestWidth = 80;
constexpr std::int64_t kWidestWidth = 400;
constexpr std::int64_t kWidestTab = 16;

// Only `text` is folded, so `word` must be given in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A whole number from `low` to `high`, or -1.
std::int64_t NumberIn(std::string_view text, std::int64_t low, std::int64_t high) {
  // Four digits at most keep the sum far from overflow. Leading zeros count: "0080" gives 80,
  // "00080" gives -1.
  if (text.empty() || text.size() > 4) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high ? value : -1;
}

[[noreturn]] void RefuseSetting(std::string_view name, std::string_view value,
                                std::string_view expected) {
  FailRunWithMessage("setting " + std::string(name) + "=\"" + std::string(value) + "\" is not " +
                         std::string(expected),
                     EINVAL);
}

void ReadCharacterSetSetting() {
  std::string_view value = SettingValue("KOLVANTI_CHARSET");
  if (value.empty()) {
    SetTextIsUtf8(LocaleIsUtf8());
  } else if (EqualsIgnoringCase(value, "utf-8")) {
    SetTextIsUtf8(true);
  } else if (EqualsIgnoringCase(value, "cp437")) {
    SetTextIsUtf8(false);
  } else {
    RefuseSetting("KOLVANTI_CHARSET", value, "utf-8 or cp437");
  }
}

void ReadTabSetting() {
  std::string_view value = SettingValue("KOLVANTI_TABS");
  if (value.empty()) {
    // TextIsUtf8 must already hold this run's choice, so the character set is read first.
    TabSize = TextIsUtf8() ? 8 : 1;
    return;
  }
  std::int64_t size = NumberIn(value, 1, kWidestTab);
  if (size < 0) RefuseSetting("KOLVANTI_TABS", value, "a number from 1 to 16");
  TabSize = static_cast<int>(size);
}

void ReadColorSetting() {
  std::string_view value = SettingValue("KOLVANTI_COLOR");
  if (value.empty() || EqualsIgnoringCase(value, "auto")) {
    ColorSetting = ColorMode::kAuto;
  } else if (EqualsIgnoringCase(value, "always")) {
    ColorSetting = ColorMode::kAlways;
  } else if (EqualsIgnoringCase(value, "never")) {
    ColorSetting = ColorMode::kNever;
  } else {
    RefuseSetting("KOLVANTI_COLOR", value, "auto, always or never");
  }
}

void ReadWidthSetting() {
  std::string_view value = SettingValue("KOLVANTI_WIDTH");
  WidthSetting = 0;
  if (value.empty() || EqualsIgnoringCase(value, "auto")) return;
  WidthSetting = NumberIn(value, kNarrowestWidth, kWidestWidth);
  // The -1 of a refused number never reaches a reader of WidthSetting, because RefuseSetting does
  // not return.
  if (WidthSetting < 0) RefuseSetting("KOLVANTI_WIDTH", value, "auto or a number from 80 to 400");
}

}  // namespace

void ReadSettings() {
  ReadCharacterSetSetting();
  ReadTabSetting();
  ReadColorSetting();
  // StartConsole began with automatic colours; this puts the chosen mode in force.
  StartScreenColors(ColorSetting);
  ReadWidthSetting();
}
