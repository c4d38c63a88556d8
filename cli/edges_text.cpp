/*
 * Both functions flatten their input into named text fields, one from the options as requested and
 * the other from the levels a detection arrived at. Enums and flags become fixed words, so
 * changing a word or the order of the Add calls changes the recorded text.
 */
#include "cli/edges_text.h"

#include "cli/numbers.h"

namespace grayedge::cli {

namespace {

// kRelative leaves the switch for the final return, which also catches a value outside the
// enumerators.
const char* ModeWord(ThresholdMode mode) {
  switch (mode) {
    case ThresholdMode::kAbsolute:
      return "absolute";
    case ThresholdMode::kQuantile:
      return "quantile";
    case ThresholdMode::kOtsu:
      return "otsu";
    case ThresholdMode::kRelative:
      break;
  }
  return "relative";
}

}  // namespace

std::string EdgesSettings(const EdgesOptions& options) {
  SettingsText text("edges");
  // A maxMagnitude of zero or below is written as "none", and orient inverts its flag: noOrient
  // set gives "no".
  text.Add("sigma", FloatText(options.sigma))
      .Add("low", FloatText(options.low))
      .Add("high", FloatText(options.high))
      .Add("thresholds", ModeWord(options.thresholds))
      .Add("ratio", FloatText(options.ratio))
      .Add("border", options.border == BorderMode::kReflect     ? "reflect"
                     : options.border == BorderMode::kReplicate ? "replicate"
                                                                : "zero")
      .Add("mask", options.maskFile.empty() ? "none" : options.maskFile)
      .Add("searched", options.searched ? "yes" : "no")
      .Add("max-magnitude", options.maxMagnitude > 0 ? FloatText(options.maxMagnitude) : "none")
      .Add("steady", options.steady ? "yes" : "no")
      .Add("weights", WeightsText(options.weights))
      .Add("depth", options.common.scaleTo8 ? "8" : "file")
      .Add("orient", options.common.noOrient ? "no" : "yes");
  return text.text();
}

SettingsText ResolvedText(const CannyLevels& levels) {
  const auto magnitude = [&levels](float level) {
    // The product is formed in double and narrowed once: level 0.25 with normaliser 8 gives 2.
    return FloatText(static_cast<float>(static_cast<double>(level) * levels.normaliser));
  };
  SettingsText text("");
  text.Add("largest-magnitude", FloatText(levels.largestMagnitude))
      .Add("normaliser", FloatText(levels.normaliser))
      .Add("high-magnitude", magnitude(levels.high))
      .Add("low-magnitude", magnitude(levels.low));
  return text;
}

}  // namespace grayedge::cli
