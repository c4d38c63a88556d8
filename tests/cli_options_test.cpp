// grayedge's option parsing: --opt=value, --, decimal numbers only, and
// usage errors that name the option and say what is wrong.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "grayedge/gray_image.h"
#include "tests/support/files.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

// Runs each row of the table as one command in a shared directory. Status 2 means a usage error
// that writes no o.pgm; the other rows must succeed, leave the file and print exactly the warning
// listed, or nothing.
TEST(CliOptionsTest, ValuesAreCheckedAndErrorsNameTheOption) {
  TempDir dir;
  ASSERT_TRUE(test::Scene(24, 32).Write(dir.File("in.pgm").c_str()));
  // The name begins with a dash on purpose: one row reaches it after "--", and another gives it
  // bare and must be refused as an option although the file exists.
  ASSERT_TRUE(test::Scene(24, 32).Write(dir.File("-dash.pgm").c_str()));
  const struct {
    const char* arguments;  // after "grayedge edges"; IN and OUT given where needed
    int status;
    // For a row with status 0 this is the whole of standard error, so its warnings end in a
    // newline; usage errors are listed without one, as the check adds it together with the usage
    // line.
    const char* err;  // the first line of standard error, for a usage error
  } cases[] = {
      {"--sigma=2 in.pgm o.pgm", 0, ""},
      // Rounds to a tiny float, like a literal: taken, with a warning.
      {"--sigma 1e-40 in.pgm o.pgm", 0,
       "grayedge: warning: --sigma 1e-40 gives a kernel of a single element: every response is 0 "
       "and no edge is found\n"},
      {"--sigma -64 --low .05 --high=+0.3 in.pgm o.pgm", 0, ""},
      {"--threads 3 in.pgm o.pgm", 0, ""},
      {"--format pgm -- -dash.pgm o.pgm", 0, ""},
      {"--sigma 0x10 in.pgm o.pgm", 2, "grayedge: --sigma: '0x10' is not a finite decimal number"},
      {"--sigma abc in.pgm o.pgm", 2, "grayedge: --sigma: 'abc' is not a finite decimal number"},
      {"--sigma inf in.pgm o.pgm", 2, "grayedge: --sigma: 'inf' is not a finite decimal number"},
      {"--low nan in.pgm o.pgm", 2, "grayedge: --low: 'nan' is not a finite decimal number"},
      {"--high 1e39 in.pgm o.pgm", 2, "grayedge: --high: '1e39' is not a finite decimal number"},
      {"--sigma 64.5 in.pgm o.pgm", 2,
       "grayedge: --sigma: '64.5' is too large: |sigma| is at most 64 (a kernel of 417 x 417)"},
      {"--sigma -1e9 in.pgm o.pgm", 2,
       "grayedge: --sigma: '-1e9' is too large: |sigma| is at most 64 (a kernel of 417 x 417)"},
      {"in.pgm o.pgm --sigma", 2, "grayedge: --sigma: needs a value"},
      {"--threads 0 in.pgm o.pgm", 0, ""},
      {"--threads -2 in.pgm o.pgm", 2,
       "grayedge: --threads: '-2' is not a thread count (0 for every core, up to 2147483647)"},
      // Out of range, not wrapped (4294967297 is 1 in 32 bits).
      {"--threads 4294967297 in.pgm o.pgm", 2,
       "grayedge: --threads: '4294967297' is not a thread count (0 for every core, up to "
       "2147483647)"},
      {"--threads 2147483648 in.pgm o.pgm", 2,
       "grayedge: --threads: '2147483648' is not a thread count (0 for every core, up to "
       "2147483647)"},
      {"--threads -4294967295 in.pgm o.pgm", 2,
       "grayedge: --threads: '-4294967295' is not a thread count (0 for every core, up to "
       "2147483647)"},
      {"--quality 4294967346 in.pgm o.jpg", 2,
       "grayedge: --quality: '4294967346' is not a quality (a whole number from 1 to 100)"},
      {"--threads 2147483647 in.pgm o.pgm", 0, ""},
      // As typed, not as the float it became.
      {"--sigma 1e-400 in.pgm o.pgm", 0,
       "grayedge: warning: --sigma 1e-400 gives a kernel of a single element: every response is "
       "0 and no edge is found\n"},
      // Equal thresholds are fine: no warning.
      {"--low 0.3 --high 0.3 in.pgm o.pgm", 0, ""},
      {"--low 0.30 --high 0.3 --thresholds absolute in.pgm o.pgm", 0, ""},
      {"--low 0.31 --high 0.3 in.pgm o.pgm", 0,
       "grayedge: warning: --low 0.31 is above --high 0.3: both are used as given (not swapped), "
       "so hysteresis adds nothing and the edges are the pixels above the high threshold alone\n"},
      {"--threads four in.pgm o.pgm", 2,
       "grayedge: --threads: 'four' is not a decimal whole number"},
      {"--threads 0x4 in.pgm o.pgm", 2, "grayedge: --threads: '0x4' is not a decimal whole number"},
      {"--format gif in.pgm o.pgm", 2, "grayedge: --format: 'gif' is not one of pgm, ppm, pnm, pam, png, jpg, jpeg, tif, tiff, webp"},
      {"--bogus in.pgm o.pgm", 2, "grayedge: --bogus: unknown option"},
      {"--bogus=1 in.pgm o.pgm", 2, "grayedge: --bogus: unknown option"},
      {"-dash.pgm o.pgm", 2, "grayedge: -dash.pgm: unknown option"},
  };
  for (const auto& c : cases) {
    // Clears the output of the row before, so that the existence checks below speak of this run.
    // On the first pass there is nothing to remove and the failure is ignored.
    std::remove(dir.File("o.pgm").c_str());
    const auto result =
        RunProcess(std::string(GRAYEDGE_PATH) + " edges " + c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
    if (c.status == 2) {
      // Compared in full: the message, then one usage line, and nothing after it.
      EXPECT_EQ(result.err, std::string(c.err) +
                                "\nusage: grayedge edges [OPTIONS] [IN [OUT]] (see grayedge " +
                                "edges --help)\n")
          << c.arguments;
      EXPECT_FALSE(test::FileExists(dir.File("o.pgm"))) << c.arguments;
    } else {
      EXPECT_EQ(result.err, c.err) << c.arguments;
      EXPECT_TRUE(test::FileExists(dir.File("o.pgm"))) << c.arguments;
    }
  }
}

// Mixes both spellings of one option: --low=0.01 is followed by --low 0.02, so the edges must be
// those for 0.02. The expected picture comes from CannyEdges, which takes the high threshold
// before the low one and works in place; sigma is not given, so the tool's default has to be 1.
TEST(CliOptionsTest, EqualsFormsAndRepeatsMeanWhatTheyLookLike) {
  TempDir dir;
  const GrayImage scene = test::Scene(24, 32);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  const std::string tool = std::string(GRAYEDGE_PATH) + " edges ";
  // The last of a repeated option counts.
  ASSERT_EQ(RunProcess(tool + "--low=0.01 --low 0.02 --high=0.15 in.pgm a.pgm", dir.path()).status,
            0);
  GrayImage expected(scene);
  ASSERT_TRUE(expected.CannyEdges(0.15f, 0.02f, 1.0f));
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("a.pgm")), ReadFileBytes(dir.File("expected.pgm")));
}

