// What users of shell tools expect of grayedge and togray: a filter's
// defaults, the terminal left alone, --version and --help everywhere,
// suggestions for a mistyped name, names quoted in messages, and a batch
// that makes its folder and ends with a count.
#include <gtest/gtest.h>

#include <string>

#include "grayedge/gray_image.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/shapes.h"
#include "tools/scene.h"

namespace grayedge {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFileBytes;
using test::RunOnTerminal;
using test::RunProcess;
using test::TempDir;
using test::Tool;

// Gives each test a colour in.ppm and a gray in.pgm in its own folder. Both share the stem "in",
// which the batch test uses to make two outputs clash. ASSERT_TRUE needs a void function and, when
// it fails, returns only from this helper: the calling test still goes on.
void WriteInputs(const TempDir& dir) {
  ASSERT_TRUE(tools::MakeScene(30, 40, 1).Write(dir.File("in.ppm").c_str()));
  ASSERT_TRUE(test::Scene(24, 32).Write(dir.File("in.pgm").c_str()));
}

TEST(CliFilterTest, InAndOutDefaultToStandardInputAndOutput) {
  TempDir dir;
  WriteInputs(dir);
  // Two of the commands carry an option, so the defaults for IN and OUT are also tried after
  // options and their values have been parsed.
  for (const char* command : {"gray", "edges --sigma 1.5", "mark --square 5,5"}) {
    const std::string name(command);
    // The run with both names given is the reference. "named" has no ending that could ask for a
    // format, so its bytes can be compared with those sent to standard output.
    ASSERT_EQ(RunProcess(Tool(name + " in.ppm named"), dir.path()).status, 0) << command;
    const std::string expected = ReadFileBytes(dir.File("named"));
    const auto filter = RunProcess(Tool(name + " < in.ppm"), dir.path());
    EXPECT_EQ(filter.status, 0) << command << ": " << filter.err;
    EXPECT_EQ(filter.out, expected) << command;
    const auto onlyIn = RunProcess(Tool(name + " in.ppm"), dir.path());
    EXPECT_EQ(onlyIn.status, 0) << command << ": " << onlyIn.err;
    EXPECT_EQ(onlyIn.out, expected) << command;
  }
  // Standard input is reported under the name "-". The width comes first in the report, while
  // Scene(24, 32) takes the height first.
  EXPECT_EQ(RunProcess(Tool("info < in.pgm"), dir.path()).out,
            "-: PGM raw, 32 by 24, maxval 255, depth 8, channels 1\n");
  const auto many = RunProcess(Tool("gray in.ppm a.pgm b.pgm"), dir.path());
  EXPECT_EQ(many.status, 2);
  // Only the text before the first newline is compared, so the usage lines after it may change
  // freely. If there is no newline, find gives npos and substr takes the whole text.
  EXPECT_EQ(many.err.substr(0, many.err.find('\n')), "grayedge: expected only IN and OUT");
}

TEST(CliFilterTest, ATerminalGetsTheUsageInsteadOfAnImage) {
  TempDir dir;
  WriteInputs(dir);
  const std::string edgesUsage = "usage: grayedge edges [OPTIONS] [IN [OUT]]";
  const struct {
    std::string commandLine;  // run with its streams on a terminal
    std::string problem;      // the first line the terminal shows
    std::string usage;
  } cases[] = {
      // Without IN nothing is read from the keyboard: the usage comes at once.
      {Tool("edges"), "grayedge: standard input is a terminal: give IN, or send an image to it",
       edgesUsage},
      {Tool("edges - out.pgm"),
       "grayedge: standard input is a terminal: give IN, or send an image to it", edgesUsage},
      {Tool("info"), "grayedge: standard input is a terminal: give IN, or send an image to it",
       "usage: grayedge info [OPTIONS] [FILE...]"},
      // Nor is an image written onto the screen.
      {Tool("edges in.ppm"),
       "grayedge: standard output is a terminal: give OUT, or send it to a file or a pipe",
       edgesUsage},
      {Tool("gray < in.ppm"),
       "grayedge: standard output is a terminal: give OUT, or send it to a file or a pipe",
       "usage: grayedge gray [OPTIONS] [IN [OUT]]"},
  };
  // Both the message and the usage are looked for in result.out, as the streams are on the
  // terminal. The first line must match exactly, while the usage may stand anywhere in the text.
  for (const auto& c : cases) {
    const auto result = RunOnTerminal(c.commandLine, dir.path());
    EXPECT_EQ(result.status, 2) << c.commandLine << "\n" << result.out;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.problem) << c.commandLine;
    EXPECT_NE(result.out.find(c.usage), std::string::npos) << c.commandLine << "\n" << result.out;
    EXPECT_FALSE(FileExists(dir.File("out.pgm"))) << c.commandLine;
  }
  // Both named: the terminal is no matter.
  const auto named = RunOnTerminal(Tool("edges in.ppm out.pgm"), dir.path());
  EXPECT_EQ(named.status, 0) << named.out;
  // An empty screen means more than success here: a successful run with both names given prints no
  // progress or summary either.
  EXPECT_EQ(named.out, "");
}

