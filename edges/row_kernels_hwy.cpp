// The row loops of the detector for every Highway target. This file is
// compiled once per target through foreach_target.h; each pass defines the
// loops in its own namespace and a RowKernels table pointing at them. The
// tables of the compiled targets form the dispatch list, best first, which
// RunnableVectorTargets filters (it does Highway's runtime detection
// without libhwy's start-up cost).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "edges/row_kernels_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "common/vector_targets.h"
#include "edges/hysteresis.h"
#include "edges/row_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Accumulators per response in the correlation's strip: 2 x 6 sums, two
// weights and a sample fill 15 of 16 registers on the narrowest targets.
constexpr std::size_t kSums = 6;

// Single-precision steps: one fused multiply-add, rounded once to float.
struct FloatSteps {
  using D = hn::ScalableTag<float>;
  using V = hn::Vec<D>;
  static std::size_t Lanes() { return hn::Lanes(D()); }
  static V Zero() { return hn::Zero(D()); }
  static V Weight(float w) { return hn::Set(D(), w); }
  static V Load(const float* p) { return hn::LoadU(D(), p); }
  static V Step(V sum, V v, V w) { return hn::MulAdd(v, w, sum); }
  static void Store(V sum, float* p) { hn::StoreU(sum, D(), p); }
};

#if HWY_HAVE_FLOAT64
// Double steps: the product of two floats is exact in double, so a fused or
// unfused multiply-add rounds the sum once to double; then to float, and
// back to double for the next term.
struct DoubleSteps {
  using D = hn::ScalableTag<double>;
  using DF = hn::Rebind<float, D>;
  using V = hn::Vec<D>;
  static std::size_t Lanes() { return hn::Lanes(D()); }
  static V Zero() { return hn::Zero(D()); }
  static V Weight(float w) { return hn::Set(D(), static_cast<double>(w)); }
  static V Load(const float* p) { return hn::PromoteTo(D(), hn::LoadU(DF(), p)); }
  static V Step(V sum, V v, V w) {
    return hn::PromoteTo(D(), hn::DemoteTo(DF(), hn::MulAdd(v, w, sum)));
  }
  static void Store(V sum, float* p) { hn::StoreU(hn::DemoteTo(DF(), sum), DF(), p); }
};
#elif HWY_TARGET == HWY_WASM
// WebAssembly, where Highway has no double vectors: the same steps on
// 128-bit f64x2 vectors of wasm_simd128.h, two pixels a vector, with a
// separate multiply and add (the product is exact, the sum rounds once).
struct DoubleSteps {
  using V = v128_t;
  static std::size_t Lanes() { return 2; }
  static V Zero() { return wasm_f64x2_splat(0.0); }
  static V Weight(float w) { return wasm_f64x2_splat(static_cast<double>(w)); }
  static V Load(const float* p) { return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p)); }
  static V Step(V sum, V v, V w) {
    return wasm_f64x2_promote_low_f32x4(
        wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(wasm_f64x2_mul(v, w), sum)));
  }
  static void Store(V sum, float* p) {
    wasm_v128_store64_lane(p, wasm_f32x4_demote_f64x2_zero(sum), 0);
  }
};
#else
#error "a target without double vectors needs its own double steps"
#endif

// Keeps a loaded vector in a register: the compiler would otherwise fold
// the load into both of its multiply-adds and load it twice.
template <class V>
HWY_INLINE V InRegister(V v) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  __asm__("" : "+v"(v.raw));
#endif
  return v;
}

