/*
 * Holds the command table, the load, save and usage helpers, and the runners of gray and info. A
 * runner checks its operand count, loads the input into an AnyImage and returns an exit status;
 * header.pixmap tells whether the pixels are in the image's rgb or its gray member. The three save
 * functions share one path that opens the output, lets a callback write it and closes it.
 */
#include "cli/commands.h"

#include <cstdio>

#include "cli/streams.h"
#include "common/messages.h"

namespace grayedge::cli {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"gray", "IN OUT", "convert a PPM to gray (a PGM is taken as it is); OUT is a raw PGM",
       RunGray},
      {"info", "IN", "print MAGIC WIDTH HEIGHT MAXVAL of a PGM or PPM", RunInfo},
      {"edges", "[--sigma S] [--low L] [--high H] [--searched] IN OUT",
       "Canny edge map (255 edge, 0 elsewhere) of a PGM, or of a PPM converted to gray;\n"
       "      defaults --sigma 1 --low 0.1 --high 0.2; --searched uses CannyEdgesSearched",
       RunEdges},
      {"mark", "[--square X,Y]... [--plus X,Y]... [--value V] [--colour R,G,B] IN OUT",
       "draw 5x5 markers centred on column X, row Y, in the order given; a marker whose\n"
       "      box leaves the image is skipped. PGM: squares 255, plus signs --value (255).\n"
       "      PPM: squares --colour (255,0,0); no plus signs. OUT is of IN's kind",
       RunMark},
  };
  return commands;
}

// Returns the usage status even when no command has this name; then nothing is printed.
int UsageError(const char* name) {
  for (const Command& command : Commands()) {
    if (std::string(command.name) == name) {
      std::fprintf(stderr, "usage: grayedge %s %s\n", command.name, command.usage);
    }
  }
  return kExitUsage;
}

// Must run before anything that may print a message. RunGray calls it ahead of loading, so that
// complaints about the input already go to stderr when the output is "-".
void RouteMessages(const std::string& output) {
  if (output == "-") SetMessageStream(stderr);
}

bool LoadImage(const std::string& input, AnyImage& image) {
  Stream stream = OpenInput(input);
  return ReadAnyImage(stream.get(), image);
}

// Leaves gray as it was when the load fails.
bool LoadGray(const std::string& input, GrayImage& gray) {
  AnyImage image;
  if (!LoadImage(input, image)) return false;
  if (image.header.pixmap) {
    // ToGray fills an image that already exists, so it is first made in the pixmap's size.
    gray = GrayImage(image.rgb.height, image.rgb.width);
    image.rgb.ToGray(gray);
  } else {
    gray = std::move(image.gray);
  }
  return true;
}

namespace {

template <typename WriteFn>
bool Save(const std::string& output, WriteFn write) {
  Stream stream = OpenOutput(output);
  const bool written = stream && write(stream.get());
  // Closes the stream even after a failed write, and counts the close as part of the save:
  // buffered bytes may meet a full disk only when they are flushed. A stream that did not open
  // skips both steps and ends in the same message.
  const bool closed = stream && CloseOutput(std::move(stream));
  if (!written || !closed) {
    Message("Cannot write %s!\n", output.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool SaveGray(const std::string& output, const GrayImage& gray) {
  return Save(output, [&gray](std::FILE* stream) { return gray.WriteTo(stream); });
}

bool SaveRgb(const std::string& output, const RgbImage& rgb) {
  return Save(output, [&rgb](std::FILE* stream) { return rgb.WriteTo(stream); });
}

// Takes the colour image itself, so no whole gray image is built here as LoadGray does.
bool SaveGrayOf(const std::string& output, const RgbImage& rgb) {
  return Save(output, [&rgb](std::FILE* stream) { return rgb.WriteGrayTo(stream); });
}

int RunGray(const Arguments& arguments) {
  if (arguments.size() != 2) return UsageError("gray");
  RouteMessages(arguments[1]);
  AnyImage image;
  if (!LoadImage(arguments[0], image)) return kExitFailure;
  // A pixmap is converted row by row on its way out.
  const bool saved = image.header.pixmap ? SaveGrayOf(arguments[1], image.rgb)
                                         : SaveGray(arguments[1], image.gray);
  return saved ? kExitOk : kExitFailure;
}

int RunInfo(const Arguments& arguments) {
  if (arguments.size() != 1) return UsageError("info");
  AnyImage image;
  if (!LoadImage(arguments[0], image)) return kExitFailure;
  const NetpbmHeader& h = image.header;
  // The magic is the character after the P, so a raw 640 by 480 pixmap prints "P6 640 480 255".
  std::printf("P%c %d %d %d\n", h.magic, h.width, h.height, h.maxVal);
  return kExitOk;
}

}  // namespace grayedge::cli
