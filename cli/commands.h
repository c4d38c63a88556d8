#pragma once

#include <string>
#include <vector>

#include "image/gray_image.h"
#include "netpbm/netpbm_reader.h"

namespace grayedge::cli {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // unreadable or rejected input, unwritable output
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // options and operands, after "grayedge NAME"
  const char* summary;
  int (*run)(const Arguments& arguments);
};

const std::vector<Command>& Commands();

// Prints "usage: grayedge NAME ..." on standard error; returns kExitUsage.
int UsageError(const char* name);

// Moves the library's messages to standard error when image data goes to
// standard output.
void RouteMessages(const std::string& output);

// Reads a PGM or a raw PPM; false after the library's message.
bool LoadImage(const std::string& input, AnyImage& image);
// Reads a PGM as it is, or a raw PPM converted to gray as togray converts.
bool LoadGray(const std::string& input, GrayImage& gray);
// Writes through the writer's function; prints one line when it fails.
bool SaveGray(const std::string& output, const GrayImage& gray);
bool SaveRgb(const std::string& output, const RgbImage& rgb);
// The gray conversion of a pixmap, written as SaveGray would write it.
bool SaveGrayOf(const std::string& output, const RgbImage& rgb);

int RunGray(const Arguments& arguments);
int RunInfo(const Arguments& arguments);
int RunEdges(const Arguments& arguments);
int RunMark(const Arguments& arguments);

}  // namespace grayedge::cli
