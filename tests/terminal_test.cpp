// The terminal through the built program on a pseudo-terminal: colours of
// every role, clearing, the cursor, screen pauses and their keys, and the
// terminal left as it was found at every end of the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "tests/pty_harness.hpp"
#include "tests/run_program.hpp"

namespace {

// PC colour numbers; -1 is the terminal's default.
struct Colors {
  // 0 to 15 once set: ApplySgr gives 0 to 7 for codes 30 to 37 and adds 8 for the bright codes 90
  // to 97.
  int fg = -1;
  // 0 to 7 once set; a bright background is reported as a bad sequence.
  int bg = -1;
  bool operator==(const Colors&) const = default;
};

// Lets a failed EXPECT_EQ print the two colours readably.
std::ostream& operator<<(std::ostream& out, const Colors& c) {
  return out << "(fg " << c.fg << ", bg " << c.bg << ")";
}

// ANSI colour index to PC colour number (the mapping is its own inverse).
constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What reached the terminal: the text without escape sequences, the colours
// in force for each byte of it, and the other control sequences with the
// text position where each came.
struct ScreenText {
  // text, colors and underlined grow together, one entry a byte, so a position found in the text
  // is valid in all three. A box character takes three entries.
  std::string text;
  std::vector<Colors> colors;
  std::vector<bool> underlined;
  // Kept without the leading ESC and bracket, so clearing the screen is "2J". The position is the
  // index of the next text byte to arrive; sequences with no text between them share it.
  std::vector<std::pair<std::string, std::size_t>> controls;
  Colors final_colors;
  // Set for an escape that does not start a control sequence, for one cut off at the end, and for
  // a colour code ApplySgr does not know.
  bool bad_sequence = false;
  // Any code but 4 and 24 sets this, a plain reset included.
  bool any_colour = false;
  bool any_underline = false;
  bool cursor_hidden = false;

