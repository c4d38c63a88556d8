#include "edges/correlation.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace grayedge {

bool PaddedBand::Allocate(int width, int padRows, int padCols) {
  paddedWidth_ = (width + kStrip - 1) / kStrip * kStrip;
  stride_ = static_cast<std::size_t>(paddedWidth_) + 2 * static_cast<std::size_t>(padCols);
  const std::size_t bandRows = kBandRows + 2 * static_cast<std::size_t>(padRows);
  values_.reset(new (std::nothrow) float[bandRows * stride_]());
  padRows_ = padRows;
  padCols_ = padCols;
  return values_ != nullptr;
}

void PaddedBand::Load(unsigned char* const* rows, int height, int width, int first) {
  first_ = first;
  for (int r = 0; r < kBandRows + 2 * padRows_; ++r) {
    const int y = first - padRows_ + r;
    float* out = values_.get() + static_cast<std::size_t>(r) * stride_ + padCols_;
    if (y < 0 || y >= height) {
      std::fill(out, out + width, 0.0f);
    } else {
      for (int x = 0; x < width; ++x) out[x] = rows[y][x];
    }
  }
}

namespace {

// Each step of a response is float(double(acc) + v * w): the product is
// exact in double, the sum rounded to double, then to float. When the exact
// sum acc + v * w is itself a double, the first rounding does nothing, and a
// single-precision fused multiply-add, which rounds the exact sum once to
// float, gives the same float. That holds for every step when:
//  - every weight is a multiple of 2^L, with L the exponent of the smallest
//    weight's last significant bit, so every product is, and every partial
//    sum too (rounding to float keeps a multiple of 2^L a multiple of 2^L);
//  - every partial sum is below 2^(L + 53) in magnitude; they are at most
//    255 * sum |w|, grown by at most one part in 2^20 by the roundings.
// A multiple of 2^L below 2^(L + 53) has at most 53 significant bits.
// This holds for the usual sigmas (up to about 5); wider kernels take the
// double-precision steps.
bool SumsFitInDouble(const std::vector<float>& weights) {
  if (weights.empty()) return true;
  double total = 0.0, smallest = INFINITY;
  for (float w : weights) {
    total += std::fabs(w);
    smallest = std::min(smallest, std::fabs(static_cast<double>(w)));
  }
  int exponent = 0;
  std::frexp(smallest, &exponent);  // smallest = m * 2^exponent, 0.5 <= m < 1
  const int lastBit = exponent - 1 - 23;
  const double bound = 255.0 * total * (1.0 + 0x1p-20) * (1.0 + 0x1p-40);
  return bound < std::ldexp(1.0, lastBit + 53);
}

}  // namespace

BandKernel MakeBandKernel(const PaddedBand& band, float s2, int rowReach, int columnReach) {
  BandKernel kernel;
  std::vector<float> weightsX, weightsY;
  for (int dy = -rowReach; dy <= rowReach; ++dy) {
    for (int dx = -columnReach; dx <= columnReach; ++dx) {
      const KernelWeights w = WeightsAt(dy, dx, s2);
      if (w.x == 0.0f && w.y == 0.0f) continue;
      BandTerm t{};
      t.offset = band.Offset(dy, dx);
      t.weightX = w.x;
      t.weightY = w.y;
      t.uses = w.y == 0.0f ? BandTerm::kOnlyX : w.x == 0.0f ? BandTerm::kOnlyY : BandTerm::kBoth;
      std::fill(std::begin(t.doubleX), std::end(t.doubleX), w.x);
      std::fill(std::begin(t.doubleY), std::end(t.doubleY), w.y);
      std::fill(std::begin(t.floatX), std::end(t.floatX), w.x);
      std::fill(std::begin(t.floatY), std::end(t.floatY), w.y);
      if (w.x != 0.0f) weightsX.push_back(w.x);
      if (w.y != 0.0f) weightsY.push_back(w.y);
      kernel.terms.push_back(t);
    }
  }
  kernel.floatExact = SumsFitInDouble(weightsX) && SumsFitInDouble(weightsY);
  return kernel;
}