TEST(CliConventionsTest, VersionAndHelpOnEveryCommandAndProgram) {
  TempDir dir;
  // The std::string is needed to join the literal with the macro's text. togray is held to the
  // same macro below, so both programs must report one version.
  const std::string version = std::string("grayedge ") + GRAYEDGE_VERSION + "\n";
  for (const char* command : {"gray", "info", "edges", "mark"}) {
    const auto result = RunProcess(Tool(std::string(command) + " --version"), dir.path());
    EXPECT_EQ(result.status, 0) << command;
    EXPECT_EQ(result.out, version) << command;
    const auto help = RunProcess(Tool(std::string(command) + " --help"), dir.path());
    EXPECT_NE(help.out.find("--version"), std::string::npos) << command;
  }
  EXPECT_EQ(RunProcess(Tool("--version"), dir.path()).out, version);

  // togray: --help and --version print and touch no file, even with its
  // input at hand.
  ASSERT_TRUE(tools::MakeScene(8, 8, 1).Write(dir.File("mobil000.ppm").c_str()));
  for (const char* option : {"--help", "-h"}) {
    const auto help = RunProcess(std::string(TOGRAY_PATH) + " " + option, dir.path());
    EXPECT_EQ(help.status, 0) << option;
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the usage line; a match further on gives npos and fails.
    EXPECT_EQ(help.out.rfind("usage: togray\n", 0), 0u) << option << "\n" << help.out;
    EXPECT_FALSE(FileExists(dir.File("out.pgm"))) << option;
  }
  const auto togray = RunProcess(std::string(TOGRAY_PATH) + " --version", dir.path());
  EXPECT_EQ(togray.status, 0);
  EXPECT_EQ(togray.out, std::string("togray ") + GRAYEDGE_VERSION + "\n");
  EXPECT_FALSE(FileExists(dir.File("out.pgm")));
  // Without its input, --help still helps rather than "File does not exist!".
  std::remove(dir.File("mobil000.ppm").c_str());
  EXPECT_EQ(RunProcess(std::string(TOGRAY_PATH) + " --help", dir.path()).status, 0);
}

TEST(CliConventionsTest, AMistypedNameGetsTheNearestOne) {
  TempDir dir;
  WriteInputs(dir);
  // The cases cover swapped letters (--sigam), a missing letter (--thread, --sqare) and names too
  // far from any other (--bogus, --x, frobnicate), which must get no suggestion. With --sgima=2
  // the message names the option without its value. A bare --verison stands where a command is
  // expected, so it is called a command, yet --version is still suggested.
  const struct {
    const char* arguments;
    const char* err;  // the first line of standard error
  } cases[] = {
      {"edges --sigam 2 in.pgm o.pgm",
       "grayedge: --sigam: unknown option; did you mean --sigma?"},
      {"edges --sgima=2 in.pgm o.pgm",
       "grayedge: --sgima: unknown option; did you mean --sigma?"},
      {"edges --thread 2 in.pgm o.pgm",
       "grayedge: --thread: unknown option; did you mean --threads?"},
      {"edges --hihg 0.3 in.pgm o.pgm", "grayedge: --hihg: unknown option; did you mean --high?"},
      {"mark --sqare 3,3 in.pgm o.pgm",
       "grayedge: --sqare: unknown option; did you mean --square?"},
      {"gray --out-dri d in.pgm", "grayedge: --out-dri: unknown option; did you mean --out-dir?"},
      {"gray --verison", "grayedge: --verison: unknown option; did you mean --version?"},
      {"edges --bogus in.pgm o.pgm", "grayedge: --bogus: unknown option"},
      {"edges --x in.pgm o.pgm", "grayedge: --x: unknown option"},
      {"edge in.pgm o.pgm", "grayedge: 'edge' is not a command; did you mean edges?"},
      {"infp in.pgm", "grayedge: 'infp' is not a command; did you mean info?"},
      {"frobnicate in.pgm", "grayedge: 'frobnicate' is not a command"},
      {"--verison", "grayedge: '--verison' is not a command; did you mean --version?"},
  };
  for (const auto& c : cases) {
    const auto result = RunProcess(Tool(c.arguments), dir.path());
    EXPECT_EQ(result.status, 2) << c.arguments;
    // The whole first line is compared, so a suggestion added to --bogus would fail as surely as
    // one missing from --sigam.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err) << c.arguments;
    // A usage error must be found before OUT is created.
    EXPECT_FALSE(FileExists(dir.File("o.pgm"))) << c.arguments;
  }
}

