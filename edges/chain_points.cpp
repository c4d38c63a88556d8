#include "edges/chain_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "edges/approximate.h"
#include "edges/kernel.h"
#include "edges/reference_pixels.h"
#include "edges/row_kernels.h"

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

// Neighbour B of each direction class (A is its opposite): below,
// lower left, right, lower right.
constexpr int kRowB[5] = {0, 1, 1, 0, 1};
constexpr int kColumnB[5] = {0, 0, -1, 1, 1};

// Pixel (column, row)'s point, from the values a, m and b of its class c's
// neighbour A, itself and neighbour B as suppression compared them.
inline void Place(double a, float m, double b, int c, ChainPoint& point) {
  point.magnitude = m;
  // The parabola through (-1, a), (0, m), (1, b) peaks at u; a pixel kept
  // by suppression is above A and not below B, so d < 0 unless the
  // thresholds kept every pixel.
  const double d = (a - 2.0 * m) + b;
  double u = d < 0 ? (a - b) / (2.0 * d) : 0.0;
  u = std::clamp(u, -0.5, 0.5);
  point.x = point.column + u * kColumnB[c];
  point.y = point.row + u * kRowB[c];
}

// The row of pixel index p: a multiplication, corrected where it rounds
// across a row.
inline std::size_t RowOf(std::size_t p, std::size_t width, double perRow) {
  std::size_t row = static_cast<std::size_t>(static_cast<double>(p) * perRow);
  if (row * width > p) --row;
  if ((row + 1) * width <= p) ++row;
  return row;
}

constexpr std::size_t kAhead = 48;

constexpr double kKeptBandBytes = 16.0 * (1 << 20);

// A thread's band of samples and batches of pixels, kept from call to call.
// One row's responses, direction classes and magnitudes.
struct PointRow {
  std::vector<float> gx, gy, magnitude;
  std::vector<std::uint8_t> classes;
  void Fit(std::size_t count) {
    if (classes.size() == count) return;
    gx.resize(count);
    gy.resize(count);
    magnitude.resize(count);
    classes.resize(count);
  }
};

// A thread's band of samples, its rows of values (three, in turn) and the
// blocks of each row that hold pixels whose values are needed.
struct PointScratch {
  PaddedBand band;
  BandShape shape;
  PointRow rows[3];
  std::vector<std::uint8_t> need;
  std::vector<float> angleX, angleY;  // the points' responses, for their angles
  std::vector<double> angles;
};

PointScratch& LocalPointScratch() {
  thread_local PointScratch scratch;
  return scratch;
}

bool SameShape(const BandShape& a, const BandShape& b) {
  return a.width == b.width && a.bandRows == b.bandRows && a.padRows == b.padRows &&
         a.padCols == b.padCols && a.stride == b.stride && a.border == b.border;
}

// The kernel's reach: with zero borders clipped to the image (offsets
// beyond it meet no sample), else whole, over padding that holds what the
// border mode reads there (as the detector's own bands).
int Reach(int halfWidth, int size, BorderMode border) {
  return border == BorderMode::kZero ? std::min(halfWidth, size - 1) : halfWidth;
}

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
      if (w.x != 0.0f || w.y != 0.0f) terms_.push_back({dy, dx, w.x, w.y});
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

PointMaker::PointMaker(const CannyOptions& options, float normaliser, int height, int width,
                       int maxSample, int bandRows, bool angles)
    : height_(height),
      width_(width),
      slopes_(ComputeSlopeBounds()),
      normaliser_(normaliser),
      angles_(angles) {
  const float s2 = SquaredSigma(options.sigma);
  const int half =
      HalfWidth(options.searched ? KernelSizing::kSearched : KernelSizing::kThreshold, s2);
  const int rowReach = Reach(half, height, options.border);
  const int columnReach = Reach(half, width, options.border);
  // One row more than the kernel's reach: the neighbours above the band's
  // first row and below its last.
  shape_ = BandShape(width, bandRows, rowReach + 1, columnReach, BestRowKernels().strip(),
                     options.border);
  kernel_ = MakeBandKernel(shape_, s2, rowReach, columnReach, maxSample);
  floatSteps_ = kernel_.FloatSteps(BestRowKernels());
}