// The options of `command` that take a value, as its help lists them
// ("  --sigma S   ..."), so that an option added later is covered too.
std::vector<std::string> ValueOptions(const std::string& command) {
  // The exit status is not looked at here. If the help failed or changed its layout the list would
  // come back short or empty, which the check of known names at the end of the next test catches.
  const auto help = RunProcess(std::string(GRAYEDGE_PATH) + " " + command + " --help");
  std::vector<std::string> names;
  std::istringstream lines(help.out);
  // A value's name follows its option after exactly one space, while a flag is followed by a wider
  // gap: "  --sigma S" yields --sigma and "  --steady   ..." yields nothing. A short form such as
  // "-x," may come first and is left out of the capture. Names holding digits or capitals do not
  // match.
  const std::regex withValue(R"(^  (?:-[a-z],)?(--[a-z-]+) [^ ])");
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    // The match points into line, so the name has to be copied out before the next getline changes
    // it.
    if (std::regex_search(line, match, withValue)) names.push_back(match[1]);
  }
  return names;
}

// "--magnitude=$M in.pgm out.pgm" with M unset must not make in.pgm the
// magnitude file (CLI11 alone hands "--opt=" the next operand).
TEST(CliOptionsTest, AnEmptyValueIsAUsageErrorAndNothingIsTouched) {
  TempDir dir;
  ASSERT_TRUE(test::Scene(24, 32).Write(dir.File("in.pgm").c_str()));
  // The input's bytes before any run, against which each run below is compared.
  const std::string input = ReadFileBytes(dir.File("in.pgm"));
  // Gathers the names from all three commands, since an option need not belong to each of them.
  std::set<std::string> seen;
  for (const std::string command : {"edges", "gray", "mark"}) {
    const std::vector<std::string> options = ValueOptions(command);
    seen.insert(options.begin(), options.end());
    for (const std::string& option : options) {
      // The shell removes the quotes, so the first two forms reach the program as the same
      // argument; the third passes the empty value as an argument of its own.
      for (const std::string& form : {option + "=", option + "=''", option + " ''"}) {
        // Tried with an output file and with an output directory, as either could be created
        // before the empty value is noticed.
        for (const std::string operands : {" in.pgm o.pgm", " --out-dir d in.pgm"}) {
          // This pair would give --out-dir twice, the second time with the value d, and so would
          // no longer test an empty value by itself.
          if (option == "--out-dir" && operands.find("--out-dir") != std::string::npos) continue;
          const std::string arguments = command + " " + form + operands;
          const auto result = RunProcess(std::string(GRAYEDGE_PATH) + " " + arguments, dir.path());
          EXPECT_EQ(result.status, 2) << arguments;
          // Only the first line is compared, because the usage text after it names the command and
          // differs between the three.
          EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
                    "grayedge: " + option + ": empty value")
              << arguments;
          EXPECT_EQ(result.out, "") << arguments;
          EXPECT_EQ(ReadFileBytes(dir.File("in.pgm")), input) << arguments;
          // Neither o.pgm nor the directory d may appear. The directory is shared by all runs and
          // not cleaned between them, so one stray file also fails the runs that follow.
          EXPECT_EQ(test::DirectoryEntries(dir.path()), std::vector<std::string>{"in.pgm"})
              << arguments;
        }
      }
    }
  }
  // Guards against loops that pass because they had nothing to run: if ValueOptions missed an
  // option, its name would be absent from the set and the count would be 0. An option found in
  // several helps still counts as 1.
  for (const char* option : {"--magnitude", "--sigma", "--low", "--high", "--format",
                             "--out-dir", "--frame-name", "--threads", "--quality", "--depth",
                             "--weights", "--thresholds", "--max-magnitude", "--square",
                             "--plus", "--value", "--colour"}) {
    EXPECT_EQ(seen.count(option), 1u) << option << " is not in any help";
  }
  // A flag is not a value option; "--a=" after "--" is an operand.
  EXPECT_EQ(RunProcess(std::string(GRAYEDGE_PATH) + " gray -- --sigma= o.pgm", dir.path()).err,
            "grayedge: '--sigma=': No such file or directory\n");
}

}  // namespace
}  // namespace grayedge
