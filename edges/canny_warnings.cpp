// The warnings of settings that run but are likely not what the caller
// meant: they name each setting as the caller's interface does.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edges/kernel.h"
#include "grayedge/canny_options.h"

namespace grayedge {

namespace {

// The shortest decimal that reads back as the same float: 0.2, not
// 0.200000003; 30, not 3e+01 (whole numbers below 1e16 in full).
std::string Number(float value) {
  char text[48];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  const char* e = std::strchr(text, 'e');
  if (e && std::atoi(e + 1) > 0 && std::fabs(value) < 1e16f) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
  }
  return text;
}

}  // namespace

std::vector<std::string> CannyWarnings(const CannyOptions& o) {
  return CannyWarnings(o, [](CannySetting setting, const std::string& value) {
    const char* names[] = {"high", "low", "sigma", "maxMagnitude", "ratio"};
    return std::string(names[static_cast<int>(setting)]) + " (" + value + ")";
  });
}

namespace {

void WarnOfSigma(const CannyOptions& o, const CannySettingName& name,
                 std::vector<std::string>& warnings) {
  const float s2 = SquaredSigma(o.sigma);
  if (HalfWidth(o.searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2) == 0) {
    warnings.push_back(name(CannySetting::kSigma, Number(o.sigma)) +
                       " gives a kernel of a single element: every response is 0 and no edge "
                       "is found");
  }
}

}  // namespace

std::vector<std::string> CannyWarnings(const CannyOptions& o, const CannySettingName& name) {
  std::vector<std::string> warnings;
  if (o.thresholds == ThresholdMode::kOtsu) {
    if (!(o.ratio >= 0 && o.ratio <= 1)) {
      warnings.push_back(name(CannySetting::kRatio, Number(o.ratio)) +
                         " lies outside 0 .. 1: low is ratio x high, and below high only for a "
                         "ratio below 1");
    }
    WarnOfSigma(o, name, warnings);
    return warnings;
  }
  const std::string high = name(CannySetting::kHigh, Number(o.high));
  const std::string low = name(CannySetting::kLow, Number(o.low));
  if (o.low > o.high) {
    warnings.push_back(low + " is above " + high +
                       ": both are used as given (not swapped), so hysteresis adds nothing "
                       "and the edges are the pixels above the high threshold alone");
  }
  // In relative mode without a normaliser of the caller's, and in quantile
  // mode, nothing lies above 1 or above the largest magnitude. A normaliser
  // of the caller's may be below a frame's largest: values above 1 can work.
  const bool capped = o.thresholds == ThresholdMode::kQuantile ||
                      (o.thresholds == ThresholdMode::kRelative && o.maxMagnitude == 0);
  if (capped && o.high >= 1) {
    warnings.push_back(high + " finds no edge: " +
                       (o.thresholds == ThresholdMode::kQuantile
                            ? "no magnitude is above the largest"
                            : "no magnitude divided by the largest is above 1"));
  }
  const bool fractions = o.thresholds != ThresholdMode::kAbsolute;
  const char* unit = o.thresholds == ThresholdMode::kQuantile
                         ? "fractions of the pixels"
                         : "fractions of the largest magnitude";
  for (const bool isHigh : {true, false}) {
    const float value = isHigh ? o.high : o.low;
    const std::string& name = isHigh ? high : low;
    if (value < 0 && o.thresholds != ThresholdMode::kQuantile) {
      warnings.push_back(name + " is negative: every pixel inside the frame passes it");
    } else if (fractions && (value < 0 || (value > 1 && capped)) && !(isHigh && value >= 1)) {
      warnings.push_back(name + " lies outside 0 .. 1, and these thresholds are " + unit);
    }
  }
  if (o.thresholds != ThresholdMode::kRelative && o.maxMagnitude > 0) {
    warnings.push_back(name(CannySetting::kMaxMagnitude, Number(o.maxMagnitude)) +
                       " changes no edge with " +
                       (o.thresholds == ThresholdMode::kAbsolute ? "absolute" : "quantile") +
                       " thresholds (it scales only the magnitude plane)");
  }
  WarnOfSigma(o, name, warnings);
  return warnings;
}

}  // namespace grayedge
