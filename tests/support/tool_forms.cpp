/*
 * Has an outside tool write an image, then holds the loader to that tool's own reading of it.
 * `CheckToolForm` checks the header first, compares the file load with the pixels from `Listing`,
 * and lastly compares the pipe and memory loads with that file load.
 */
#include "tests/support/tool_forms.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace grayedge::test {

Pixels Listing(const TempDir& dir, const std::string& command) {
  // `pnmtoplainpnm` turns the command's Netpbm output into text for `FromPlainListing`; its exit
  // status is the one checked.
  const auto listed = RunProcess("( " + command + " ) | pnmtoplainpnm", dir.path());
  EXPECT_EQ(listed.status, 0) << command << ": " << listed.err;
  return FromPlainListing(listed.out);
}

void CheckToolForm(const TempDir& dir, const ToolForm& form, int width, int height) {
  SCOPED_TRACE(form.name);
  // Removing "f" first means that a file left by an earlier form cannot stand in for this one.
  const auto made = RunProcess(std::string("rm -f f && ") + form.make, dir.path());
  ASSERT_EQ(made.status, 0) << form.make << ": " << made.err;
  const std::string path = dir.File("f");
  ImageInfo info;
  ASSERT_TRUE(ReadImageInfo(path.c_str(), info).ok());
  EXPECT_EQ(info.format, form.format);
  EXPECT_EQ(info.bitDepth, form.bitDepth);
  EXPECT_EQ(info.channels, form.channels);
  EXPECT_EQ(info.alpha, form.alpha);
  EXPECT_EQ(info.width, width);
  EXPECT_EQ(info.height, height);

  LoadedImage image;
  const Status status = LoadImage(path.c_str(), image);
  ASSERT_TRUE(status.ok()) << status.reason;
  EXPECT_EQ(FromLoaded(image), Listing(dir, form.reference));

  // The same bytes through a pipe, and from memory.
  std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  LoadedImage piped;
  const Status pipedStatus = LoadImage(pipe, piped);
  // Closed before the assertion, which returns from the function on failure.
  pclose(pipe);
  ASSERT_TRUE(pipedStatus.ok()) << pipedStatus.reason;
  EXPECT_EQ(FromLoaded(piped), FromLoaded(image));

  const std::string bytes = ReadFileBytes(path);
  LoadedImage decoded;
  ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), decoded).ok());
  EXPECT_EQ(FromLoaded(decoded), FromLoaded(image));
}

}  // namespace grayedge::test