template <typename Sample>
void PointMaker::Make(const Sample* const* rows, int first, const std::uint32_t* pixels,
                      std::size_t count, std::uint32_t firstRank, ChainPoint* out,
                      std::uint32_t* rank) const {
  if (count == 0) return;
  PointScratch& x = LocalPointScratch();
  if (!x.band.Allocated() || !SameShape(x.shape, shape_)) {
    x.shape = shape_;
    if (!x.band.Allocate(shape_)) throw std::bad_alloc();
  }
  x.band.Load(rows, height_, width_, first);
  const std::size_t width = static_cast<std::size_t>(width_);
  const std::size_t strip = BestRowKernels().strip(), blocks = shape_.paddedWidth / strip;
  // Rows first - 1 .. first + bandRows: the band's and their neighbours.
  const int bandRows = shape_.bandRows;
  x.need.assign(static_cast<std::size_t>(bandRows + 2) * blocks, 0);
  const double perRow = 1.0 / static_cast<double>(width);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = pixels[i];
    const std::size_t row = RowOf(p, width, perRow);
    ChainPoint& point = out[i];
    point.row = static_cast<int>(row);
    point.column = static_cast<int>(p - row * width);
    rank[p] = firstRank + static_cast<std::uint32_t>(i);
    // The blocks of the pixel's eight neighbours (an edge pixel is never
    // on the frame), which hold both of its class's.
    const std::size_t left = static_cast<std::size_t>(point.column - 1) / strip;
    const std::size_t right = static_cast<std::size_t>(point.column + 1) / strip;
    std::uint8_t* need = x.need.data() + static_cast<std::size_t>(point.row - first) * blocks;
    for (int r = 0; r < 3; ++r, need += blocks) need[left] = need[right] = 1;
  }
  for (PointRow& row : x.rows) row.Fit(shape_.paddedWidth);
  if (angles_) {
    x.angleX.resize(count);
    x.angleY.resize(count);
  }
  const RowKernels& kernels = BestRowKernels();
  // The values suppression compared: divided as the thresholds divide.
  const Scaling scaling = normaliser_ == 0.0f   ? Scaling::kZero
                          : normaliser_ == 1.0f ? Scaling::kNone
                                                : Scaling::kDivide;
  const auto slot = [&](int y) -> PointRow& { return x.rows[static_cast<unsigned>(y + 3) % 3]; };
  std::size_t i = 0;
  for (int y = first - 1; y <= first + bandRows; ++y) {
    // Row y's responses, classes and magnitudes where they are needed, as
    // the detector's row loops form them: the same bits.
    const std::uint8_t* need = x.need.data() + static_cast<std::size_t>(y - first + 1) * blocks;
    PointRow& made = slot(y);
    for (std::size_t j = 0; j < blocks;) {
      if (!need[j]) {
        ++j;
        continue;
      }
      std::size_t end = j;
      while (end < blocks && need[end]) ++end;
      const std::size_t x0 = j * strip, n = (end - j) * strip;
      kernels.correlate(x.band.At(y, 0) + x0, kernel_.terms.data(), kernel_.terms.size(),
                        floatSteps_, n, made.gx.data() + x0, made.gy.data() + x0);
      kernels.classify(made.gx.data() + x0, made.gy.data() + x0, n, n, slopes_, false,
                       made.magnitude.data() + x0, made.classes.data() + x0);
      j = end;
    }
    // Then the points of row y - 1, whose neighbours' rows are made.
    const int row = y - 1;
    const PointRow& here = slot(row);
    for (; i < count && out[i].row == row; ++i) {
      ChainPoint& point = out[i];
      const int column = point.column;
      const int c = std::clamp<int>(here.classes[static_cast<std::size_t>(column)], 1, 4);
      const float* magnitudeA = slot(row - kRowB[c]).magnitude.data();
      const float* magnitudeB = slot(row + kRowB[c]).magnitude.data();
      const double a = Scaled(magnitudeA[column - kColumnB[c]], scaling, normaliser_);
      const double b = Scaled(magnitudeB[column + kColumnB[c]], scaling, normaliser_);
      Place(a, Scaled(here.magnitude[static_cast<std::size_t>(column)], scaling, normaliser_), b,
            c, point);
      point.angle = 0.0;
      if (angles_) {
        x.angleX[i] = here.gx[static_cast<std::size_t>(column)];
        x.angleY[i] = here.gy[static_cast<std::size_t>(column)];
      }
    }
  }
  // A band of very wide rows, or of a wide kernel's many rows, is not kept
  // for the next call.
  const double bandBytes = (bandRows + 2.0 * shape_.padRows) * static_cast<double>(shape_.stride) *
                           sizeof(float);
  if (bandBytes > kKeptBandBytes) x.band = PaddedBand();
  if (!angles_) return;
  x.angles.resize(count);
  BestAngleKernels().angles(x.angleX.data(), x.angleY.data(), count, x.angles.data());
  for (std::size_t k = 0; k < count; ++k) out[k].angle = x.angles[k];
}

void MakePoints(const PointPlanes& planes, const std::uint32_t* pixels, std::size_t count,
                ChainPoint* out) {
  const std::size_t width = static_cast<std::size_t>(planes.width);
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
    const std::size_t row = RowOf(p, width, perRow);
    point.row = static_cast<int>(row);
    point.column = static_cast<int>(p - row * width);
    const int c = std::clamp<int>(planes.direction[p], 1, 4);
    const std::ptrdiff_t toB = static_cast<std::ptrdiff_t>(kRowB[c]) * planes.width + kColumnB[c];
    Place(planes.magnitude[static_cast<std::ptrdiff_t>(p) - toB], planes.magnitude[p],
          planes.magnitude[static_cast<std::ptrdiff_t>(p) + toB], c, point);
    point.angle = 0.0;
  }
}

template void PixelResponses::At(const std::uint8_t* const*, int, int, float&, float&) const;
template void PixelResponses::At(const std::uint16_t* const*, int, int, float&, float&) const;
template void PointMaker::Make(const std::uint8_t* const*, int, const std::uint32_t*, std::size_t,
                               std::uint32_t, ChainPoint*, std::uint32_t*) const;
template void PointMaker::Make(const std::uint16_t* const*, int, const std::uint32_t*,
                               std::size_t, std::uint32_t, ChainPoint*, std::uint32_t*) const;

}  // namespace grayedge
