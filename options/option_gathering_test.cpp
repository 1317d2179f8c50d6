/*
 * Checks how the options text and the two file names are put together from the command line and
 * the KOLVANTI environment variable, and which settings follow from the options text. Gather plays
 * one start of the program with a chosen environment and argument list, then copies the shared
 * results into plain strings for the tables to compare. The later tests set the options text
 * themselves or call a single helper.
 */
#include "options/option_gathering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace {

struct Gathered {
  std::string options, name1, name2;
};

Gathered Gather(const char* environment, std::vector<std::string> args) {
  if (environment) {
    setenv("KOLVANTI", environment, 1);
  } else {
    unsetenv("KOLVANTI");
  }
  static std::vector<std::string> storage;
  // SetArguments keeps only the pointer it is given, so the strings and the pointer array are
  // static and outlive this call. The pointers are taken after the program name goes in, because
  // that insertion moves the strings.
  storage = args;
  storage.insert(storage.begin(), "kolvanti");
  static std::vector<char*> argv;
  argv.clear();
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  SetArguments(static_cast<int>(storage.size()), argv.data());
  GatherOptions();
  unsetenv("KOLVANTI");
  return {OptionLetters.Str(), ArgName1.Str(), ArgName2.Str()};
}

TEST(GatherOptions, WhereOptionsAndNamesComeFrom) {
  struct Case {
    const char* what;
    const char* environment;
    std::vector<std::string> args;
    Gathered expected;
  };
  // For "old/AT" with "/mc", the text after the first slash, "AT", is folded to "at" and the
  // argument follows with its own slash: "at/mc".
  const Case cases[] = {
      {"options word first", nullptr, {"/AMT", "a.txt", "b.txt", "c.txt"}, {"/amt", "a.txt", "b.txt"}},
      {"dash options", nullptr, {"-c", "a"}, {"-c", "a", ""}},
      {"no options word", nullptr, {"a.txt", "b.txt", "c.txt"}, {"", "a.txt", "b.txt"}},
      {"options in second place are a name", nullptr, {"a.txt", "/x"}, {"", "a.txt", "/x"}},
      {"environment options, no arguments", "txt/c", {}, {"c", "", ""}},
      {"environment options come first", "old/AT", {"/mc", "f"}, {"at/mc", "f", ""}},
      {"dash in the environment", "prn-x/y", {"/m"}, {"x/y/m", "", ""}},
      {"extension only gives no options", "txt", {"a"}, {"", "a", ""}},
  };
  for (const Case& c : cases) {
    Gathered got = Gather(c.environment, c.args);
    EXPECT_EQ(got.options, c.expected.options) << c.what;
    EXPECT_EQ(got.name1, c.expected.name1) << c.what;
    EXPECT_EQ(got.name2, c.expected.name2) << c.what;
  }
}

TEST(GatherOptions, TheFortyCharacterCutKeepsTheEnvironmentFirst) {
  std::string environment = "ext/" + std::string(38, 'X');
  Gathered got = Gather(environment.c_str(), {"/am", "a"});
  // The 38 characters from the environment leave room for two of the three in "/am", so the "m" is
  // lost.
  EXPECT_EQ(got.options, std::string(38, 'x') + "/a");
  EXPECT_EQ(got.name1, "a");
}

TEST(DerivedSettings, SearchFactorAndHighlighting) {
  struct Case {
    const char* options;
    int search_factor;
    bool no_highlight;
  };
  // With both letters present, e decides the factor in either order: "/le" and "/el" give 25, not
  // 15.
  const Case cases[] = {
      {"/", 5, false},  {"/l", 15, false}, {"/e", 25, false}, {"/le", 25, false},
      {"/el", 25, false}, {"/c", 5, false}, {"/h", 5, true},
  };
  for (const Case& c : cases) {
    OptionLetters = c.options;
    SetSearchFactor();
    SetHighlighting();
    EXPECT_EQ(SearchFactor, c.search_factor) << c.options;
    EXPECT_EQ(NoHighlight, c.no_highlight) << c.options;
  }
  OptionLetters.Clear();
}

TEST(IsOptionsWord, DashWordsAndSlashWordsThatNameNothing) {
  struct Case {
    const char* argument;
    bool options;
  };
  // The result for a slash word depends on the machine: /etc/hosts and /tmp are expected to exist
  // there, /fct is not.
  const Case cases[] = {
      {"-c", true},          {"-", true},           {"--help-me", true}, {"/fct", true},
      {"/kolvanti-no-such-name", true},             {"/etc/hosts", false}, {"/dev/fd/63", false},
      {"/", false},          {"/tmp", false},       {"a.txt", false},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOptionsWord(c.argument), c.options) << c.argument;
}

TEST(LowerCase, FoldsAToZAndCutsTo40) {
  EXPECT_EQ(LowerCase("AMTC").View(), "amtc");
  EXPECT_EQ(LowerCase(std::string(50, 'X')).View(), std::string(40, 'x'));
  // '@' and '[' stand just outside A to Z in ASCII, so they catch a range that is one too wide.
  EXPECT_EQ(LowerCase("\x8E@[Zz").View(), "\x8E@[zz");
  EXPECT_EQ(LowerCase("").View(), "");
}

TEST(EnvironmentOptionText, IsWhatFollowsTheFirstSlashOrDash) {
  EXPECT_EQ(EnvironmentOptionText("txt/c"), "c");
  EXPECT_EQ(EnvironmentOptionText("a-b/c"), "b/c");
  EXPECT_EQ(EnvironmentOptionText("txt"), "");
  EXPECT_EQ(EnvironmentOptionText("/"), "");
  EXPECT_EQ(EnvironmentOptionText(""), "");
}

}  // namespace