TEST(CliConventionsTest, NamesInMessagesAreQuotedOnOneLine) {
  TempDir dir;
  WriteInputs(dir);
  // 'a b.pgm' and 'sub/a b.ppm' both lead to the output name 'a b.pgm', which the last case needs
  // for its clash. The second is a graymap in spite of its ending, being a copy of in.pgm.
  ASSERT_EQ(RunProcess("cp in.pgm 'a b.pgm' && mkdir out sub && cp in.pgm 'sub/a b.ppm'",
                       dir.path())
                .status,
            0);
  // In arguments, \n is a real newline; in err, \\n is a backslash and an n. The quoted form is
  // made of adjoining pieces: new, newline, line.ppm becomes 'new', $'\n', 'line.ppm'. An escape
  // at the very start leaves an empty '' before $'\033', octal for the byte 0x1b. Plain names such
  // as in.pgm stay bare, while a space or a colon is enough to bring quotes.
  const struct {
    std::string arguments;  // for sh; a newline or an escape sits inside single quotes
    std::string err;        // all of standard error
  } cases[] = {
      {"gray 'new\nline.ppm' o.pgm",
       "grayedge: 'new'$'\\n''line.ppm': No such file or directory\n"},
      {"gray '\x1b[2Jclear.ppm' o.pgm",
       "grayedge: ''$'\\033''[2Jclear.ppm': No such file or directory\n"},
      {"gray 'x:y.ppm' o.pgm", "grayedge: 'x:y.ppm': No such file or directory\n"},
      {"gray in.pgm 'no dir/o.pgm'", "grayedge: 'no dir/o.pgm': No such file or directory\n"},
      {"edges --magnitude 'no dir/m.pgm' in.pgm o.pgm",
       "grayedge: in.pgm: --magnitude 'no dir/m.pgm': No such file or directory\n"},
      {"mark --square 1,1 'a b.pgm' o.pgm",
       "grayedge: 'a b.pgm': warning: --square 1,1: the marker's 5x5 box leaves the 32x24 "
       "image; skipped\n"},
      {"edges --sigma 'x\ny' in.pgm o.pgm",
       "grayedge: --sigma: 'x'$'\\n''y' is not a finite decimal number\n"
       "usage: grayedge edges [OPTIONS] [IN [OUT]] (see grayedge edges --help)\n"},
      {"gray --quiet --out-dir out 'a b.pgm' 'sub/a b.ppm'",
       "grayedge: 'sub/a b.ppm': same output name as 'a b.pgm'\n"},
  };
  for (const auto& c : cases) {
    const auto result = RunProcess(Tool(c.arguments), dir.path());
    // All of standard error is compared, so an extra line fails the case too. The table mixes
    // refused runs with one that only warns and skips a marker, so no single exit status would fit
    // them all.
    EXPECT_EQ(result.err, c.err) << c.arguments;
  }
  const auto info = RunProcess(Tool("info 'a b.pgm'"), dir.path());
  // The same quoting holds for names in a report on standard output, not just in error messages.
  EXPECT_EQ(info.out, "'a b.pgm': PGM raw, 32 by 24, maxval 255, depth 8, channels 1\n");
}