// A strip of kSums vectors of both responses stays in registers across all
// terms; each pixel still sees its terms in kernel order.
template <class S>
void CorrelateStrips(const float* row, const CorrelationTerm* terms, std::size_t termCount,
                     std::size_t count, float* gx, float* gy) {
  const std::size_t n = S::Lanes();
  for (std::size_t x = 0; x < count; x += kSums * n) {
    auto x0 = S::Zero(), x1 = S::Zero(), x2 = S::Zero(), x3 = S::Zero(), x4 = S::Zero(),
         x5 = S::Zero();
    auto y0 = S::Zero(), y1 = S::Zero(), y2 = S::Zero(), y3 = S::Zero(), y4 = S::Zero(),
         y5 = S::Zero();
    const float* const strip = row + x;
    for (const CorrelationTerm* t = terms; t < terms + termCount;) {
      if (t->uses == CorrelationTerm::kBoth) {
        // A run of terms of both responses; each sample loaded once for both.
        for (const CorrelationTerm* const end = t + t->bothRun; t < end; ++t) {
          const float* s = strip + t->offset;
          const auto wx = S::Weight(t->weightX), wy = S::Weight(t->weightY);
          auto v = InRegister(S::Load(s));
          x0 = S::Step(x0, v, wx);
          y0 = S::Step(y0, v, wy);
          v = InRegister(S::Load(s + n));
          x1 = S::Step(x1, v, wx);
          y1 = S::Step(y1, v, wy);
          v = InRegister(S::Load(s + 2 * n));
          x2 = S::Step(x2, v, wx);
          y2 = S::Step(y2, v, wy);
          v = InRegister(S::Load(s + 3 * n));
          x3 = S::Step(x3, v, wx);
          y3 = S::Step(y3, v, wy);
          v = InRegister(S::Load(s + 4 * n));
          x4 = S::Step(x4, v, wx);
          y4 = S::Step(y4, v, wy);
          v = InRegister(S::Load(s + 5 * n));
          x5 = S::Step(x5, v, wx);
          y5 = S::Step(y5, v, wy);
        }
        continue;
      }
      const float* s = strip + t->offset;
      if (t->uses == CorrelationTerm::kOnlyX) {
        const auto w = S::Weight(t->weightX);
        x0 = S::Step(x0, S::Load(s), w);
        x1 = S::Step(x1, S::Load(s + n), w);
        x2 = S::Step(x2, S::Load(s + 2 * n), w);
        x3 = S::Step(x3, S::Load(s + 3 * n), w);
        x4 = S::Step(x4, S::Load(s + 4 * n), w);
        x5 = S::Step(x5, S::Load(s + 5 * n), w);
      } else {
        const auto w = S::Weight(t->weightY);
        y0 = S::Step(y0, S::Load(s), w);
        y1 = S::Step(y1, S::Load(s + n), w);
        y2 = S::Step(y2, S::Load(s + 2 * n), w);
        y3 = S::Step(y3, S::Load(s + 3 * n), w);
        y4 = S::Step(y4, S::Load(s + 4 * n), w);
        y5 = S::Step(y5, S::Load(s + 5 * n), w);
      }
      ++t;
    }
    S::Store(x0, gx + x);
    S::Store(x1, gx + x + n);
    S::Store(x2, gx + x + 2 * n);
    S::Store(x3, gx + x + 3 * n);
    S::Store(x4, gx + x + 4 * n);
    S::Store(x5, gx + x + 5 * n);
    S::Store(y0, gy + x);
    S::Store(y1, gy + x + n);
    S::Store(y2, gy + x + 2 * n);
    S::Store(y3, gy + x + 3 * n);
    S::Store(y4, gy + x + 4 * n);
    S::Store(y5, gy + x + 5 * n);
  }
}

void Correlate(const float* row, const CorrelationTerm* terms, std::size_t termCount,
               bool floatSteps, std::size_t count, float* gx, float* gy) {
#if HWY_NATIVE_FMA
  if (floatSteps) return CorrelateStrips<FloatSteps>(row, terms, termCount, count, gx, gy);
#else
  (void)floatSteps;  // MulAdd would round twice: always the double steps
#endif
  CorrelateStrips<DoubleSteps>(row, terms, termCount, count, gx, gy);
}