  // Where the nth occurrence of `s` starts; npos if it is not there.
  std::size_t Find(std::string_view s, int nth = 1) const {
    std::size_t at = text.find(s);
    while (at != std::string::npos && --nth > 0) at = text.find(s, at + 1);
    return at;
  }
  // The colours of `length` bytes from `at`; {-9, -9} if they differ.
  Colors ColorsAt(std::size_t at, std::size_t length) const {
    // A pair that no parsed byte can have, so text that is missing fails the comparison instead of
    // passing as default colours.
    if (at == std::string::npos) return {-9, -9};
    for (std::size_t i = at; i < at + length; ++i) {
      if (!(colors[i] == colors[at])) return {-9, -9};
    }
    return colors[at];
  }
  // The colours of the first `s`, which are the same for all of it.
  Colors ColorsOf(std::string_view s) const { return ColorsAt(Find(s), s.size()); }
  // The colours of `length` bytes from `offset` into the first `context`.
  Colors ColorsWithin(std::string_view context, std::size_t offset, std::size_t length) const {
    // The test for npos comes before the addition, because npos + 7 would wrap to 6 and look like
    // a real position.
    std::size_t at = Find(context);
    return ColorsAt(at == std::string::npos ? at : at + offset, length);
  }
  // The text position of the first control sequence `sequence`.
  std::size_t ControlAt(std::string_view sequence) const {
    for (const auto& [seq, at] : controls) {
      if (seq == sequence) return at;
    }
    return std::string::npos;
  }
  // Whether every byte of `length` from `at` is underlined (or none is).
  bool UnderlinedAt(std::size_t at, std::size_t length, bool wanted) const {
    // Missing text gives false for either value of `wanted`, so it cannot pass as "not
    // underlined".
    if (at == std::string::npos) return false;
    for (std::size_t i = at; i < at + length; ++i) {
      if (underlined[i] != wanted) return false;
    }
    return true;
  }
  int ControlCount(std::string_view sequence) const {
    int n = 0;
    for (const auto& control : controls) n += control.first == sequence;
    return n;
  }
};

// Applies the codes of one "m" sequence from left to right to the state that the following text
// gets. For example "95;44" gives foreground 5 + 8 = 13 and background kPcColor[4] = 1, the
// colours of changed text.
void ApplySgr(std::string_view params, ScreenText& screen, Colors& now, bool& underline) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = params.find(';', start);
    std::string_view p = params.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty parameter means 0, so ESC[m is a full reset.
    int n = p.empty() ? 0 : std::stoi(std::string(p));
    // Underlining is tracked apart from colour. A run without colours therefore has to end its
    // underlining with 24, since a reset with 0 would count as colour.
    if (n == 4 || n == 24) {
      screen.any_underline = true;
      underline = n == 4;
    } else {
      screen.any_colour = true;
    }
    if (n == 0) {
      now = {};
      underline = false;
    } else if (n == 4 || n == 24) {
    } else if (n == 39) {
      now.fg = -1;
    } else if (n == 49) {
      now.bg = -1;
    } else if (n >= 30 && n <= 37) {
      now.fg = kPcColor[n - 30];
    } else if (n >= 90 && n <= 97) {
      now.fg = kPcColor[n - 90] + 8;
    } else if (n >= 40 && n <= 47) {
      now.bg = kPcColor[n - 40];
    } else {
      // The program is held to the codes above; bold, for instance, ends up here.
      screen.bad_sequence = true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Walks the output once, carrying the colours and the underline state along and stamping them on
// each text byte. It also accepts the output of a run still in progress, which some tests parse
// during a pause.
ScreenText ParseScreen(std::string_view out) {
  ScreenText screen;
  Colors now;
  bool underline = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      screen.text += out[i];
      screen.colors.push_back(now);
      screen.underlined.push_back(underline);
      continue;
    }
    // Only the ESC itself is dropped; whatever follows it is read as ordinary text.
    if (i + 1 >= out.size() || out[i + 1] != '[') {
      screen.bad_sequence = true;
      continue;
    }
    // Parameters run up to the final byte, which lies in 0x40 to 0x7E. In ESC[?25l the scan starts
    // at "?" and stops at "l", leaving "?25" as the parameters.
    std::size_t end = i + 2;
    while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
    if (end == out.size()) {
      screen.bad_sequence = true;
      break;
    }
    std::string_view params = out.substr(i + 2, end - i - 2);
    // Colour sequences change the state but are not recorded, so an empty `controls` means that
    // nothing but colours was sent.
    if (out[end] == 'm') {
      ApplySgr(params, screen, now, underline);
    } else {
      std::string sequence = std::string(params) + out[end];
      if (sequence == "?25l") screen.cursor_hidden = true;
      if (sequence == "?25h") screen.cursor_hidden = false;
      screen.controls.emplace_back(sequence, screen.text.size());
    }
    // The loop's own increment then steps past the final byte.
    i = end;
  }
  screen.final_colors = now;
  return screen;
}

// One colour pair for each role in the listing, so that the same checks serve both the colour and
// the monochrome display.
struct ColorSet {
  Colors normal, names, frame, banner, changed, one_sided;
};
// Black backgrounds and the Normal foreground are the terminal's own (-1),
// so that plain text follows its theme.
const ColorSet kColorSet = {{-1, -1}, {12, -1}, {11, -1}, {0, 3}, {13, 1}, {13, -1}};
// Banner, changed and one-sided text all share the reversed pair 0 on 7, while names and frame
// stand out only by the bright foreground 15.
const ColorSet kMonochromeSet = {{-1, -1}, {15, -1}, {15, -1}, {0, 7}, {0, 7}, {0, 7}};

const std::string kPauseText = "Hit any key to continue; C for continuous scroll or Q to quit";
const std::string kReloadText = "... one moment, please ...";
const std::string kDoubleRule = "\u2550";       // 0xCD
const std::string kJunctionAbove = "\u2567";    // 0xCF
const std::string kJunctionBelow = "\u2564";    // 0xD1

// 39 + 1 + 39 characters make the 79 columns of an 80-column screen. With kDoubleRule as the
// junction the rule is unbroken.
std::string Rule(const std::string& junction) {
  std::string half;
  for (int i = 0; i < 39; ++i) half += kDoubleRule;
  return half + junction + half + "\n";
}

// Gives two mismatches, hence exit code 2: the second line differs in its last three characters,
// and the fourth exists only on the left. "middle " takes 7 bytes, which is the offset the colour
// checks use.
void WriteSmallPair(const TempDir& dir) {
  dir.Write("one.txt", "same\nmiddle one\nend\nleft only\n");
  dir.Write("two.txt", "same\nmiddle two\nend\n");
}

// 60 changed pairs of two screen lines each: about six screenfuls.
void WriteLongPair(const TempDir& dir) {
  // No line has an equal on the other side, so a full run ends with exit code 60.
  std::string one, two;
  for (int i = 1; i <= 60; ++i) {
    one += "left line " + std::to_string(i) + "\n";
    two += "right line " + std::to_string(i) + "\n";
  }
  dir.Write("one.txt", one);
  dir.Write("two.txt", two);
}

// Answers every pause with `key` until the run ends; the number of pauses.
int AnswerPauses(PtyRun& run, std::string_view key) {
  int pauses = 0;
  // Waiting for occurrence number pauses + 1 keeps one banner from being answered twice. A pause
  // already on the screen but not yet answered is counted as well.
  while (run.WaitForText(kPauseText, pauses + 1)) {
    ++pauses;
    run.Send(key);
  }
  return pauses;
}

// The ordinary state of a terminal: line editing, echo and the signal keys all on.
bool CanonicalWithEcho(const struct termios& mode) {
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG);
}

}  // namespace

