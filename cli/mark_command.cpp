/*
 * Draws plus signs and square outlines on images for the mark command. DefineMark registers the
 * options and returns a runner; once parsing is over, that runner has MarkWork turn the filled-in
 * options into an ImageWork. The work carries two ways to draw: Draw changes an image held in
 * memory, and bands.run hands scaled markers to MarkFromRows for a row-by-row pass. Both skip a
 * marker that does not fit, with the same warning, and scale values through AtDepth, so a change
 * to one path usually needs its twin in the other. The callbacks refer to the options without
 * owning them.
 */
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command_table.h"
#include "cli/image_commands.h"
#include "cli/numbers.h"
#include "cli/provenance.h"
#include "cli/report.h"
#include "app/banded_files.h"
#include "image/marker.h"
#include "loader/netpbm_rows.h"

namespace grayedge::cli {

namespace {

// Gives the marker as it would be typed, such as "--plus 10,20", to open a warning.
std::string Describe(const Marker& m) {
  return std::string(m.plus ? "--plus " : "--square ") + std::to_string(m.x) + "," +
         std::to_string(m.y);
}

// Returns the first conflict between the options and the kind of image, or an empty string when
// there is none. Squares suit both kinds, so they are not looked at.
std::string CheckKind(const MarkOptions& options, const LoadedImage& image) {
  if (image.colour) {
    for (const Marker& m : options.markers) {
      if (m.plus) return "--plus: IN is a pixmap, which takes squares only";
    }
    if (options.value) return "--value: IN is a pixmap; its squares take --colour";
  } else if (options.colour) {
    // Refused even when no marker would use the colour, so that the option is not silently
    // ignored.
    return "--colour: IN is a graymap; its plus markers take --value";
  }
  return "";
}

// A value of 0..255 at a depth of maximum `maxVal`: v * maxVal / 255,
// rounded, so that 255 is the depth's white.
std::uint16_t AtDepth(int v, int maxVal) {
  // Adding 127, half of 255 rounded down, turns the truncating division into rounding. For v 128
  // and maxVal 1023: 130944 + 127 = 131071, and 131071 / 255 gives 514 (the exact quotient is
  // 513.5).
  return static_cast<std::uint16_t>((static_cast<long>(v) * maxVal + 127) / 255);
}

// Draws in the order given, so where two markers overlap the later one covers the earlier.
Status Draw(const MarkOptions& options, LoadedImage& image, const std::string& in) {
  const int width = ResultWidth(image);
  const int height = ResultHeight(image);
  const std::array<int, 3> rgb = options.colour.value_or(std::array<int, 3>{255, 0, 0});
  // At 16 bits, the values scaled to the file's depth.
  const int maxVal = image.colour ? image.rgb16.maxVal : image.gray16.maxVal;
  // Blue comes first here too, the same order as the 8-bit array below.
  const std::uint16_t colour16[3] = {AtDepth(rgb[2], maxVal), AtDepth(rgb[1], maxVal),
                                     AtDepth(rgb[0], maxVal)};
  const std::uint16_t value16 = AtDepth(options.value.value_or(255), maxVal);
  // A colour argument holds blue in byte 0, green in 1 and red in 2.
  const unsigned char colour[3] = {static_cast<unsigned char>(rgb[2]),
                                   static_cast<unsigned char>(rgb[1]),
                                   static_cast<unsigned char>(rgb[0])};
  const auto value = static_cast<unsigned char>(options.value.value_or(255));
  for (const Marker& m : options.markers) {
    // The fit is tested before any drawing call. The pixmap branches do not look at m.plus: a plus
    // sign reaching them would come out as a square, which is why CheckKind refuses that pairing.
    if (!MarkerFits(m.x, m.y, width, height)) {
      Warn(in, Describe(m) + ": the marker's 5x5 box leaves the " + std::to_string(width) + "x" +
                   std::to_string(height) + " image; skipped");
    } else if (image.deep && image.colour) {
      image.rgb16.DrawSquare(m.x, m.y, colour16);
    } else if (image.deep && m.plus) {
      image.gray16.DrawPlus(m.x, m.y, value16);
    } else if (image.deep) {
      // A graymap's square takes no value argument: --value applies to plus signs.
      image.gray16.DrawSquare(m.x, m.y);
    } else if (image.colour) {
      image.rgb.DrawSquare(m.x, m.y, colour);
    } else if (m.plus) {
      image.gray.DrawPlus(m.x, m.y, value);
    } else {
      image.gray.DrawSquare(m.x, m.y);
    }
  }
  // A skipped marker is a warning, not a failure, so the image still counts as done even if no
  // marker fitted.
  return OkStatus();
}

// An empty result means the values are in range. Otherwise the text completes a message that
// AddValueOption begins with the quoted argument.
std::string InByteRange(const std::vector<int>& values) {
  for (int v : values) {
    if (v < 0 || v > 255) return "has a value outside 0..255";
  }
  return "";
}

// The markers in order, and the values they are drawn in.
std::string MarkSettings(const MarkOptions& options) {
  SettingsText text("mark");
  for (const Marker& m : options.markers) {
    text.Add(m.plus ? "plus" : "square", std::to_string(m.x) + "," + std::to_string(m.y));
  }
  // Defaults are written out, so leaving --colour out and giving 255,0,0 produce the same text.
  const std::array<int, 3> rgb = options.colour.value_or(std::array<int, 3>{255, 0, 0});
  text.Add("value", std::to_string(options.value.value_or(255)))
      .Add("colour", std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                         std::to_string(rgb[2]))
      .Add("depth", options.common.scaleTo8 ? "8" : "file");
  return text.text();
}

}  // namespace

// The lambdas below capture options by reference, so the caller must keep it alive for as long as
// the returned work is used.
ImageWork MarkWork(const MarkOptions& options) {
  ImageWork work;
  work.command = "mark";
  work.load.keepDepth = !options.common.scaleTo8;
  work.settings = MarkSettings(options);
  work.check = [&options](const LoadedImage& image) { return CheckKind(options, image); };
  work.apply = [&options](LoadedImage& image, const std::string& in, const RowProgress&) {
    return Draw(options, image, in);
  };
  // In memory: the frame at its depth, every stored channel.
  work.bands.memory = [](const ImageInfo& info, const LoadOptions& load) {
    // Estimated bytes: a 1920x1080 pixmap at 16 bits is 1920 * 1080 * 3 * 2 = 12441600. The cast
    // to double comes first so that the product cannot overflow an int. Four channels count as
    // three, two as one.
    const bool deep = load.keepDepth && info.bitDepth > 8;
    return static_cast<double>(info.width) * info.height * (info.channels >= 3 ? 3 : 1) *
           (deep ? 2.0 : 1.0);
  };
  work.bands.keepColour = true;
  work.bands.run = [&options](BandRows& rows, RowOutput& out, long long budget,
                              const RowProgress&, const std::string& in,
                              const std::vector<ImageText>& text) {
    const bool colour = rows.info().channels >= 3;
    // With a maximum of 255, AtDepth returns its input unchanged, so rows of 8 bits need no
    // separate case.
    const int maxVal = rows.deep() ? rows.info().maxVal : 255;
    const std::array<int, 3> rgb = options.colour.value_or(std::array<int, 3>{255, 0, 0});
    std::vector<BandMarker> markers;
    for (const Marker& m : options.markers) {
      if (!MarkerFits(m.x, m.y, rows.width(), rows.height())) {
        Warn(in, Describe(m) + ": the marker's 5x5 box leaves the " + std::to_string(rows.width()) +
                     "x" + std::to_string(rows.height()) + " image; skipped");
        continue;
      }
      BandMarker b;
      b.x = m.x;
      b.y = m.y;
      // On colour rows the plus flag is cleared, so the marker is passed on as a square.
      b.plus = m.plus && !colour;
      // Squares on a graymap are white; plus signs take --value.
      b.value = AtDepth(m.plus ? options.value.value_or(255) : 255, maxVal);
      // Red stays first here, unlike the arrays in Draw, which start with blue.
      for (int c = 0; c < 3; ++c) b.rgb[c] = AtDepth(rgb[static_cast<std::size_t>(c)], maxVal);
      markers.push_back(b);
    }
    // The cast is unchecked: this callback must be given rows that really are NetpbmRows.
    return MarkFromRows(static_cast<NetpbmRows&>(rows), markers, out, budget, text);
  };
  return work;
}

// The option callbacks write through references into the shared options, and the returned runner
// holds a share of them, so they outlive this function.
Runner DefineMark(CLI::App& app) {
  auto options = std::make_shared<MarkOptions>();
  AddCommonOptions(app, options->common, true);
  AddDepthOption(app, options->common);
  AddMemoryOption(app, options->common);
  // This replaces the footer that AddCommonOptions has set, so it must come after that call and
  // append kFramesFooter itself.
  app.footer(
      "Markers are drawn in the order given, centred on column X, row Y; one whose\n"
      "5x5 box leaves the image is skipped with a warning. A graymap takes squares\n"
      "(255) and plus signs (--value); a pixmap takes squares in --colour only.\n"
      "A file deeper than 8 bits stays at its depth, the values scaled to it (255\n"
      "is its maximum value), unless --depth 8.\n\n" +
      std::string(kFramesFooter));
  // Both options append to one list and are repeatable, which makes AddValueOption run them as
  // they are met: "--square 5,5 --plus 9,9 --square 20,20" keeps that order.
  for (const bool plus : {false, true}) {
    AddValueOption(
        app, plus ? "--plus" : "--square", "X,Y",
        plus ? "a plus sign centred on column X, row Y (graymaps)"
             : "a square outline centred on column X, row Y",
        [plus, &markers = options->markers](const std::string& text) -> std::string {
          std::vector<int> xy;
          // Negative numbers pass here; whether a marker fits is decided later, when the image's
          // size is known.
          if (!ParseIntList(text, 2, xy)) return "is not two decimal whole numbers X,Y";
          markers.push_back({plus, xy[0], xy[1]});
          return "";
        },
        true);
  }
  AddValueOption(app, "--value", "V", "the plus signs' gray value, 0..255 (default 255)",
                 [&value = options->value](const std::string& text) -> std::string {
                   std::vector<int> v;
                   if (!ParseIntList(text, 1, v)) return "is not a decimal whole number";
                   const std::string wrong = InByteRange(v);
                   // The option is stored only when in range, and stays unset when not given,
                   // which lets CheckKind tell an explicit 255 from the default.
                   if (wrong.empty()) value = v[0];
                   return wrong;
                 });
  AddValueOption(app, "--colour", "R,G,B", "the squares' colour on a pixmap (default 255,0,0)",
                 [&colour = options->colour](const std::string& text) -> std::string {
                   std::vector<int> v;
                   if (!ParseIntList(text, 3, v)) return "is not three decimal whole numbers R,G,B";
                   const std::string wrong = InByteRange(v);
                   if (wrong.empty()) colour = std::array<int, 3>{v[0], v[1], v[2]};
                   return wrong;
                 });
  // MarkWork must run inside the runner, not before: the settings text and depth choice are
  // computed from the options at that moment, and they are filled in only by parsing.
  return [options] { return RunImageCommand(MarkWork(*options), options->common); };
}

}  // namespace grayedge::cli
