// grayedge's option parsing: --opt=value, --, decimal numbers only, and
// usage errors that name the option and say what is wrong.
#include <gtest/gtest.h>

#include "grayedge/gray_image.h"
#include "tests/support/files.h"
#include "tests/support/shapes.h"

namespace grayedge {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

TEST(CliOptionsTest, ValuesAreCheckedAndErrorsNameTheOption) {
  TempDir dir;
  ASSERT_TRUE(test::Scene(24, 32).Write(dir.File("in.pgm").c_str()));
  // This file has to exist: the case without -- must then fail because the name is parsed as an
  // option, not because the input is missing.
  ASSERT_TRUE(test::Scene(24, 32).Write(dir.File("-dash.pgm").c_str()));
  // The rows probe both sides of each limit. A sigma of -64 passes since the bound is on the
  // magnitude, while 64.5 fails; 1e39 overflows a float and counts as not finite, while 1e-40 is
  // merely tiny and passes; 0 threads is valid and -2 is not.
  const struct {
    const char* arguments;  // after "grayedge edges"; IN and OUT given where needed
    int status;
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
       "grayedge: --threads: '-2' is not a thread count (0 for every core, or more)"},
      {"--threads four in.pgm o.pgm", 2,
       "grayedge: --threads: 'four' is not a decimal whole number"},
      {"--threads 0x4 in.pgm o.pgm", 2, "grayedge: --threads: '0x4' is not a decimal whole number"},
      {"--format gif in.pgm o.pgm", 2, "grayedge: --format: 'gif' is not one of pgm, ppm, pnm, pam, png, jpg, jpeg, tif, tiff, webp"},
      {"--bogus in.pgm o.pgm", 2, "grayedge: --bogus: unknown option"},
      {"--bogus=1 in.pgm o.pgm", 2, "grayedge: --bogus: unknown option"},
      {"-dash.pgm o.pgm", 2, "grayedge: -dash.pgm: unknown option"},
  };
  for (const auto& c : cases) {
    // The cases share one directory, so an output left by an earlier success would spoil the
    // existence checks below.
    std::remove(dir.File("o.pgm").c_str());
    const auto result =
        RunProcess(std::string(GRAYEDGE_PATH) + " edges " + c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
    if (c.status == 2) {
      // The whole of standard error is compared, so a usage error prints its reason, the usage
      // line and nothing more.
      EXPECT_EQ(result.err, std::string(c.err) +
                                "\nusage: grayedge edges [OPTIONS] [IN [OUT]] (see grayedge " +
                                "edges --help)\n")
          << c.arguments;
      // A usage error must be found before OUT is created.
      EXPECT_FALSE(test::FileExists(dir.File("o.pgm"))) << c.arguments;
    } else {
      // For a success `err` is the complete expected text: an empty string demands silence, and
      // the tiny sigma demands exactly its warning.
      EXPECT_EQ(result.err, c.err) << c.arguments;
      EXPECT_TRUE(test::FileExists(dir.File("o.pgm"))) << c.arguments;
    }
  }
}

TEST(CliOptionsTest, EqualsFormsAndRepeatsMeanWhatTheyLookLike) {
  TempDir dir;
  const GrayImage scene = test::Scene(24, 32);
  ASSERT_TRUE(scene.Write(dir.File("in.pgm").c_str()));
  // Nothing sets sigma on this command line, so the 1.0f below also relies on the tool's default.
  const std::string tool = std::string(GRAYEDGE_PATH) + " edges ";
  // The last of a repeated option counts.
  ASSERT_EQ(RunProcess(tool + "--low=0.01 --low 0.02 --high=0.15 in.pgm a.pgm", dir.path()).status,
            0);
  // CannyEdges overwrites the image with its edge map, so it works on a copy of the scene.
  GrayImage expected(scene);
  // The arguments are high, low, sigma. The low threshold is 0.02, from the second --low; the 0.01
  // before it must have no effect, although the two are written in different forms.
  ASSERT_TRUE(expected.CannyEdges(0.15f, 0.02f, 1.0f));
  ASSERT_TRUE(expected.Write(dir.File("expected.pgm").c_str()));
  EXPECT_EQ(ReadFileBytes(dir.File("a.pgm")), ReadFileBytes(dir.File("expected.pgm")));
}

}  // namespace
}  // namespace grayedge