TEST(Terminal, EveryRoleIsShownInItsColours) {
  struct Case {
    std::string options;
    ColorSet set;
  };
  const Case cases[] = {{"/c", kColorSet}, {"/cm", kMonochromeSet}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    WriteSmallPair(dir);
    PtyRun run({.args = {c.options, "one.txt", "two.txt"}, .dir = dir.Path()});
    ASSERT_EQ(run.WaitForExit(), 2);
    ScreenText screen = ParseScreen(run.Output());
    EXPECT_FALSE(screen.bad_sequence);
    // The first window load's banner, before the listing.
    EXPECT_EQ(screen.ColorsOf(Rule(kDoubleRule)), c.set.frame);
    // The three blanks on either side belong to the search text, so they must have the banner
    // colours too.
    EXPECT_EQ(screen.ColorsOf("   " + kReloadText + "   "), c.set.banner);
    // The banner colours are switched back before the line end.
    std::size_t line_end = screen.Find(kReloadText) + kReloadText.size() + 26;
    // The banner text has 26 characters, with 27 blanks before and 26 after it, 79 in all; the
    // index is thus the newline. This check proves the sum before the colour at that place is
    // compared.
    ASSERT_EQ(screen.text[line_end], '\n');
    EXPECT_EQ(screen.colors[line_end], c.set.frame);
    EXPECT_EQ(screen.ColorsOf("Kolvanti, version 1.8"), c.set.frame);
    EXPECT_EQ(screen.ColorsOf("one.txt"), c.set.names);
    EXPECT_EQ(screen.ColorsOf("two.txt"), c.set.names);
    EXPECT_EQ(screen.ColorsOf("\u2500\u2500\u2500\u252C"), c.set.normal);  // the top rule
    EXPECT_EQ(screen.ColorsOf("=   1 same"), c.set.normal);
    // The part that the two lines share keeps the normal colours; only the three bytes from offset
    // 7 are marked.
    EXPECT_EQ(screen.ColorsOf("2 middle "), c.set.normal);
    EXPECT_EQ(screen.ColorsWithin("middle one", 7, 3), c.set.changed);
    EXPECT_EQ(screen.ColorsWithin("middle two", 7, 3), c.set.changed);
    EXPECT_EQ(screen.ColorsOf("left only"), c.set.one_sided);
    EXPECT_EQ(screen.ColorsOf("The files contain 2 mismatches."), c.set.normal);
    // The run must end with the terminal's own colours in force.
    EXPECT_EQ(screen.final_colors, Colors{});
  }
}

TEST(Terminal, TheFirstTextOnTheScreenIsInTheNormalColours) {
  struct Case {
    std::vector<std::string> args;
    std::string first_text, answer;
    Colors normal;
  };
  const Case cases[] = {
      {{}, "Usage:  Kolvanti", "q\n", kColorSet.normal},
      {{"/f", "one.txt", "two.txt"}, "File to direct output", "\n", kColorSet.normal},
      {{"/fm", "one.txt", "two.txt"}, "File to direct output", "\n", kMonochromeSet.normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_text + " " + c.answer);
    TempDir dir;
    WriteSmallPair(dir);
    PtyRun run({.args = c.args, .dir = dir.Path()});
    // The usage screen and the file prompt both end in a colon and two blanks, so one wait serves
    // all the cases.
    ASSERT_TRUE(run.WaitForText(":  "));
    run.Send(c.answer);
    // The test is about the first text, so the exit code itself is left open.
    ASSERT_NE(run.WaitForExit(), -1);
    ScreenText screen = ParseScreen(run.Output());
    // Equal positions prove that nothing but line ends came before the expected text.
    std::size_t first = screen.text.find_first_not_of("\n");
    EXPECT_EQ(first, screen.Find(c.first_text));
    EXPECT_EQ(screen.ColorsOf(c.first_text), c.normal);
  }
}

