#pragma once

#include <cstdint>
#include <vector>

namespace grayedge {

// Samples of maximum value m (1..65535) to 8 bits:
// v -> floor((v*255 + floor(m/2)) / m), through a table of m + 1 entries.
class DepthScale {
 public:
  explicit DepthScale(int maxVal) : maxVal_(maxVal), table_(static_cast<std::size_t>(maxVal) + 1) {
    const std::uint64_t m = static_cast<std::uint64_t>(maxVal);
    for (std::uint64_t v = 0; v <= m; ++v) {
      table_[v] = static_cast<std::uint8_t>((v * 255 + m / 2) / m);
    }
  }
  int maxVal() const { return maxVal_; }
  bool Valid(unsigned v) const { return v <= static_cast<unsigned>(maxVal_); }
  // `v` must be Valid.
  std::uint8_t operator()(unsigned v) const { return table_[v]; }

 private:
  int maxVal_;
  std::vector<std::uint8_t> table_;
};

// Samples kept as they are, for the 16-bit rasters: DepthScale's
// interface without the scaling.
class KeepDepth {
 public:
  explicit KeepDepth(int maxVal) : maxVal_(static_cast<unsigned>(maxVal)) {}
  bool Valid(unsigned v) const { return v <= maxVal_; }
  std::uint16_t operator()(unsigned v) const { return static_cast<std::uint16_t>(v); }

 private:
  unsigned maxVal_;
};

}  // namespace grayedge
