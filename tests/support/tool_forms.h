#pragma once

// Image files that other tools make, checked against those tools' own
// decoding: what the interop tests of the loader and of the formats share.

#include <string>

#include "grayedge/image_loader.h"
#include "tests/support/files.h"
#include "tests/support/pixel_listing.h"

namespace grayedge::test {

struct ToolForm {
  const char* name;
  const char* make;       // writes the file "f"
  const char* reference;  // prints f's pixels as a Netpbm image on standard output
  ImageFormat format;
  int bitDepth;  // as ReadImageInfo must report it, so that the form is really covered
  int channels;
  bool alpha;
};

// The pixels of the Netpbm image `command` prints, run in `dir`.
Pixels Listing(const TempDir& dir, const std::string& command);

// Makes the form's file "f" in `dir`; its header must say the form and
// width x height, and the loader must give the reference's pixels from the
// file, and the same from a pipe and from memory.
void CheckToolForm(const TempDir& dir, const ToolForm& form, int width, int height);

}  // namespace grayedge::test