TEST(Terminal, TheScreenIsClearedForTheTitleAndTheCursorHiddenDuringTheListing) {
  TempDir dir;
  WriteSmallPair(dir);
  PtyRun run({.args = {"/c", "one.txt", "two.txt"}, .dir = dir.Path()});
  ASSERT_EQ(run.WaitForExit(), 2);
  ScreenText screen = ParseScreen(run.Output());
  // Exactly one of each, so that the first position ControlAt returns is also the only one.
  ASSERT_EQ(screen.ControlCount("?25l"), 1);
  ASSERT_EQ(screen.ControlCount("?25h"), 1);
  ASSERT_EQ(screen.ControlCount("2J"), 1);
  std::size_t hide = screen.ControlAt("?25l");
  std::size_t clear = screen.ControlAt("2J");
  // The first load is shown with the cursor still visible; then the cursor
  // goes, the screen is cleared and the title comes first on it.
  EXPECT_LT(screen.Find(kReloadText), hide);
  // Positions count text bytes, and no text need come between hiding and clearing, so the two may
  // be equal.
  EXPECT_LE(hide, clear);
  // ESC[H ESC[2J, with nothing between them.
  std::string clear_sequence = "\x1b[H\x1b[2J";
  // Looked for in the raw output, because the parsed positions cannot show the order of
  // neighbouring sequences.
  EXPECT_EQ(CountOf(run.Output(), clear_sequence), 1);
  // The first thing other than a blank after the clear is the corner of the title's frame.
  EXPECT_EQ(screen.text.find_first_not_of(' ', clear), screen.Find("\u2554"));
  EXPECT_LT(screen.Find("The files contain"), screen.ControlAt("?25h"));
  EXPECT_FALSE(screen.cursor_hidden);
}