namespace {

// Term after term over the whole row: each pixel still sees its terms in
// order, and the inner loop runs across pixels. Always the double steps.
void CorrelateRowPortable(const float* row, const std::vector<BandTerm>& terms, int count,
                          float* gx, float* gy) {
  std::fill(gx, gx + count, 0.0f);
  std::fill(gy, gy + count, 0.0f);
  for (const BandTerm& t : terms) {
    const float* source = row + t.offset;
    const double wx = t.weightX, wy = t.weightY;
    if (t.uses != BandTerm::kOnlyY) {
      for (int x = 0; x < count; ++x) gx[x] = static_cast<float>(source[x] * wx + gx[x]);
    }
    if (t.uses != BandTerm::kOnlyX) {
      for (int x = 0; x < count; ++x) gy[x] = static_cast<float>(source[x] * wy + gy[x]);
    }
  }
}

// The vector paths keep a strip of both responses in registers across all
// terms, and take the broadcast weights from memory to leave the registers
// to the sums. `Step` is one update of one register of sums; `Load` brings
// one register of samples.

// Double steps: the fused multiply-add rounds exactly as the exact product
// and the sum would; the conversions then round the sum to float.
struct Avx2Double {
  static constexpr int kLanes = 4, kRegisters = 6;
  using Vec = __m256d;
  __attribute__((target("avx2,fma"))) static Vec Zero() { return _mm256_setzero_pd(); }
  __attribute__((target("avx2,fma"))) static Vec Load(const float* p) {
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
  }
  __attribute__((target("avx2,fma"))) static Vec Weight(const BandTerm& t, bool x) {
    return _mm256_load_pd(x ? t.doubleX : t.doubleY);
  }
  __attribute__((target("avx2,fma"))) static Vec Step(Vec sum, Vec v, Vec w) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_fmadd_pd(v, w, sum)));
  }
  __attribute__((target("avx2,fma"))) static void Store(float* out, Vec sum) {
    _mm_storeu_ps(out, _mm256_cvtpd_ps(sum));
  }
};

// Single-precision fused steps, where SumsFitInDouble shows them exact.
struct Avx2Float {
  static constexpr int kLanes = 8, kRegisters = 6;
  using Vec = __m256;
  __attribute__((target("avx2,fma"))) static Vec Zero() { return _mm256_setzero_ps(); }
  __attribute__((target("avx2,fma"))) static Vec Load(const float* p) { return _mm256_loadu_ps(p); }
  __attribute__((target("avx2,fma"))) static Vec Weight(const BandTerm& t, bool x) {
    return _mm256_load_ps(x ? t.floatX : t.floatY);
  }
  __attribute__((target("avx2,fma"))) static Vec Step(Vec sum, Vec v, Vec w) {
    return _mm256_fmadd_ps(v, w, sum);
  }
  __attribute__((target("avx2,fma"))) static void Store(float* out, Vec sum) {
    _mm256_storeu_ps(out, sum);
  }
};

// GCC 12's AVX-512 conversion intrinsics trip a false uninitialised warning.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Avx512Double {
  static constexpr int kLanes = 8, kRegisters = 6;
  using Vec = __m512d;
  __attribute__((target("avx512f"))) static Vec Zero() { return _mm512_setzero_pd(); }
  __attribute__((target("avx512f"))) static Vec Load(const float* p) {
    return _mm512_cvtps_pd(_mm256_loadu_ps(p));
  }
  __attribute__((target("avx512f"))) static Vec Weight(const BandTerm& t, bool x) {
    return _mm512_set1_pd(x ? t.weightX : t.weightY);
  }
  __attribute__((target("avx512f"))) static Vec Step(Vec sum, Vec v, Vec w) {
    return _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_fmadd_pd(v, w, sum)));
  }
  __attribute__((target("avx512f"))) static void Store(float* out, Vec sum) {
    _mm256_storeu_ps(out, _mm512_cvtpd_ps(sum));
  }
};