TEST(CliBatchTest, TheFolderIsMadeAndALastLineCountsTheFrames) {
  TempDir dir;
  WriteInputs(dir);
  // The steps below build on each other through new/deeper: what one run leaves there decides the
  // counts of the next, so their order matters.
  ASSERT_EQ(RunProcess("cp in.pgm b.pgm && cp in.pgm c.pgm", dir.path()).status, 0);
  // Made as mkdir -p makes it, parents too.
  auto result = RunProcess(Tool("gray --out-dir new/deeper/ in.ppm in.pgm"), dir.path());
  // in.ppm and in.pgm would both become new/deeper/in.pgm. The first is written and the second
  // refused, so one clash fails the run without stopping the rest.
  EXPECT_EQ(result.status, 1) << result.err;  // two inputs named "in"
  EXPECT_EQ(result.err,
            "grayedge: in.pgm: same output name as in.ppm\ngrayedge: 1 written, 1 failed\n");
  // in.pgm is already there from the run before; without --skip-existing it is written again and
  // counted. With b.pgm that makes 2 written, and the missing file between success and the exit
  // status makes 1 failed.
  result = RunProcess(Tool("gray --out-dir new/deeper in.ppm b.pgm missing.pgm"), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "grayedge: missing.pgm: No such file or directory\ngrayedge: 2 written, 1 failed\n");
  // The failed input leaves no entry behind. The parentheses keep the comma inside the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(DirectoryEntries(dir.File("new/deeper")), (std::vector<std::string>{"b.pgm", "in.pgm"}));

  // The skipped counted; --quiet leaves the line out.
  result = RunProcess(Tool("edges --skip-existing --out-dir new/deeper b.pgm c.pgm"), dir.path());
  EXPECT_EQ(result.status, 0);
  // b.pgm is skipped because gray left a file of that name, though edges would write other
  // contents: the name alone decides. c.pgm is new. A skip is no failure, so the status stays 0.
  EXPECT_EQ(result.err, "grayedge: 1 written, 1 skipped\n");
  result = RunProcess(Tool("edges --quiet --out-dir new/deeper b.pgm"), dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  // Where the folder cannot be made, nothing runs.
  result = RunProcess(Tool("gray --out-dir in.pgm/sub b.pgm"), dir.path());
  EXPECT_EQ(result.status, 1);
  // in.pgm is a regular file and cannot be a parent folder. The text is compared in full, so no
  // count line may follow when the batch never starts.
  EXPECT_EQ(result.err, "grayedge: in.pgm/sub: Not a directory\n");
  // A usage error makes no folder.
  result = RunProcess(Tool("gray --out-dir unmade b.pgm - < b.pgm"), dir.path());
  // Status 2 marks a wrong command line, here "-" among the inputs of a batch, as against 1 for a
  // run that failed. The arguments must be checked before the folder is made.
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(FileExists(dir.File("unmade")));
  // --skip-existing belongs to --out-dir.
  result = RunProcess(Tool("gray --skip-existing in.pgm o.pgm"), dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
            "grayedge: --skip-existing: goes with --out-dir");
  EXPECT_FALSE(FileExists(dir.File("o.pgm")));
}

TEST(CliConventionsTest, ThreadsZeroIsEveryCore) {
  TempDir dir;
  WriteInputs(dir);
  // The result with one thread is the reference: the number of threads may change the speed but
  // not a single byte.
  ASSERT_EQ(RunProcess(Tool("edges --threads 1 in.ppm one.pgm"), dir.path()).status, 0);
  // The two cases cover both spellings of the value, with a space and with =, and both ways of
  // running: a single IN and OUT, and a batch that names its output all/in.pgm after in.ppm.
  for (const char* arguments :
       {"edges --threads 0 in.ppm o.pgm", "edges --threads=0 --out-dir all in.ppm"}) {
    const auto result = RunProcess(Tool(arguments), dir.path());
    EXPECT_EQ(result.status, 0) << arguments << ": " << result.err;
  }
  EXPECT_EQ(ReadFileBytes(dir.File("o.pgm")), ReadFileBytes(dir.File("one.pgm")));
  EXPECT_EQ(ReadFileBytes(dir.File("all/in.pgm")), ReadFileBytes(dir.File("one.pgm")));
}

}  // namespace
}  // namespace grayedge
