#include "edges/chain_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "edges/kernel.h"

namespace grayedge {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// atan(z) for 0 <= z <= 1: three halvings, atan(z) = 2 atan(z / (1 +
// sqrt(1 + z^2))), bring z below tan(pi/32) (0.0985), where nine terms of
// the series reach double precision.
double SmallAtan(double z) {
  for (int i = 0; i < 3; ++i) z = z / (1.0 + std::sqrt(1.0 + z * z));
  const double z2 = z * z;
  double sum = 1.0 / 19.0;
  for (int k = 8; k >= 0; --k) {
    sum = 1.0 / (2 * k + 1) - z2 * sum;
  }
  return 8.0 * (z * sum);
}

constexpr std::size_t kAhead = 48;

// Neighbour B of each direction class (A is its opposite): below,
// lower left, right, lower right.
constexpr int kRowB[5] = {0, 1, 1, 0, 1};
constexpr int kColumnB[5] = {0, 0, -1, 1, 1};

}  // namespace

double PortableAtan2(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  if (ay == 0 && ax == 0) return 0.0;
  double t = ay <= ax ? SmallAtan(ay / ax) : kHalfPi - SmallAtan(ax / ay);
  if (x < 0) t = kPi - t;
  return y < 0 ? -t : t;
}

PixelResponses::PixelResponses(float sigma, bool searched, int height, int width)
    : height_(height), width_(width) {
  const float s2 = SquaredSigma(sigma);
  const int half = HalfWidth(searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2);
  // Offsets beyond the image meet no sample: the detector clips them too.
  const int rows = std::min(half, height - 1), columns = std::min(half, width - 1);
  for (int dy = -rows; dy <= rows; ++dy) {
    for (int dx = -columns; dx <= columns; ++dx) {
      const KernelWeights w = WeightsAt(dy, dx, s2);
      if (w.x != 0.0f || w.y != 0.0f) {
        terms_.push_back({dy, dx, w.x, w.y});
        reach_ = std::max({reach_, std::abs(dy), std::abs(dx)});
      }
    }
  }
}

template <typename Sample>
void PixelResponses::At(const Sample* const* rows, int row, int column, float& gx,
                        float& gy) const {
  float x = 0.0f, y = 0.0f;
  for (const Term& t : terms_) {
    const int r = row + t.dy, c = column + t.dx;
    const double s = r >= 0 && r < height_ && c >= 0 && c < width_ ? rows[r][c] : 0.0;
    if (t.wx != 0.0f) x = static_cast<float>(s * t.wx + x);
    if (t.wy != 0.0f) y = static_cast<float>(s * t.wy + y);
  }
  gx = x;
  gy = y;
}

template <typename Sample>
void PixelResponses::Angles(const Sample* const* rows, ChainPoint* points,
                            std::size_t count) const {
  const auto inside = [&](const ChainPoint& p) {
    return p.row >= reach_ && p.row < height_ - reach_ && p.column >= reach_ &&
           p.column < width_ - reach_;
  };
  // kernelX weighs by -dx: the intensity's x derivative is -gx.
  const auto angle = [](float gx, float gy) { return PortableAtan2(gy, -static_cast<double>(gx)); };
  constexpr std::size_t kLanes = 8;
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    ChainPoint* p = points + i;
    bool all = true;
    for (std::size_t j = 0; j < kLanes; ++j) all = all && inside(p[j]);
    if (!all) {
      for (std::size_t j = 0; j < kLanes; ++j) {
        float gx, gy;
        At(rows, p[j].row, p[j].column, gx, gy);
        p[j].angle = angle(gx, gy);
      }
      continue;
    }
    // A weight of 0 adds a zero, which leaves a sum that starts at +0 as
    // it is (no sum becomes -0): every term goes to both sums, with no
    // branch.
    float x[kLanes] = {}, y[kLanes] = {};
    for (const Term& t : terms_) {
      for (std::size_t j = 0; j < kLanes; ++j) {
        const double s = rows[p[j].row + t.dy][p[j].column + t.dx];
        x[j] = static_cast<float>(s * t.wx + x[j]);
        y[j] = static_cast<float>(s * t.wy + y[j]);
      }
    }
    for (std::size_t j = 0; j < kLanes; ++j) p[j].angle = angle(x[j], y[j]);
  }
  for (; i < count; ++i) {
    float gx, gy;
    At(rows, points[i].row, points[i].column, gx, gy);
    points[i].angle = angle(gx, gy);
  }
}

template <typename Sample>
void MakePoints(const PointPlanes& planes, const std::uint32_t* pixels, std::size_t count,
                const Sample* const* rows, const PixelResponses* responses, ChainPoint* out) {
  const std::size_t width = static_cast<std::size_t>(planes.width);
  // Rows by a multiplication, corrected where it rounds across a row.
  const double perRow = 1.0 / static_cast<double>(width);
  for (std::size_t i = 0; i < count; ++i) {
    // The planes are far out of cache by now, and a chain wanders: ask for
    // the rows of a point some way ahead.
    if (i + kAhead < count) {
      const std::size_t ahead = pixels[i + kAhead];
      __builtin_prefetch(planes.magnitude + ahead - width);
      __builtin_prefetch(planes.magnitude + ahead);
      __builtin_prefetch(planes.magnitude + ahead + width);
      __builtin_prefetch(planes.direction + ahead);
    }
    const std::size_t p = pixels[i];
    ChainPoint& point = out[i];
    std::size_t row = static_cast<std::size_t>(static_cast<double>(p) * perRow);
    if (row * width > p) --row;
    if ((row + 1) * width <= p) ++row;
    point.row = static_cast<int>(row);
    point.column = static_cast<int>(p - row * width);
    const float m = planes.magnitude[p];
    point.magnitude = m;
    const int c = std::clamp<int>(planes.direction[p], 1, 4);
    const std::ptrdiff_t toB = static_cast<std::ptrdiff_t>(kRowB[c]) * planes.width + kColumnB[c];
    const double a = planes.magnitude[static_cast<std::ptrdiff_t>(p) - toB];
    const double b = planes.magnitude[static_cast<std::ptrdiff_t>(p) + toB];
    // The parabola through (-1, a), (0, m), (1, b) peaks at u; a pixel kept
    // by suppression is above A and not below B, so d < 0 unless the
    // thresholds kept every pixel.
    const double d = (a - 2.0 * m) + b;
    double u = d < 0 ? (a - b) / (2.0 * d) : 0.0;
    u = std::clamp(u, -0.5, 0.5);
    point.x = point.column + u * kColumnB[c];
    point.y = point.row + u * kRowB[c];
    point.angle = 0.0;
  }
  if (rows) responses->Angles(rows, out, count);
}

template void PixelResponses::At(const std::uint8_t* const*, int, int, float&, float&) const;
template void PixelResponses::At(const std::uint16_t* const*, int, int, float&, float&) const;
template void PixelResponses::Angles(const std::uint8_t* const*, ChainPoint*, std::size_t) const;
template void PixelResponses::Angles(const std::uint16_t* const*, ChainPoint*, std::size_t) const;
template void MakePoints(const PointPlanes&, const std::uint32_t*, std::size_t,
                         const std::uint8_t* const*, const PixelResponses*, ChainPoint*);
template void MakePoints(const PointPlanes&, const std::uint32_t*, std::size_t,
                         const std::uint16_t* const*, const PixelResponses*, ChainPoint*);

}  // namespace grayedge