TEST(Terminal, WithoutColoursTheMarksAreUnderlined) {
  struct Case {
    std::map<std::string, std::string> env;
    bool colours;
  };
  // An empty NO_COLOR counts as not set, and KOLVANTI_COLOR=always wins over a NO_COLOR that is
  // set.
  const Case cases[] = {
      {{{"NO_COLOR", "1"}}, false},
      {{{"KOLVANTI_COLOR", "never"}}, false},
      {{{"NO_COLOR", ""}}, true},
      {{{"NO_COLOR", "1"}, {"KOLVANTI_COLOR", "always"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    TempDir dir;
    WriteSmallPair(dir);
    PtyRun run({.args = {"/c", "one.txt", "two.txt"}, .env = c.env, .dir = dir.Path()});
    ASSERT_EQ(run.WaitForExit(), 2);
    ScreenText screen = ParseScreen(run.Output());
    EXPECT_EQ(screen.any_colour, c.colours);
    // Underlining takes the place of colour; the two are never mixed in one run.
    EXPECT_EQ(screen.any_underline, !c.colours);
    if (!c.colours) {
      // Only the differing characters of the changed pair.
      EXPECT_TRUE(screen.UnderlinedAt(screen.Find("middle one") + 7, 3, true));
      EXPECT_TRUE(screen.UnderlinedAt(screen.Find("middle two") + 7, 3, true));
      // The shared start of the changed line stays plain, and so does a line found on one side
      // only.
      EXPECT_TRUE(screen.UnderlinedAt(screen.Find("middle one"), 7, false));
      EXPECT_TRUE(screen.UnderlinedAt(screen.Find("left only"), 9, false));
      // Underlining must be off by the last byte. The test for empty keeps back() from being
      // called on an empty vector.
      EXPECT_FALSE(screen.underlined.empty() || screen.underlined.back());
    }
    // Doing without colours does not switch off clearing or hiding the cursor.
    EXPECT_EQ(screen.ControlCount("?25l"), 1);
    EXPECT_EQ(screen.ControlCount("2J"), 1);
    EXPECT_FALSE(screen.cursor_hidden);
  }
}

TEST(Terminal, ADumbTerminalGetsNoEscapeSequenceAndStillPauses) {
  // An empty TERM is treated like "dumb".
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    TempDir dir;
    WriteLongPair(dir);
    // A bare "-" carries no option letter, so paging stays on while the usage screen is still
    // skipped.
    PtyRun run({.args = {"-", "one.txt", "two.txt"}, .env = {{"TERM", term}}, .dir = dir.Path()});
    EXPECT_EQ(AnswerPauses(run, "x"), 6);
    ASSERT_EQ(run.WaitForExit(), 60);
    EXPECT_EQ(run.Output().find('\x1b'), std::string::npos);
  }
  // Colours asked for win over TERM, but bring nothing else.
  TempDir dir;
  WriteSmallPair(dir);
  PtyRun run({.args = {"/c", "one.txt", "two.txt"}, .env = {{"TERM", "dumb"}, {"KOLVANTI_COLOR", "always"}},
              .dir = dir.Path()});
  ASSERT_EQ(run.WaitForExit(), 2);
  ScreenText screen = ParseScreen(run.Output());
  EXPECT_TRUE(screen.any_colour);
  // No clearing and no cursor sequence, even though colours are sent.
  EXPECT_TRUE(screen.controls.empty());
}

TEST(Terminal, ColoursThroughAPipeWhenAskedFor) {
  TempDir dir;
  WriteSmallPair(dir);
  RunResult run = RunKolvanti({.args = {"/c", "one.txt", "two.txt"}, .env = {{"KOLVANTI_COLOR", "always"}},
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 2);
  ScreenText screen = ParseScreen(run.out);
  EXPECT_FALSE(screen.bad_sequence);
  EXPECT_EQ(screen.ColorsWithin("middle one", 7, 3), kColorSet.changed);
  EXPECT_EQ(screen.ColorsOf("left only"), kColorSet.one_sided);
  // Colours only: no clearing, no cursor, no pause; reset at the end.
  EXPECT_TRUE(screen.controls.empty());
  EXPECT_EQ(screen.final_colors, Colors{});
  // The same run without the variable: through a pipe, colours are off unless asked for.
  EXPECT_EQ(ParseScreen(RunKolvanti({.args = {"/c", "one.txt", "two.txt"}, .dir = dir.Path()}).out).any_colour,
            false);
}

TEST(Paging, TheScreenfulFollowsTheTerminalsRows) {
  struct Case {
    int rows;
    // Bounds for the lines between two pauses. The lower one is the rows less 5, thus 45 for 50
    // and 20 for 25, but not under 5: 6 rows would give 1. The upper one is 8 more.
    int fewest, most;
  };
  // 45 lines on a 50-row terminal; at least 5 on a tiny one.
  for (const Case& c : {Case{50, 45, 53}, Case{25, 20, 28}, Case{6, 5, 13}}) {
    SCOPED_TRACE(c.rows);
    TempDir dir;
    WriteLongPair(dir);
    PtyRun run({.args = {"-", "one.txt", "two.txt"}, .dir = dir.Path(), .rows = c.rows});
    int pauses = AnswerPauses(run, "x");
    ASSERT_EQ(run.WaitForExit(), 60);
    ScreenText screen = ParseScreen(run.Output());
    // 9 blanks, the 61 characters of the text and 9 blanks again fill the 79 columns.
    std::string banner = Rule(kJunctionAbove) + "         " + kPauseText + "         \n" + Rule(kJunctionBelow);
    // Counting starts at the clear, which leaves out the banner of the first load.
    std::size_t from = screen.ControlAt("2J");
    for (int i = 1; i <= pauses; ++i) {
      std::size_t at = screen.Find(banner, i);
      int lines = CountOf(std::string_view(screen.text).substr(from, at - from), "\n");
      EXPECT_GE(lines, c.fewest) << "pause " << i;
      EXPECT_LE(lines, c.most) << "pause " << i;
      // Skips the whole banner, so its own three lines count for neither screenful. What follows
      // the last pause is not measured.
      from = at + banner.size();
    }
    // Without a pause the loop above would check nothing and the test would pass.
    EXPECT_GT(pauses, 0);
  }
}

TEST(Paging, ALongListingPausesAfterEachScreenful) {
  // An ordinary key, an arrow, a function key, a key whose first code is 0
  // and the control keys a terminal would take for flow control, quit and
  // suspend all go on.
  const std::string keys[] = {"x", "\x1b[A", "\x1bOP", std::string(1, '\0'), "\x13", "\x11", "\x1c", "\x1a"};
  for (const std::string& key : keys) {
    // Makes the control characters among the keys readable in a failure message.
    SCOPED_TRACE(testing::PrintToString(key));
    TempDir dir;
    WriteLongPair(dir);
    PtyRun run({.args = {"-", "one.txt", "two.txt"}, .dir = dir.Path()});
    int pauses = AnswerPauses(run, key);
    ASSERT_EQ(run.WaitForExit(), 60);
    EXPECT_EQ(pauses, 6);
    ScreenText screen = ParseScreen(run.Output());
    // The pause banner closes the divider above and lets it go on below.
    std::string banner = Rule(kJunctionAbove) + "         " + kPauseText + "         \n" + Rule(kJunctionBelow);
    // Counted in the text as well, so each pause is known to have come with its complete banner,
    // junctions included.
    EXPECT_EQ(CountOf(screen.text, banner), 6);
    // 20 to 28 listing lines between two pauses, counted from the clear.
    std::size_t from = screen.ControlAt("2J");
    for (int i = 1; i <= pauses; ++i) {
      std::size_t at = screen.Find(banner, i);
      int lines = CountOf(std::string_view(screen.text).substr(from, at - from), "\n");
      EXPECT_GE(lines, 20) << "pause " << i;
      EXPECT_LE(lines, 28) << "pause " << i;
      from = at + banner.size();
    }
    EXPECT_NE(screen.Find("The files contain 60 mismatches."), std::string::npos);
  }
}

TEST(Paging, CScrollsOnAndQQuits) {
  struct Case {
    std::string key;
    int exit_code;
    bool summary;
  };
  // Both letters allow only one pause, one because the listing scrolls on and the other because
  // the run stops; the exit code and the summary tell them apart.
  const Case cases[] = {{"c", 60, true}, {"C", 60, true}, {"q", 255, false}, {"Q", 255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDir dir;
    WriteLongPair(dir);
    PtyRun run({.args = {"-", "one.txt", "two.txt"}, .dir = dir.Path()});
    EXPECT_EQ(AnswerPauses(run, c.key), 1);
    ASSERT_EQ(run.WaitForExit(), c.exit_code);
    ScreenText screen = ParseScreen(run.Output());
    EXPECT_EQ(screen.Find("File one.txt has") != std::string::npos, c.summary);
    // The number and text of the last right-hand line, which prove that the listing went on to its
    // end.
    EXPECT_EQ(screen.Find("60 right line 60") != std::string::npos, c.summary);
    EXPECT_FALSE(screen.cursor_hidden);
    EXPECT_EQ(screen.final_colors, Colors{});
  }
}

TEST(Paging, TheKeyComesFromTheTerminalWhenStandardInputIsRedirected) {
  TempDir dir;
  WriteLongPair(dir);
  // /dev/null is at its end at once, so a key can come only from the terminal.
  PtyRun run({.args = {"-", "one.txt", "two.txt"}, .dir = dir.Path(), .stdin_path = "/dev/null"});
  EXPECT_EQ(AnswerPauses(run, "c"), 1);
  EXPECT_EQ(run.WaitForExit(), 60);
}

TEST(Terminal, EveryEndOfTheRunLeavesTheTerminalAsItWasFound) {
  // kRunsOut cases end without a pause to answer; the other two wait for one, then type a key or
  // send a signal.
  enum class Ending { kRunsOut, kKey, kSignal };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string answer;  // typed at the listing file prompt
    Ending ending;
    std::string key;
    int signal_number;
    int exit_code;
  };
  // A run ended by a signal gives 128 plus its number: SIGTERM is 15, hence 143, and Ctrl-C raises
  // SIGINT, 2, hence 130. Each write to /dev/full fails with "no space left", error 28, which
  // becomes the exit code.
  const Case cases[] = {
      {"normal end", {"-", "one.txt", "two.txt"}, "", Ending::kKey, "c", 0, 60},
      {"missing input", {"-", "one.txt", "none.txt"}, "", Ending::kRunsOut, "", 0, 254},
      {"key Q", {"-", "one.txt", "two.txt"}, "", Ending::kKey, "q", 0, 255},
      {"run-time error", {"/f", "one.txt", "two.txt"}, "/dev/full\n", Ending::kRunsOut, "", 0, 28},
      {"Ctrl-C at a pause", {"-", "one.txt", "two.txt"}, "", Ending::kKey, "\x03", 0, 130},
      {"SIGTERM at a pause", {"-", "one.txt", "two.txt"}, "", Ending::kSignal, "", SIGTERM, 143},
      {"SIGHUP at a pause", {"-", "one.txt", "two.txt"}, "", Ending::kSignal, "", SIGHUP, 129},
      {"SIGQUIT at a pause", {"-", "one.txt", "two.txt"}, "", Ending::kSignal, "", SIGQUIT, 131},
      {"SIGUSR1 at a pause", {"-", "one.txt", "two.txt"}, "", Ending::kSignal, "", SIGUSR1, 138},
      {"SIGALRM at a pause", {"-", "one.txt", "two.txt"}, "", Ending::kSignal, "", SIGALRM, 142},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteLongPair(dir);
    PtyRun run({.args = c.args, .dir = dir.Path()});
    // Taken before anything is answered, as the measure for the comparison at the end.
    tcflag_t mode_found = run.TerminalMode().c_lflag;
    if (!c.answer.empty()) {
      ASSERT_TRUE(run.WaitForText(":  "));
      run.Send(c.answer);
    }
    if (c.ending != Ending::kRunsOut) {
      ASSERT_TRUE(run.WaitForText(kPauseText));
      // The key is awaited without echo, one key at a time; Ctrl-C works.
      tcflag_t paused = run.TerminalMode().c_lflag;
      EXPECT_EQ(paused & (ICANON | ECHO | ISIG), tcflag_t{ISIG});
      // In the Ctrl-C case this types the byte 3, which the terminal turns into SIGINT because
      // ISIG is still on.
      if (c.ending == Ending::kKey) run.Send(c.key);
      if (c.ending == Ending::kSignal) run.Signal(c.signal_number);
    }
    ASSERT_EQ(run.WaitForExit(), c.exit_code);
    ScreenText screen = ParseScreen(run.Output());
    EXPECT_TRUE(screen.any_colour);
    EXPECT_EQ(screen.final_colors, Colors{});
    EXPECT_FALSE(screen.cursor_hidden);
    struct termios mode = run.TerminalMode();
    EXPECT_TRUE(CanonicalWithEcho(mode));
    // Compares all local flags, so a change outside the three tested above shows as well.
    EXPECT_EQ(mode.c_lflag, mode_found);
  }
}

TEST(Terminal, AStopAtAPauseGivesTheTerminalBackAndTheContinuationTakesItAgain) {
  TempDir dir;
  WriteLongPair(dir);
  PtyRun run({.args = {"-", "one.txt", "two.txt"}, .dir = dir.Path(), .as_job = true});
  tcflag_t mode_found = run.TerminalMode().c_lflag;
  ASSERT_TRUE(run.WaitForText(kPauseText));
  const tcflag_t key_mode = ISIG;
  ASSERT_EQ(run.TerminalMode().c_lflag & (ICANON | ECHO | ISIG), key_mode);
  // Kept so that the colours in force at the pause can be compared after the continuation.
  ScreenText paused = ParseScreen(run.Output());
  ASSERT_TRUE(paused.cursor_hidden);

  run.Signal(SIGTSTP);
  ASSERT_TRUE(run.WaitUntilStopped());
  // The stop is seen on the process and the bytes on the terminal, so both are waited for before
  // the output is parsed. This is the first time the run shows the cursor again.
  ASSERT_TRUE(run.WaitForText("\x1b[?25h"));
  EXPECT_EQ(run.TerminalMode().c_lflag, mode_found);
  ScreenText stopped = ParseScreen(run.Output());
  EXPECT_FALSE(stopped.cursor_hidden);
  EXPECT_EQ(stopped.final_colors, Colors{});

  run.Signal(SIGCONT);
  ASSERT_TRUE(run.WaitUntilContinued());
  // The hidden cursor comes back last.
  ASSERT_TRUE(run.WaitForText("\x1b[?25l", 2));
  EXPECT_EQ(run.TerminalMode().c_lflag & (ICANON | ECHO | ISIG), key_mode);
  ScreenText continued = ParseScreen(run.Output());
  EXPECT_TRUE(continued.cursor_hidden);
  // Stopping reset the colours to the default; the continuation must bring back those of the
  // interrupted pause.
  EXPECT_EQ(continued.final_colors, paused.final_colors);

  // The pause from before the stop is still open, and this answers it.
  EXPECT_EQ(AnswerPauses(run, "c"), 1);
  ASSERT_EQ(run.WaitForExit(), 60);
  EXPECT_EQ(run.TerminalMode().c_lflag, mode_found);
  EXPECT_FALSE(ParseScreen(run.Output()).cursor_hidden);
}

TEST(Banners, AReloadBannerClosesTheDividerOnlyDuringAScreenListing) {
  struct Case {
    std::string options;
    bool joined;  // every reload banner but the first load's
  };
  // With /cf and /cp the listing goes to a file or the printer. The console then shows banners
  // without a divider, and there is nothing to join.
  const Case cases[] = {{"/c", true}, {"/cf", false}, {"/cp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    WriteLongPair(dir);
    // Windows of 10 lines: the searches run past them again and again.
    RunResult run = RunKolvanti({.args = {c.options, "one.txt", "two.txt"},
                                 .input = "\n",
                                 .env = {{"KOLVANTI_MEMORY", "4960"},
                                         {"KOLVANTI_PRINTER", dir.File("printed")}},
                                 .dir = dir.Path()});
    ASSERT_EQ(run.exit_code, 60);
    // 27 blanks, 26 characters and 26 blanks: the full 79 columns.
    std::string text = "                           " + kReloadText + "                          \n";
    int banners = CountOf(run.out, text);
    int plain = CountOf(run.out, Rule(kDoubleRule) + text + Rule(kDoubleRule));
    int joined = CountOf(run.out, Rule(kJunctionAbove) + text + Rule(kJunctionBelow));
    // Makes sure the small memory setting really forced reloads during the matching.
    EXPECT_GT(banners, 10);
    // In a screen listing only the first load comes before the divider exists, so one banner is
    // plain and all others are joined. Otherwise all are plain. The two counts always add up to
    // `banners`.
    EXPECT_EQ(plain, c.joined ? 1 : banners);
    EXPECT_EQ(joined, c.joined ? banners - 1 : 0);
  }
}

namespace {

TEST(Paging, QuittingKeepsTheReportRowsWrittenSoFar) {
  TempDir dir;
  WriteLongPair(dir);
  PtyRun run({.args = {"/r", "one.txt", "two.txt"}, .dir = dir.Path()});
  // The first answer defines a field named "all", the name the report rows carry; %eof at the
  // second prompt ends the list of fields.
  ASSERT_TRUE(run.WaitForText("# "));
  run.Send("all,1,20\n");
  ASSERT_TRUE(run.WaitForText("# ", 2));
  run.Send("%eof\n");
  // The brackets show a default name, and an empty answer accepts it, which is why the files are
  // read under these names below.
  ASSERT_TRUE(run.WaitForText("[Kolvanti.@R@] :  "));
  run.Send("\n");
  ASSERT_TRUE(run.WaitForText("[Kolvanti.@S@] :  "));
  run.Send("\n");
  ASSERT_TRUE(run.WaitForText(kPauseText));
  run.Send("q");
  ASSERT_EQ(run.WaitForExit(), 255);
  // Every changed pair shown before the pause has its row; the report lacks
  // only its closing rule, and the sorted report stays empty.
  std::string report = dir.Read("Kolvanti.@R@");
  int rows = CountOf(report, "           all");
  // At least a few pairs were shown before the pause, and quitting there must keep the later ones
  // out.
  EXPECT_GE(rows, 5);
  EXPECT_LT(rows, 60);
  // The last row is complete up to its line end, not cut off in the middle.
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  EXPECT_EQ(report.find("\xC0\xC4"), std::string::npos);
  EXPECT_EQ(dir.Read("Kolvanti.@S@"), "");
}

}  // namespace

namespace {

// The longest line of `text`, in characters.
std::size_t WidestLine(std::string_view text) {
  // Counts characters, not bytes, by leaving out UTF-8 continuation bytes (binary 10xxxxxx): the
  // three bytes of a box character count as 1.
  std::size_t widest = 0, columns = 0;
  for (unsigned char c : text) {
    if (c == '\n') {
      widest = std::max(widest, columns);
      columns = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++columns;
    }
  }
  // Covers a last line that has no newline after it.
  return std::max(widest, columns);
}

TEST(Width, TheScreenListingTakesTheTerminalsColumns) {
  TempDir dir;
  WriteSmallPair(dir);
  PtyRun run({.args = {"/c", "one.txt", "two.txt"}, .dir = dir.Path(), .columns = 132});
  ASSERT_EQ(run.WaitForExit(), 2);
  ScreenText screen = ParseScreen(run.Output());
  std::string rule;
  for (int i = 0; i < 65; ++i) rule += "\u2500";
  EXPECT_NE(screen.Find("\n" + rule + "\u252C" + rule + "\n"), std::string::npos);
  // An empty left half, the divider and then the line end: no blanks are written to fill an empty
  // right half.
  EXPECT_NE(screen.Find(std::string(65, ' ') + "\u2502\n"), std::string::npos);
  // 65 + 1 + 65 columns. The last column of the terminal stays free, just as 80 columns give lines
  // of 79.
  EXPECT_EQ(WidestLine(screen.text), 131u);
}

TEST(Width, AListingFileAndARedirectedScreenStayAt80) {
  TempDir dir;
  WriteSmallPair(dir);
  PtyRun to_file({.args = {"/fc", "one.txt", "two.txt"}, .dir = dir.Path(), .columns = 132});
  to_file.Send("listing.txt\n");
  ASSERT_EQ(to_file.WaitForExit(), 2);
  std::string listing = dir.Read("listing.txt");
  std::size_t widest = 0;
  // Measures bytes between CR LF pairs. The limit of 79 can hold only because the listing file
  // stores each box character in one byte.
  for (std::size_t start = 0, end; (end = listing.find("\r\n", start)) != std::string::npos; start = end + 2) {
    widest = std::max(widest, end - start);
  }
  EXPECT_EQ(widest, 79u);
  // The console's banners follow the listing: 80 columns too.
  ScreenText console = ParseScreen(to_file.Output());
  EXPECT_NE(console.Find("\n" + Rule(kDoubleRule)), std::string::npos);
  std::string rule79 = Rule(kDoubleRule);
  rule79.pop_back();
  // With the newline removed, one more rule character after the 79 would mean that the banner had
  // followed the 132 columns.
  EXPECT_EQ(console.Find(rule79 + kDoubleRule), std::string::npos);
  PtyRun redirected({.args = {"/c", "one.txt", "two.txt"}, .dir = dir.Path(),
                     .stdout_path = dir.File("screen.txt"), .columns = 132});
  ASSERT_EQ(redirected.WaitForExit(), 2);
  // The terminal is still 132 columns wide here, but the output no longer goes to it, so the width
  // stays at 80 less one.
  EXPECT_EQ(WidestLine(dir.Read("screen.txt")), 79u);
}

}  // namespace