std::size_t Strip() {
  std::size_t strip = std::lcm(kSums * FloatSteps::Lanes(), kSums * DoubleSteps::Lanes());
  return std::lcm(strip, FloatSteps::Lanes());  // classification and suppression steps
}

// Magnitudes sqrt(gx^2 + gy^2) in double, stored as float; the largest of
// the first `width`. Columns past `width` only pad the row. Magnitudes are
// never NaN.
#if HWY_HAVE_FLOAT64
template <bool kStream>
float MagnitudeRow(const float* gx, const float* gy, std::size_t count, std::size_t width,
                   float* magnitude) {
  const hn::ScalableTag<double> dd;
  const hn::Rebind<float, decltype(dd)> dh;
  const std::size_t m = hn::Lanes(dd);
  auto largest = hn::Zero(dh);
  for (std::size_t x = 0; x < count; x += m) {
    const auto vx = hn::PromoteTo(dd, hn::LoadU(dh, gx + x));
    const auto vy = hn::PromoteTo(dd, hn::LoadU(dh, gy + x));
    const auto sum = hn::Add(hn::Mul(vx, vx), hn::Mul(vy, vy));
    const auto value = hn::DemoteTo(dh, hn::Sqrt(sum));
    if (kStream) {
      hn::Stream(value, dh, magnitude + x);
    } else {
      hn::StoreU(value, dh, magnitude + x);
    }
    const std::size_t inside = width > x ? width - x : 0;
    largest = hn::Max(largest, hn::IfThenElseZero(hn::FirstN(dh, inside), value));
  }
  return hn::GetLane(hn::MaxOfLanes(dh, largest));
}

float Magnitudes(const float* gx, const float* gy, std::size_t count, std::size_t width,
                 bool stream, float* magnitude) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  // Streamed stores of whole aligned vectors of at least 16 bytes (AVX2 and
  // up: half a vector of doubles as floats); rows of the planes are aligned.
  const std::size_t vectorBytes = hn::Lanes(hn::ScalableTag<double>()) * sizeof(float);
  if (stream && reinterpret_cast<std::uintptr_t>(magnitude) % vectorBytes == 0) {
    return MagnitudeRow<true>(gx, gy, count, width, magnitude);
  }
#else
  (void)stream;
#endif
  return MagnitudeRow<false>(gx, gy, count, width, magnitude);
}
#else
// WebAssembly: two pixels a f64x2 vector (see DoubleSteps); no streamed stores.
float Magnitudes(const float* gx, const float* gy, std::size_t count, std::size_t width,
                 bool /*stream*/, float* magnitude) {
  v128_t largest = wasm_f32x4_splat(0.0f);
  const v128_t both = wasm_i32x4_make(-1, -1, 0, 0), first = wasm_i32x4_make(-1, 0, 0, 0);
  for (std::size_t x = 0; x < count; x += 2) {
    const v128_t vx = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(gx + x));
    const v128_t vy = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(gy + x));
    const v128_t sum = wasm_f64x2_add(wasm_f64x2_mul(vx, vx), wasm_f64x2_mul(vy, vy));
    const v128_t value = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_sqrt(sum));
    wasm_v128_store64_lane(magnitude + x, value, 0);
    const std::size_t inside = width > x ? width - x : 0;
    const v128_t keep = inside >= 2 ? both : inside == 1 ? first : wasm_i32x4_splat(0);
    largest = wasm_f32x4_max(largest, wasm_v128_and(value, keep));
  }
  return std::max(wasm_f32x4_extract_lane(largest, 0), wasm_f32x4_extract_lane(largest, 1));
}
#endif