struct Avx512Float {
  static constexpr int kLanes = 16, kRegisters = 6;
  using Vec = __m512;
  __attribute__((target("avx512f"))) static Vec Zero() { return _mm512_setzero_ps(); }
  __attribute__((target("avx512f"))) static Vec Load(const float* p) { return _mm512_loadu_ps(p); }
  __attribute__((target("avx512f"))) static Vec Weight(const BandTerm& t, bool x) {
    return _mm512_set1_ps(x ? t.weightX : t.weightY);
  }
  __attribute__((target("avx512f"))) static Vec Step(Vec sum, Vec v, Vec w) {
    return _mm512_fmadd_ps(v, w, sum);
  }
  __attribute__((target("avx512f"))) static void Store(float* out, Vec sum) {
    _mm512_storeu_ps(out, sum);
  }
};

// The strip loop, compiled once per instruction set (a function's target
// cannot depend on a template argument). Each term's two weights are loaded
// once into registers; six registers of each response leave room for them.
// clang-format off
#define GRAYEDGE_CORRELATE_STRIPS(NAME, TARGET)                                     \
  template <typename Simd>                                                         \
  __attribute__((target(TARGET))) void NAME(const float* row,                      \
                                            const std::vector<BandTerm>& terms,    \
                                            int count, float* gx, float* gy) {     \
    constexpr int kLanes = Simd::kLanes, kR = Simd::kRegisters;                    \
    for (int x0 = 0; x0 < count; x0 += kLanes * kR) {                              \
      typename Simd::Vec sumX[kR], sumY[kR];                                       \
      for (int r = 0; r < kR; ++r) sumX[r] = sumY[r] = Simd::Zero();               \
      for (const BandTerm& t : terms) {                                            \
        const float* source = row + t.offset + x0;                                 \
        const auto wx = Simd::Weight(t, true), wy = Simd::Weight(t, false);        \
        switch (t.uses) {                                                          \
          case BandTerm::kBoth:                                                    \
            _Pragma("GCC unroll 8")                                                \
            for (int r = 0; r < kR; ++r) {                                         \
              const auto v = Simd::Load(source + kLanes * r);                      \
              sumX[r] = Simd::Step(sumX[r], v, wx);                                \
              sumY[r] = Simd::Step(sumY[r], v, wy);                                \
            }                                                                      \
            break;                                                                 \
          case BandTerm::kOnlyX:                                                   \
            _Pragma("GCC unroll 8")                                                \
            for (int r = 0; r < kR; ++r) {                                         \
              sumX[r] = Simd::Step(sumX[r], Simd::Load(source + kLanes * r), wx);  \
            }                                                                      \
            break;                                                                 \
          case BandTerm::kOnlyY:                                                   \
            _Pragma("GCC unroll 8")                                                \
            for (int r = 0; r < kR; ++r) {                                         \
              sumY[r] = Simd::Step(sumY[r], Simd::Load(source + kLanes * r), wy);  \
            }                                                                      \
            break;                                                                 \
        }                                                                          \
      }                                                                            \
      for (int r = 0; r < kR; ++r) {                                               \
        Simd::Store(gx + x0 + kLanes * r, sumX[r]);                                \
        Simd::Store(gy + x0 + kLanes * r, sumY[r]);                                \
      }                                                                            \
    }                                                                              \
  }
// clang-format on

GRAYEDGE_CORRELATE_STRIPS(CorrelateStripsAvx2, "avx2,fma")
GRAYEDGE_CORRELATE_STRIPS(CorrelateStripsAvx512, "avx512f")
#undef GRAYEDGE_CORRELATE_STRIPS
#pragma GCC diagnostic pop

}  // namespace

void CorrelateRow(SimdPath path, const PaddedBand& band, const BandKernel& kernel, int y, float* gx,
                  float* gy) {
  const float* row = band.At(y, 0);
  const int count = band.PaddedWidth();
  switch (path) {
    case SimdPath::kAvx512:
      if (kernel.floatExact)
        return CorrelateStripsAvx512<Avx512Float>(row, kernel.terms, count, gx, gy);
      return CorrelateStripsAvx512<Avx512Double>(row, kernel.terms, count, gx, gy);
    case SimdPath::kAvx2:
      if (kernel.floatExact)
        return CorrelateStripsAvx2<Avx2Float>(row, kernel.terms, count, gx, gy);
      return CorrelateStripsAvx2<Avx2Double>(row, kernel.terms, count, gx, gy);
    case SimdPath::kPortable:
      return CorrelateRowPortable(row, kernel.terms, count, gx, gy);
  }
}

}  // namespace grayedge
