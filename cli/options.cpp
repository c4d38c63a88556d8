/*
 * Registers the options that commands have in common and stores their parsed values. Nearly all go
 * through AddValueOption, which wraps a small function that checks the text and stores the result;
 * a non-empty return from it becomes a CLI11 validation error, which ends parsing. The callbacks
 * keep references to the caller's variables, so these must live until parsing is over. Help text
 * is set here as well, and a command that sets its own footer afterwards replaces the one from
 * AddCommonOptions.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include "cli/frame_names.h"
#include "cli/numbers.h"
#include "cli/quote.h"

namespace grayedge::cli {

const char* const kFramesFooter =
    "IN and OUT may be '-', standard input and output, as they are when not given\n"
    "(neither may be a terminal). With IN '-', every image of a stream of Netpbm,\n"
    "PNG, JPEG or WebP frames (as ffmpeg -f image2pipe writes them) gives one\n"
    "image on OUT, in order, or with --out-dir one numbered file each; a named\n"
    "file of several images gives its first, with a warning. OUT's format is its\n"
    "ending's (.pgm .ppm .pnm .pam .png .jpg .jpeg .tif .tiff .webp); a name\n"
    "without one, and '-', are Netpbm.\n"
    "With --out-dir, every FILE is an input: frames run in parallel, a file that\n"
    "fails is reported while the rest run, and the exit status is then 1; DIR is\n"
    "made when missing, and a last line counts the frames written, skipped, failed.";

// The take function receives the raw text, stores the value itself and returns an empty string, or
// returns the end of a sentence such as "is not a size", to which the quoted text is put in front.
// With repeat set, it is called for each occurrence; otherwise the last one given wins.
CLI::Option* AddValueOption(CLI::App& app, const std::string& name, const std::string& valueName,
                            const std::string& help,
                            std::function<std::string(const std::string&)> take, bool repeat) {
  // The name and function are captured by value, because CLI11 calls this after AddValueOption has
  // returned.
  auto check = [name, take](const std::string& text) {
    // Empty text is refused before take sees it, so the functions passed in need not handle it.
    if (text.empty()) throw CLI::ValidationError(name, "empty value");
    const std::string wrong = take(text);
    if (!wrong.empty()) throw CLI::ValidationError(name, QuoteAlways(text) + " " + wrong);
  };
  CLI::Option* option = app.add_option_function<std::string>(name, check, help);
  // Without this limit an option could take the words after its value as more values, and swallow
  // the input and output names.
  option->type_name(valueName)->allow_extra_args(false);
  if (repeat) {
    // Running at the moment of parsing keeps occurrences in command-line order, even between
    // different options that append to one list. By default CLI11 would run the callbacks option
    // by option after reading the whole line.
    option->trigger_on_parse()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  } else {
    // A later occurrence overrides an earlier one: "--quality 80 --quality 90" gives 90.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  return option;
}

// Stores both the number and its spelling as typed. The spelling is written only after the number
// has parsed, so the two stay in step.
CLI::Option* AddFloatOption(CLI::App& app, const std::string& name, float& value,
                            std::string& text, const std::string& help) {
  return AddValueOption(app, name, "NUMBER", help, [&value, &text](const std::string& given) {
    if (!ParseDecimalFloat(given, value)) return "is not a finite decimal number";
    text = given;
    return "";
  });
}

// Takes one of three names or three numbers. The names are matched exactly, in lower case.
CLI::Option* AddWeightsOption(CLI::App& app, GrayWeights& weights) {
  return AddValueOption(
      app, "--weights", "lcone|bt601|bt709|R,G,B",
      "a pixmap's gray: Round(R r + G g + B b) with the L-cone weights 0.3811, 0.5783, "
      "0.0402 (default), BT.601's 0.299, 0.587, 0.114 (ppmtopgm, OpenCV), BT.709's 0.2126, "
      "0.7152, 0.0722, or three of your own (each 0 or more, adding up to at most 1)",
      [&weights](const std::string& text) -> std::string {
        if (text == "lcone") {
          weights = kLConeWeights;
        } else if (text == "bt601") {
          weights = kBt601Weights;
        } else if (text == "bt709") {
          weights = kBt709Weights;
        } else {
          // Parsed into a local first, so that a bad third number cannot leave the caller's
          // weights half changed.
          GrayWeights parsed{};
          double* fields[] = {&parsed.red, &parsed.green, &parsed.blue};
          std::size_t start = 0;
          for (int i = 0; i < 3; ++i) {
            // The first two fields must end at a comma, so "0.3,0.6" fails at the second. The
            // third runs to the end of the text, so in "0.3,0.6,0.1,0" it is "0.1,0", which is no
            // number.
            const std::size_t comma = i < 2 ? text.find(',', start) : text.size();
            if (comma == std::string::npos ||
                !ParseDecimalDouble(text.substr(start, comma - start), *fields[i])) {
              return "is not lcone, bt601, bt709 or three decimal numbers R,G,B";
            }
            start = comma + 1;
          }
          // Correct spelling is not enough: the three values are also judged together, and the
          // reason for a refusal is passed on to the user.
          const std::string problem = GrayWeightsProblem(parsed);
          if (!problem.empty()) return "cannot be used: " + problem;
          weights = parsed;
        }
        return "";
      });
}

// Writes the R,G,B form that --weights takes, with enough digits for the parser to get the same
// three doubles back.
std::string WeightsText(const GrayWeights& weights) {
  return DoubleText(weights.red) + "," + DoubleText(weights.green) + "," + DoubleText(weights.blue);
}

// The option can only turn scaling on; keeping the file's depth is expressed by leaving it out,
// hence the hint in the message.
void AddDepthOption(CLI::App& app, CommonOptions& options) {
  AddValueOption(app, "--depth", "8",
                 "scale samples deeper than 8 bits to 8 bits first (default: keep the file's "
                 "depth, up to 16 bits)",
                 [&options](const std::string& text) -> std::string {
                   if (text != "8") return "is not 8 (leave --depth out to keep the file's depth)";
                   options.scaleTo8 = true;
                   return "";
                 });
}

void AddMemoryOption(CLI::App& app, CommonOptions& options) {
  AddValueOption(app, "--max-memory", "SIZE",
                 "the memory a frame may take (256M, 4G; default: what the machine has "
                 "available); a raw Netpbm frame that would take more runs band by band",
                 [&options](const std::string& text) -> std::string {
                   // The limit is kept in bytes: "256M" becomes 268435456. It is assigned only
                   // after a successful parse, so a bad size leaves the option as it was.
                   long long bytes = 0;
                   if (!ParseByteSize(text, bytes)) {
                     return "is not a size (bytes, or a number with K, M, G or T, as 256M)";
                   }
                   options.maxMemory = bytes;
                   return "";
                 });
}

// Binds the command line to the caller's CommonOptions, which must therefore outlive the parse.
// Commands that pass false for threads get everything except --threads.
void AddCommonOptions(CLI::App& app, CommonOptions& options, bool threads) {
  app.add_option("FILE", options.files)->group("");  // described in the help's footer
  app.footer(kFramesFooter);
  AddValueOption(app, "--format", "FORMAT",
                 std::string("OUT's format, one of ") + FormatWords() +
                     "; otherwise OUT's ending, or Netpbm for a name without one",
                 [&options](const std::string& text) -> std::string {
                   // The second argument is the answer for a word that names no single format.
                   // Asking again with kPpm shows which case it is: "png" gives the same format
                   // twice, while "pnm" gives kPgm and then kPpm, and the difference sets
                   // formatNetpbm.
                   const std::optional<FileFormat> format = FormatForWord(text, FileFormat::kPgm);
                   if (!format) return std::string("is not one of ") + FormatWords();
                   // "pnm" follows the image: PGM for gray, PPM for colour.
                   options.formatNetpbm = format != FormatForWord(text, FileFormat::kPpm);
                   // For "pnm" the format is left empty and the flag alone carries the request,
                   // since gray or colour is known only once there is an image.
                   options.format = options.formatNetpbm ? std::nullopt : format;
                   return "";
                 });
  AddValueOption(app, "--quality", "Q",
                 "JPEG and WebP quality, 1 to 100 (default: JPEG 95, WebP lossless; with it, "
                 "WebP is lossy)",
                 [&options](const std::string& text) -> std::string {
                   int value = 0;
                   // The range is tested only after a successful parse. "95.5" fails as a number
                   // and 101 fails the range, both with the same message.
                   if (!ParseDecimalInt(text, value) || value < 1 || value > 100) {
                     return "is not a quality (a whole number from 1 to 100)";
                   }
                   options.quality = value;
                   return "";
                 });
  AddValueOption(app, "--frame-name", "PATTERN",
                 "with IN '-' and --out-dir, the frames' names: a printf pattern of one %d "
                 "(default frame%06d), the format's ending added unless it has one",
                 [&options](const std::string& text) -> std::string {
                   // The pattern is checked while parsing, so a bad one is a usage error before
                   // any frame is read.
                   const std::string wrong = FrameNameProblem(text);
                   if (!wrong.empty()) return wrong;
                   options.frameName = text;
                   return "";
                 });
  AddValueOption(app, "--out-dir", "DIR",
                 "take every FILE as an input and write DIR/NAME.EXT for each (NAME: FILE's "
                 "name without its extension; EXT: the output's format)",
                 [&options](const std::string& text) -> std::string {
                   if (text.empty()) return "is not a folder name";
                   options.outDir = text;
                   return "";
                 });
  app.add_flag("--skip-existing", options.skipExisting,
               "with --out-dir, leave frames whose output exists alone");
  app.add_flag("--no-orient", options.noOrient,
               "keep the raster as stored (default: turned as the file's Exif orientation "
               "says it is shown, as OpenCV's imread and ImageMagick's -auto-orient do)");
  app.add_flag("-q,--quiet", options.quiet,
               "no progress line (shown on a terminal for runs over about a second)");
  // Options meant for every command must be added above this return.
  if (!threads) return;
  AddValueOption(app, "--threads", "N", "use at most N threads (default 0: every core)",
                 [&options](const std::string& text) -> std::string {
                   int value = 0;
                   // Two tests give two messages. "abc" is no whole number and stops here;
                   // 99999999999 is one but does not fit an int, so it goes on to the range
                   // message below.
                   if (!ParseDecimalInt(text, value) && !IsDecimalWhole(text)) {
                     return "is not a decimal whole number";
                   }
                   // Negative counts are refused here too, while 0 passes and is stored as it is,
                   // meaning every core.
                   if (!ParseDecimalInt(text, value) || value < 0) {
                     return "is not a thread count (0 for every core, up to 2147483647)";
                   }
                   options.threads = value;
                   return "";
                 });
}

}  // namespace grayedge::cli