float Classify(const float* gx, const float* gy, std::size_t count, std::size_t width,
               SlopeBounds bounds, bool stream, float* magnitude, std::uint8_t* direction) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const std::size_t n = hn::Lanes(df);
  const auto t1 = hn::Set(df, bounds.tanPi8), t3 = hn::Set(df, bounds.tan3Pi8);
  const auto minusT1 = hn::Set(df, -bounds.tanPi8), minusT3 = hn::Set(df, -bounds.tan3Pi8);
  for (std::size_t x = 0; x < count; x += n) {
    // gx = 0 gives an infinite or NaN slope, which lies in no interval: Vertical.
    const auto slope = hn::Div(hn::LoadU(df, gy + x), hn::LoadU(df, gx + x));
    const auto d45 = hn::And(hn::Gt(slope, t1), hn::Le(slope, t3));
    const auto horizontal = hn::And(hn::Gt(slope, minusT1), hn::Le(slope, t1));
    const auto d135 = hn::And(hn::Gt(slope, minusT3), hn::Le(slope, minusT1));
    auto cls = hn::Set(di, kVertical);
    cls = hn::IfThenElse(hn::RebindMask(di, d45), hn::Set(di, kDiagonal45), cls);
    cls = hn::IfThenElse(hn::RebindMask(di, horizontal), hn::Set(di, kHorizontal), cls);
    cls = hn::IfThenElse(hn::RebindMask(di, d135), hn::Set(di, kDiagonal135), cls);
    hn::StoreU(hn::DemoteTo(d8, cls), d8, direction + x);
  }

  return Magnitudes(gx, gy, count, width, stream, magnitude);
}

void Normalise(const float* magnitude, std::size_t count, float maxMagnitude, float* out) {
  const hn::ScalableTag<float> df;
  const std::size_t n = hn::Lanes(df);
  const auto largest = hn::Set(df, maxMagnitude);
  for (std::size_t x = 0; x < count; x += n) {
    const auto value =
        maxMagnitude == 0.0f ? hn::Zero(df) : hn::Div(hn::LoadU(df, magnitude + x), largest);
    hn::StoreU(value, df, out + x);
  }
}

// Whether v is greater than a and not less than b.
template <class DF, class V>
HWY_INLINE auto Keeps(DF df, V v, const float* a, const float* b) {
  return hn::And(hn::Gt(v, hn::LoadU(df, a)), hn::Ge(v, hn::LoadU(df, b)));
}

template <class DF, class VI>
HWY_INLINE auto IsClass(DF df, VI classes, int c) {
  const hn::RebindToSigned<DF> di;
  return hn::RebindMask(df, hn::Eq(classes, hn::Set(di, c)));
}

void Suppress(const float* above, const float* here, const float* below,
              const std::uint8_t* classes, std::size_t count, bool dropVertical, float* out) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const std::size_t n = hn::Lanes(df);
  const auto verticalAllowed = hn::FirstN(df, dropVertical ? 0 : n);
  for (std::size_t x = 0; x < count; x += n) {
    const auto v = hn::LoadU(df, here + x);
    const auto cls = hn::PromoteTo(di, hn::LoadU(d8, classes + x));
    const auto vertical = hn::And(
        hn::And(Keeps(df, v, above + x, below + x), IsClass(df, cls, kVertical)), verticalAllowed);
    const auto d45 = hn::And(Keeps(df, v, above + x + 1, below + x - 1), IsClass(df, cls, kDiagonal45));
    const auto horizontal =
        hn::And(Keeps(df, v, here + x - 1, here + x + 1), IsClass(df, cls, kHorizontal));
    const auto d135 =
        hn::And(Keeps(df, v, above + x - 1, below + x + 1), IsClass(df, cls, kDiagonal135));
    const auto keep = hn::Or(hn::Or(vertical, d45), hn::Or(horizontal, d135));
    hn::StoreU(hn::IfThenElseZero(keep, v), df, out + x);
  }
}

