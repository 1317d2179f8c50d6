// Options W and I and the JSON record of a run, through the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.hpp"

namespace {

RunResult CompareIn(const TempDir& dir, const std::string& one, const std::string& two,
                    const std::string& options, const std::map<std::string, std::string>& env = {}) {
  dir.Write("one", one);
  dir.Write("two", two);
  return RunKolvanti({.args = {options, "one", "two"}, .env = env, .dir = dir.Path()});
}

TEST(IgnoringBlanksAndCase, LinesThatDifferOnlyInWhatIsSetAside) {
  struct Case {
    const char* what;
    std::string one, two;
    int plain, with_w, with_i, with_wi;  // mismatches
  };
  const Case cases[] = {
      {"a tab against blanks", "a\tb\n", "a   b\n", 1, 0, 1, 0},
      {"trailing blanks", "abc  \n", "abc\n", 1, 0, 1, 0},
      {"case only", "Hello World\n", "hello world\n", 1, 1, 0, 0},
      {"both", "Hello  World\n", "helloworld\n", 1, 1, 1, 0},
      {"letters beyond ASCII", "\u00C9T\u00C9\n", "\u00E9t\u00E9\n", 1, 1, 0, 0},
      {"a real difference stays", "a b\n", "a c\n", 1, 1, 1, 1},
      {"blanks beyond column 255", std::string(300, 'x') + " y\n", std::string(300, 'x') + "y\n", 1, 0, 1, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::pair<const char*, int> runs[] = {
        {"/ct", c.plain}, {"/ctw", c.with_w}, {"/cti", c.with_i}, {"/ctwi", c.with_wi}};
    for (const auto& [options, mismatches] : runs) {
      RunResult run = CompareIn(dir, c.one, c.two, options, {{"KOLVANTI_CHARSET", "utf-8"}});
      EXPECT_EQ(run.exit_code, mismatches) << c.what << " " << options;
    }
  }
  // W and I find a line by the look-ahead too: the inserted line is found
  // as one, and the lines that differ in blanks meet again.
  RunResult found = CompareIn(dir, "a\nb b\nc\n", "a\nnew\nbb\nc\n", "/ctw");
  EXPECT_EQ(found.exit_code, 1);
}

TEST(IgnoringBlanksAndCase, FieldValuesThatDifferOnlyInBlanks) {
  TempDir dir;
  dir.Write("fields.def", "code,1,3\nname,5,7\n%eof\n");
  dir.Write("one", "A01 ab cd  X\n");
  dir.Write("two", "A01 abcd   Y\n");
  for (const auto& [options, fields] :
       {std::pair{std::string("/rctw"), std::string("Field name")}, std::pair{std::string("/rct"), std::string("")}}) {
    RunResult run = RunKolvanti({.args = {options, "one", "two"},
                                 .input = "file=fields.def\nr.txt\ns.txt\n", .dir = dir.Path()});
    EXPECT_EQ(run.exit_code, 1) << options;
    // Without W the name field differs; with W only in blanks, so it does not.
    bool tallied = run.out.find("Field name differs in 1 line.") != std::string::npos;
    EXPECT_EQ(tallied, fields.empty()) << options << "\n" << run.out;
  }
}

// The record as canonical JSON, one object a line, by python3's json module:
// what a program that reads it gets.
std::string Canonical(const TempDir& dir, const std::string& record) {
  RunResult run = RunKolvanti(
      {.dir = dir.Path(),
       .shell_script = "python3 -c 'import json,sys\n"
                       "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
                       "    print(json.dumps(json.loads(line), sort_keys=True, ensure_ascii=True))' " +
                       record});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

TEST(JsonRecord, TheRoadOfOneMismatch) {
  TempDir dir;
  RunResult run = CompareIn(dir, "a\nb\nc\nd\ne\n", "a\nb\nx\nc\nd\ne\n", "/ct",
                            {{"KOLVANTI_JSON", "run.jsonl"}, {"KOLVANTI_CHARSET", "cp437"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Canonical(dir, "run.jsonl"),
            "{\"charset\": \"cp437\", \"event\": \"start\", \"file1\": \"one\", \"file2\": \"two\", "
            "\"options\": \"/ct\"}\n"
            "{\"count\": 2, \"event\": \"equal\", \"line1\": 1, \"line2\": 1}\n"
            "{\"event\": \"only2\", \"line2\": 3, \"text2\": \"x\"}\n"
            "{\"count\": 3, \"event\": \"equal\", \"line1\": 3, \"line2\": 4}\n"
            "{\"event\": \"summary\", \"lines1\": 5, \"lines2\": 6, \"mismatches\": 1}\n");
}

TEST(JsonRecord, FieldsTheirTallyAndWholeLines) {
  TempDir dir;
  dir.Write("fields.def", "code,1,3\nqty,5,2\n%eof\n");
  dir.Write("one", "A01 10\nA02 20\nA03 30\n" + std::string(300, 'z') + "1\n");
  dir.Write("two", "A01 11\nB02 20\nA03 31\n" + std::string(300, 'z') + "2\n");
  RunResult run = RunKolvanti({.args = {"/rct", "one", "two"}, .input = "file=fields.def\nr.txt\ns.txt\n",
                               .env = {{"KOLVANTI_JSON", "run.jsonl"}, {"KOLVANTI_CHARSET", "utf-8"}},
                               .dir = dir.Path()});
  EXPECT_EQ(run.exit_code, 4);
  // The tally follows the summary on the console, in field-list order.
  EXPECT_NE(run.out.find("The files contain 4 mismatches.\nField code differs in 1 line.\n"
                         "Field qty differs in 2 lines.\n"),
            std::string::npos)
      << run.out;
  std::string canonical = Canonical(dir, "run.jsonl");
  for (const std::string& object :
       {std::string("{\"event\": \"field\", \"field\": \"qty\", \"is_key\": false, \"key\": \"A01\", "
                    "\"line1\": 1, \"line2\": 1, \"value1\": \"10\", \"value2\": \"11\"}"),
        std::string("{\"event\": \"field\", \"field\": \"code\", \"is_key\": true, \"key\": \"A02\", "
                    "\"line1\": 2, \"line2\": 2, \"value1\": \"A02\", \"value2\": \"B02\"}"),
        // A line of 301 characters is held whole.
        "{\"event\": \"changed\", \"line1\": 4, \"line2\": 4, \"text1\": \"" + std::string(300, 'z') +
            "1\", \"text2\": \"" + std::string(300, 'z') + "2\"}",
        std::string("{\"event\": \"summary\", \"fields\": [{\"count\": 1, \"name\": \"code\"}, {\"count\": 2, "
                    "\"name\": \"qty\"}], \"lines1\": 4, \"lines2\": 4, \"mismatches\": 4}")}) {
    EXPECT_NE(canonical.find(object + "\n"), std::string::npos) << object << "\n" << canonical;
  }
}

TEST(JsonRecord, TextIsValidUtf8InBothCharacterSets) {
  TempDir dir;
  // "caf", an invalid UTF-8 byte, "é" in UTF-8, a control byte.
  const std::string line = "caf\xFF\xC3\xA9\x01\n";
  const std::pair<const char*, const char*> cases[] = {
      // Code page 437: every byte its character; the control its own code.
      {"cp437", "\"text1\": \"caf\\u00a0\\u251c\\u2310\\u0001\""},
      // utf-8: the invalid byte as U+FFFD.
      {"utf-8", "\"text1\": \"caf\\ufffd\\u00e9\\u0001\""},
  };
  for (const auto& [charset, text] : cases) {
    RunResult run = CompareIn(dir, line, "x\n", "/ct",
                              {{"KOLVANTI_JSON", "run.jsonl"}, {"KOLVANTI_CHARSET", charset}});
    EXPECT_EQ(run.exit_code, 1);
    std::string canonical = Canonical(dir, "run.jsonl");
    EXPECT_NE(canonical.find(text), std::string::npos) << charset << "\n" << canonical;
  }
}

TEST(JsonRecord, ARecordThatCannotBeWrittenIsARunTimeError) {
  TempDir dir;
  struct Case {
    std::string name;
    int exit_code;
  };
  for (const Case& c : {Case{"/dev/full", 28}, Case{"no/such/folder/run.jsonl", 2}, Case{"one", 22}}) {
    RunResult run = CompareIn(dir, "a\n", "b\n", "/ct", {{"KOLVANTI_JSON", c.name}});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find("kolvanti: "), std::string::npos) << c.name;
  }
  // The compared file named as the record is left as it was.
  EXPECT_EQ(dir.Read("one"), "a\n");
}

}  // namespace
