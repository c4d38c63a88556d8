#pragma once

// Declaring options on a command's CLI11 app. Every value is parsed here,
// strictly, so that a wrong one is a usage error naming the option and
// what is wrong with it; an option given twice takes its last value.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grayedge/gray_conversion.h"
#include "grayedge/image_writer.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace grayedge::cli {

// The options and operands that every command writing images shares.
struct CommonOptions {
  std::vector<std::string> files;    // operands, in order
  int threads = 0;                   // --threads; 0 is every core
  std::optional<FileFormat> format;  // --format; otherwise OUT's name and the image decide
  bool formatNetpbm = false;         // --format pnm: PGM or PPM as the image is
  int quality = 0;                   // --quality; 0: the format's default
  std::string frameName = "frame%06d";  // --frame-name: frames of '-' under --out-dir
  std::string outDir;                // --out-dir: every FILE is an input, DIR/NAME.EXT its output
  bool skipExisting = false;  // --skip-existing: with --out-dir, leave existing outputs alone
  bool quiet = false;         // --quiet: no progress line
  bool scaleTo8 = false;      // --depth 8: files deeper than 8 bits scaled first
  bool noOrient = false;      // --no-orient: images as stored, not as their Exif orientation shows
  long long maxMemory = 0;    // --max-memory in bytes; 0: what the machine has available
};

// The help's footer on IN, OUT, frame streams and --out-dir.
extern const char* const kFramesFooter;

// Declares the FILE operands, --format, --out-dir, --skip-existing, --quiet
// and, when `threads`, --threads.
void AddCommonOptions(CLI::App& app, CommonOptions& options, bool threads);

// --depth 8, for the commands that keep a file's depth by default.
void AddDepthOption(CLI::App& app, CommonOptions& options);

// An option with one value, handed to `take`, which returns an empty string
// when it accepts the text and otherwise what is wrong ("is not a decimal
// number"); the usage error then reads "--name: 'text' is not ..." (the
// text quoted as cli/quote.h quotes).
// `repeat` keeps every occurrence, in order, instead of the last.
CLI::Option* AddValueOption(CLI::App& app, const std::string& name, const std::string& valueName,
                            const std::string& help,
                            std::function<std::string(const std::string&)> take,
                            bool repeat = false);

// --max-memory SIZE: the budget above which a frame runs in bands.
void AddMemoryOption(CLI::App& app, CommonOptions& options);

// --weights lcone|bt601|bt709|R,G,B: the gray conversion's weights.
CLI::Option* AddWeightsOption(CLI::App& app, GrayWeights& weights);
// The weights as --weights takes them back: "0.3811,0.5783,0.0402".
std::string WeightsText(const GrayWeights& weights);

// A finite decimal number (see numbers.h); `text` keeps it as typed.
CLI::Option* AddFloatOption(CLI::App& app, const std::string& name, float& value,
                            std::string& text, const std::string& help);

}  // namespace grayedge::cli