void Threshold(const float* suppressed, std::size_t count, float high, float low,
               std::uint8_t* codes) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const std::size_t n = hn::Lanes(df);
  const auto highs = hn::Set(df, high), lows = hn::Set(df, low);
  for (std::size_t x = 0; x < count; x += n) {
    const auto v = hn::LoadU(df, suppressed + x);
    auto code = hn::IfThenElseZero(hn::RebindMask(di, hn::Gt(v, lows)), hn::Set(di, kCandidate));
    code = hn::IfThenElse(hn::RebindMask(di, hn::Gt(v, highs)), hn::Set(di, kEdge), code);
    hn::StoreU(hn::DemoteTo(d8, code), d8, codes + x);
  }
}

// Whole vectors first; the last bytes of a row, which may be the end of the
// image's storage (the codes too, when they lie in the frame's own rows),
// one vector through copies both ways. Streamed, the bytes before the first
// aligned vector go one by one.
void Expand(const std::uint8_t* codes, std::size_t count, bool stream, unsigned char* samples) {
  const hn::ScalableTag<std::uint8_t> d8;
  const std::size_t n = hn::Lanes(d8);
  const auto edge = hn::Set(d8, kEdge), white = hn::Set(d8, 255);
  std::size_t x = 0;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  if (stream) {
    const std::size_t head =
        std::min(count, (n - reinterpret_cast<std::uintptr_t>(samples) % n) % n);
    for (; x < head; ++x) samples[x] = codes[x] == kEdge ? 255 : 0;
    for (; x + n <= count; x += n) {
      hn::Stream(hn::IfThenElseZero(hn::Eq(hn::LoadU(d8, codes + x), edge), white), d8,
                 samples + x);
    }
  }
#else
  (void)stream;
#endif
  for (; x + n <= count; x += n) {
    hn::StoreU(hn::IfThenElseZero(hn::Eq(hn::LoadU(d8, codes + x), edge), white), d8, samples + x);
  }
  if (x < count) {
    HWY_ALIGN std::uint8_t in[HWY_MAX_BYTES] = {};
    HWY_ALIGN std::uint8_t out[HWY_MAX_BYTES];
    std::memcpy(in, codes + x, count - x);
    hn::Store(hn::IfThenElseZero(hn::Eq(hn::Load(d8, in), edge), white), d8, out);
    std::memcpy(samples + x, out, count - x);
  }
}

void StreamBytes(const std::uint8_t* from, std::size_t count, std::uint8_t* to) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  const hn::ScalableTag<std::uint8_t> d8;
  const std::size_t n = hn::Lanes(d8);
  // Bytes up to the first aligned vector, whole vectors, then the rest.
  const std::size_t head = std::min(count, (n - reinterpret_cast<std::uintptr_t>(to) % n) % n);
  std::memcpy(to, from, head);
  std::size_t x = head;
  for (; x + n <= count; x += n) hn::Stream(hn::LoadU(d8, from + x), d8, to + x);
  std::memcpy(to + x, from + x, count - x);
#else
  std::memcpy(to, from, count);
#endif
}

const RowKernels kRowKernels = {HWY_TARGET, HWY_NATIVE_FMA != 0, &Strip,     &Correlate, &Classify,
                                &Normalise, &Suppress,           &Threshold, &Expand,
                                &StreamBytes};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <hwy/cache_control.h>

namespace grayedge {

void FlushStreamedRows() { hwy::FlushStream(); }

std::vector<const RowKernels*> RunnableRowKernels() {
  // Tables of the targets compiled here, best first; nullptr for those that
  // are not; the portable baseline last.
  const RowKernels* const compiled[] = {
#ifdef HWY_CHOOSE_TARGET_LIST
      HWY_CHOOSE_TARGET_LIST(kRowKernels),
#endif
      HWY_CHOOSE_FALLBACK(kRowKernels)};
  return RunnableTables(compiled);
}

// One choice per process: the best of those this processor runs.
const RowKernels& BestRowKernels() {
  static const RowKernels* const best = RunnableRowKernels().front();
  return *best;
}

const char* TargetName(const RowKernels& kernels) { return hwy::TargetName(kernels.target); }

}  // namespace grayedge
#endif  // HWY_ONCE
