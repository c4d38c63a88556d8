// The certified path's row loops for every Highway target (compiled once
// per target through foreach_target.h, as edges/row_kernels_hwy.cpp). The
// values here may differ from target to target (fused or separate steps,
// any order); what the bound of edges/decision_bounds.cpp proves holds for
// each of them, so the decisions, and the map, do not.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "edges/approximate_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/vector_targets.h"
#include "edges/approximate.h"
#include "edges/hysteresis.h"

HWY_BEFORE_NAMESPACE();
namespace grayedge {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "GatherSamples takes a sample from the low bytes of the 4 at its place"
#endif

// A vector of a band's samples (bytes or 16-bit words) as floats, widened
// as they load: the same integers as a band of floats held.
template <class D, typename Sample>
HWY_INLINE hn::Vec<D> LoadSamples(D d, const Sample* p) {
  const hn::RebindToSigned<D> di;
  const hn::Rebind<Sample, decltype(di)> ds;
  return hn::ConvertTo(d, hn::PromoteTo(di, hn::LoadU(ds, p)));
}

// The samples at base[places] as floats: 4 bytes gathered from each place
// (the band holds a few bytes beyond its last sample), the sample their low
// byte or two.
template <class D, class DI, typename Sample>
HWY_INLINE hn::Vec<D> GatherSamples(D d, DI di, const Sample* base, hn::Vec<DI> places) {
  const auto offsets = sizeof(Sample) == 1 ? places : hn::Add(places, places);
  const auto v = hn::GatherOffset(di, reinterpret_cast<const std::int32_t*>(base), offsets);
  return hn::ConvertTo(d, hn::And(v, hn::Set(di, sizeof(Sample) == 1 ? 0xFF : 0xFFFF)));
}

// Down the columns: the sums and differences of two samples are exact
// integers, so each output is one dot product of reach + 1 terms.
template <typename Sample>
void Columns(const Sample* center, std::ptrdiff_t step, const float* gauss, const float* slopes,
             int reach, std::size_t count, float* smooth, float* slope) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  const auto g0 = hn::Set(d, gauss[0]);
  std::size_t x = 0;
  for (; x + 4 * n <= count; x += 4 * n) {
    const Sample* c = center + x;
    auto s0 = hn::Mul(g0, LoadSamples(d, c)), s1 = hn::Mul(g0, LoadSamples(d, c + n));
    auto s2 = hn::Mul(g0, LoadSamples(d, c + 2 * n)), s3 = hn::Mul(g0, LoadSamples(d, c + 3 * n));
    auto t0 = hn::Zero(d), t1 = hn::Zero(d), t2 = hn::Zero(d), t3 = hn::Zero(d);
    for (int k = 1; k <= reach; ++k) {
      const Sample* up = c - k * step;
      const Sample* down = c + k * step;
      const auto g = hn::Set(d, gauss[k]), w = hn::Set(d, slopes[k]);
      auto u = LoadSamples(d, up), v = LoadSamples(d, down);
      s0 = hn::MulAdd(g, hn::Add(u, v), s0);
      t0 = hn::MulAdd(w, hn::Sub(v, u), t0);
      u = LoadSamples(d, up + n);
      v = LoadSamples(d, down + n);
      s1 = hn::MulAdd(g, hn::Add(u, v), s1);
      t1 = hn::MulAdd(w, hn::Sub(v, u), t1);
      u = LoadSamples(d, up + 2 * n);
      v = LoadSamples(d, down + 2 * n);
      s2 = hn::MulAdd(g, hn::Add(u, v), s2);
      t2 = hn::MulAdd(w, hn::Sub(v, u), t2);
      u = LoadSamples(d, up + 3 * n);
      v = LoadSamples(d, down + 3 * n);
      s3 = hn::MulAdd(g, hn::Add(u, v), s3);
      t3 = hn::MulAdd(w, hn::Sub(v, u), t3);
    }
    hn::StoreU(s0, d, smooth + x);
    hn::StoreU(s1, d, smooth + x + n);
    hn::StoreU(s2, d, smooth + x + 2 * n);
    hn::StoreU(s3, d, smooth + x + 3 * n);
    hn::StoreU(t0, d, slope + x);
    hn::StoreU(t1, d, slope + x + n);
    hn::StoreU(t2, d, slope + x + 2 * n);
    hn::StoreU(t3, d, slope + x + 3 * n);
  }
  const auto one = [&](std::size_t at) {
    const Sample* c = center + at;
    auto s = hn::Mul(g0, LoadSamples(d, c)), t = hn::Zero(d);
    for (int k = 1; k <= reach; ++k) {
      const auto u = LoadSamples(d, c - k * step), v = LoadSamples(d, c + k * step);
      s = hn::MulAdd(hn::Set(d, gauss[k]), hn::Add(u, v), s);
      t = hn::MulAdd(hn::Set(d, slopes[k]), hn::Sub(v, u), t);
    }
    hn::StoreU(s, d, smooth + at);
    hn::StoreU(t, d, slope + at);
  };
  for (; x + n <= count; x += n) one(x);
  // The last values as the last vector of the row (those before it again,
  // the same values): short runs of blocks end in such a rest.
  if (x < count && count >= n) {
    one(count - n);
    return;
  }
  for (; x < count; ++x) {  // the same dot products, one value at a time
    const Sample* c = center + x;
    const auto at = [&](std::ptrdiff_t offset) { return static_cast<float>(c[offset]); };
    float s = gauss[0] * at(0), t = 0.0f;
    for (int k = 1; k <= reach; ++k) {
      s += gauss[k] * (at(-k * step) + at(k * step));
      t += slopes[k] * (at(k * step) - at(-k * step));
    }
    smooth[x] = s;
    slope[x] = t;
  }
}

// Columns for two output rows at once, y (`center`) and y + 1: the pairs
// of row y at distance d are rows y - d and y + d, those of row y + 1 are
// y + 1 - d and y + 1 + d, so each sample row is loaded once for both (each
// output still one dot product of its own pairs, as Columns forms it).
template <typename Sample>
void ColumnPairs(const Sample* center, std::ptrdiff_t step, const float* gauss,
                 const float* slopes, int reach, std::size_t count, float* smooth0,
                 float* slope0, float* smooth1, float* slope1) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  const auto g0 = hn::Set(d, gauss[0]);
  std::size_t x = 0;
  for (; x + 2 * n <= count; x += 2 * n) {
    const Sample* c = center + x;
    auto upA = LoadSamples(d, c), upB = LoadSamples(d, c + n);  // rows y - (d - 1)
    auto downA = LoadSamples(d, c + step), downB = LoadSamples(d, c + step + n);  // y + 1 + (d - 1)
    auto s0A = hn::Mul(g0, upA), s0B = hn::Mul(g0, upB);
    auto s1A = hn::Mul(g0, downA), s1B = hn::Mul(g0, downB);
    auto t0A = hn::Zero(d), t0B = hn::Zero(d), t1A = hn::Zero(d), t1B = hn::Zero(d);
    for (int k = 1; k <= reach; ++k) {
      const auto g = hn::Set(d, gauss[k]), w = hn::Set(d, slopes[k]);
      const auto uA = LoadSamples(d, c - k * step), uB = LoadSamples(d, c - k * step + n);
      const auto vA = LoadSamples(d, c + (k + 1) * step);
      const auto vB = LoadSamples(d, c + (k + 1) * step + n);
      // Row y: y - k and y + k (= y + 1 + (k - 1)); row y + 1: y + 1 - k (= y - (k - 1)) and y + 1 + k.
      s0A = hn::MulAdd(g, hn::Add(uA, downA), s0A);
      t0A = hn::MulAdd(w, hn::Sub(downA, uA), t0A);
      s1A = hn::MulAdd(g, hn::Add(upA, vA), s1A);
      t1A = hn::MulAdd(w, hn::Sub(vA, upA), t1A);
      s0B = hn::MulAdd(g, hn::Add(uB, downB), s0B);
      t0B = hn::MulAdd(w, hn::Sub(downB, uB), t0B);
      s1B = hn::MulAdd(g, hn::Add(upB, vB), s1B);
      t1B = hn::MulAdd(w, hn::Sub(vB, upB), t1B);
      upA = uA;
      upB = uB;
      downA = vA;
      downB = vB;
    }
    hn::StoreU(s0A, d, smooth0 + x);
    hn::StoreU(s0B, d, smooth0 + x + n);
    hn::StoreU(t0A, d, slope0 + x);
    hn::StoreU(t0B, d, slope0 + x + n);
    hn::StoreU(s1A, d, smooth1 + x);
    hn::StoreU(s1B, d, smooth1 + x + n);
    hn::StoreU(t1A, d, slope1 + x);
    hn::StoreU(t1B, d, slope1 + x + n);
  }
  if (x < count) {  // the rest, one row at a time, at least a vector (again the same values)
    x = count - x < n && count >= n ? count - n : x;
    Columns(center + x, step, gauss, slopes, reach, count - x, smooth0 + x, slope0 + x);
    Columns(center + step + x, step, gauss, slopes, reach, count - x, smooth1 + x, slope1 + x);
  }
}

// Three vectors of the row pass from smooth + x and slope + x, handed to
// use(i, gx, gy) for the i-th (vectors of scalable targets make no arrays).
template <class D, class Use>
HWY_INLINE void RowVectors(D d, const float* s, const float* t, const float* gauss,
                           const float* slopes, int reach, const Use& use) {
  const std::size_t n = hn::Lanes(d);
  const auto g0 = hn::Set(d, gauss[0]);
  auto x0 = hn::Zero(d), x1 = hn::Zero(d), x2 = hn::Zero(d);
  auto y0 = hn::Mul(g0, hn::LoadU(d, t)), y1 = hn::Mul(g0, hn::LoadU(d, t + n));
  auto y2 = hn::Mul(g0, hn::LoadU(d, t + 2 * n));
  for (int k = 1; k <= reach; ++k) {
    const auto w = hn::Set(d, slopes[k]), g = hn::Set(d, gauss[k]);
    x0 = hn::MulAdd(w, hn::Sub(hn::LoadU(d, s - k), hn::LoadU(d, s + k)), x0);
    y0 = hn::MulAdd(g, hn::Add(hn::LoadU(d, t - k), hn::LoadU(d, t + k)), y0);
    x1 = hn::MulAdd(w, hn::Sub(hn::LoadU(d, s + n - k), hn::LoadU(d, s + n + k)), x1);
    y1 = hn::MulAdd(g, hn::Add(hn::LoadU(d, t + n - k), hn::LoadU(d, t + n + k)), y1);
    x2 = hn::MulAdd(w, hn::Sub(hn::LoadU(d, s + 2 * n - k), hn::LoadU(d, s + 2 * n + k)), x2);
    y2 = hn::MulAdd(g, hn::Add(hn::LoadU(d, t + 2 * n - k), hn::LoadU(d, t + 2 * n + k)), y2);
  }
  use(std::size_t{0}, x0, y0);
  use(std::size_t{1}, x1, y1);
  use(std::size_t{2}, x2, y2);
}

// Along the row, three vectors at a time, then one (the few pixels beside
// a run of blocks).
void Rows(const float* smooth, const float* slope, const float* gauss, const float* slopes,
          int reach, std::size_t count, float* gx, float* gy) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  std::size_t x = 0;
  for (; x + 3 * n <= count; x += 3 * n) {
    RowVectors(d, smooth + x, slope + x, gauss, slopes, reach, [&](std::size_t i, auto vx, auto vy) {
      hn::StoreU(vx, d, gx + x + i * n);
      hn::StoreU(vy, d, gy + x + i * n);
    });
  }
  const auto g0 = hn::Set(d, gauss[0]);
  for (; x < count; x += n) {
    const float* s = smooth + x;
    const float* t = slope + x;
    auto vx = hn::Zero(d), vy = hn::Mul(g0, hn::LoadU(d, t));
    for (int k = 1; k <= reach; ++k) {
      vx = hn::MulAdd(hn::Set(d, slopes[k]), hn::Sub(hn::LoadU(d, s - k), hn::LoadU(d, s + k)), vx);
      vy = hn::MulAdd(hn::Set(d, gauss[k]), hn::Add(hn::LoadU(d, t - k), hn::LoadU(d, t + k)), vy);
    }
    hn::StoreU(vx, d, gx + x);
    hn::StoreU(vy, d, gy + x);
  }
}

// The largest X X + Y Y (formed as Intervals forms it: its root is the
// block's largest approximate magnitude) of each block of `block` pixels
// (half strips) among the first `width`, from the row pass's responses
// of Rows, which stay in registers.
void RowSquares(const float* smooth, const float* slope, const float* gauss,
                const float* slopes, int reach, std::size_t count, std::size_t width,
                std::size_t block, float* largest) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  for (std::size_t first = 0; first < count; first += block) {
    auto m = hn::Zero(d);
    for (std::size_t x = first; x < first + block; x += 3 * n) {
      RowVectors(d, smooth + x, slope + x, gauss, slopes, reach, [&](std::size_t i, auto vx, auto vy) {
        const std::size_t at = x + i * n;
        const auto square = hn::Add(hn::Mul(vx, vx), hn::Mul(vy, vy));
        m = hn::Max(m, hn::IfThenElseZero(hn::FirstN(d, width > at ? width - at : 0), square));
      });
    }
    *largest++ = hn::GetLane(hn::MaxOfLanes(d, m));
  }
}

// Whether the slope lies certainly above (or below) the bound t, for
// z = sX (Y - t X) and its margin (edges/decision_bounds.cpp).
template <class D, class V>
HWY_INLINE void Side(D d, V signedZ, V margin, hn::Mask<D>& above, hn::Mask<D>& below) {
  above = hn::Gt(signedZ, margin);
  below = hn::Lt(signedZ, hn::Neg(margin));
  (void)d;
}

template <class D>
HWY_INLINE auto CodeOf(D /*d*/, hn::Vec<D> v, hn::Vec<D> high, hn::Vec<D> low) {
  const hn::RebindToSigned<D> di;
  auto code = hn::IfThenElseZero(hn::RebindMask(di, hn::Gt(v, low)), hn::Set(di, kCandidate));
  return hn::IfThenElse(hn::RebindMask(di, hn::Gt(v, high)), hn::Set(di, kEdge), code);
}

void Intervals(const float* gx, const float* gy, std::size_t count, std::size_t width,
               const DecisionMargins& margins, Scaling scaling, float normaliser, bool classes,
               float highThreshold, float lowThreshold, float* lo, float* hi, std::uint8_t* cls,
               float* largest) {
  const hn::ScalableTag<float> d;
  const hn::RebindToSigned<decltype(d)> di;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const std::size_t n = hn::Lanes(d);
  const auto bound = hn::Set(d, margins.response), absolute = hn::Set(d, margins.magnitude);
  const auto relative = hn::Set(d, 0x1p-19f), classRelative = hn::Set(d, 0x1p-20f);
  const auto t1 = hn::Set(d, margins.slopes.tanPi8), t3 = hn::Set(d, margins.slopes.tan3Pi8);
  const auto e1 = hn::Set(d, margins.classPi8), e3 = hn::Set(d, margins.class3Pi8);
  const auto divisor = hn::Set(d, normaliser);
  const auto highs = hn::Set(d, highThreshold), lows = hn::Set(d, lowThreshold);
  const auto zeroCode = CodeOf(d, hn::Zero(d), highs, lows);
  auto largestLo = hn::Zero(d), largestHi = hn::Zero(d);
  for (std::size_t x = 0; x < count; x += n) {
    const auto vx = hn::LoadU(d, gx + x), vy = hn::LoadU(d, gy + x);
    const auto m = hn::Sqrt(hn::Add(hn::Mul(vx, vx), hn::Mul(vy, vy)));
    const auto r = hn::Add(absolute, hn::Mul(m, relative));
    auto low = hn::Max(hn::Zero(d), hn::Sub(m, r)), high = hn::Add(m, r);
    const auto inside = hn::FirstN(d, width > x ? width - x : 0);
    largestLo = hn::Max(largestLo, hn::IfThenElseZero(inside, low));
    largestHi = hn::Max(largestHi, hn::IfThenElseZero(inside, high));
    if (scaling == Scaling::kZero) {
      low = high = hn::Zero(d);
    } else if (scaling == Scaling::kDivide) {
      low = hn::Div(low, divisor);  // division rounds monotonically: still an interval
      high = hn::Div(high, divisor);
    }
    hn::StoreU(low, d, lo + x);
    hn::StoreU(high, d, hi + x);
    if (!classes) continue;
    // Where every high end lies in the bin of 0, no decision reads the class
    // (Decide skips the same vectors).
    if (hn::AllTrue(di, hn::Eq(CodeOf(d, high, highs, lows), zeroCode))) {
      hn::StoreU(hn::Zero(d8), d8, cls + x);
      continue;
    }
    const auto ax = hn::Abs(vx), ay = hn::Abs(vy);
    const auto negative = hn::Lt(vx, hn::Zero(d));
    const auto sign = [&](auto z) { return hn::IfThenElse(negative, hn::Neg(z), z); };
    const auto m1 = hn::Add(e1, hn::Mul(classRelative, hn::Add(hn::Mul(t1, ax), ay)));
    const auto m3 = hn::Add(e3, hn::Mul(classRelative, hn::Add(hn::Mul(t3, ax), ay)));
    hn::Mask<decltype(d)> a1, b1, a1m, b1m, a3, b3, a3m, b3m;
    Side(d, sign(hn::Sub(vy, hn::Mul(t1, vx))), m1, a1, b1);    // against tan(pi/8)
    Side(d, sign(hn::Add(vy, hn::Mul(t1, vx))), m1, a1m, b1m);  // against -tan(pi/8)
    Side(d, sign(hn::Sub(vy, hn::Mul(t3, vx))), m3, a3, b3);
    Side(d, sign(hn::Add(vy, hn::Mul(t3, vx))), m3, a3m, b3m);
    const auto settled = hn::And(hn::And(hn::Gt(ax, bound), hn::And(hn::Or(a1, b1), hn::Or(a1m, b1m))),
                                 hn::And(hn::Or(a3, b3), hn::Or(a3m, b3m)));
    const auto d45 = hn::And(a1, b3);
    const auto horizontal = hn::And(a1m, b1);
    const auto d135 = hn::And(a3m, b1m);
    auto c = hn::Set(di, kVertical);
    c = hn::IfThenElse(hn::RebindMask(di, d45), hn::Set(di, kDiagonal45), c);
    c = hn::IfThenElse(hn::RebindMask(di, horizontal), hn::Set(di, kHorizontal), c);
    c = hn::IfThenElse(hn::RebindMask(di, d135), hn::Set(di, kDiagonal135), c);
    c = hn::IfThenElseZero(hn::RebindMask(di, settled), c);
    hn::StoreU(hn::DemoteTo(d8, c), d8, cls + x);
  }
  largest[0] = hn::GetLane(hn::MaxOfLanes(d, largestLo));
  largest[1] = hn::GetLane(hn::MaxOfLanes(d, largestHi));
}

void Decide(IntervalRow above, IntervalRow here, IntervalRow below, const std::uint8_t* cls,
            std::size_t count, float high, float low, bool dropVertical, std::uint8_t* codes) {
  const hn::ScalableTag<float> d;
  const hn::RebindToSigned<decltype(d)> di;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const std::size_t n = hn::Lanes(d);
  const auto highs = hn::Set(d, high), lows = hn::Set(d, low);
  const auto zeroCode = CodeOf(d, hn::Zero(d), highs, lows);
  const auto undecided = hn::Set(di, kUndecided);
  const auto verticalKept = hn::FirstN(d, dropVertical ? 0 : n);
  for (std::size_t x = 0; x < count; x += n) {
    const auto vhi = hn::LoadU(d, here.hi + x);
    const auto codeHi = CodeOf(d, vhi, highs, lows);
    // A high end in the bin of 0 gives the code of 0 whether kept or not;
    // most vectors hold only such pixels.
    const auto quiet = hn::Eq(codeHi, zeroCode);
    if (hn::AllTrue(di, quiet)) {
      hn::StoreU(hn::DemoteTo(d8, zeroCode), d8, codes + x);
      continue;
    }
    const auto vlo = hn::LoadU(d, here.lo + x);
    const auto codeLo = CodeOf(d, vlo, highs, lows);
    const auto c = hn::PromoteTo(di, hn::LoadU(d8, cls + x));
    // Kept for certain: above both neighbours' intervals (not below B's);
    // dropped for certain: not above A's low end, or below B's low end.
    const auto sure = [&](const float* loA, const float* hiA, const float* loB, const float* hiB,
                          hn::Mask<decltype(d)>& kept, hn::Mask<decltype(d)>& dropped) {
      kept = hn::And(hn::Gt(vlo, hn::LoadU(d, hiA)), hn::Ge(vlo, hn::LoadU(d, hiB)));
      dropped = hn::Or(hn::Le(vhi, hn::LoadU(d, loA)), hn::Lt(vhi, hn::LoadU(d, loB)));
    };
    hn::Mask<decltype(d)> kv, dv, k45, d45, kh, dh, k135, d135;
    sure(above.lo + x, above.hi + x, below.lo + x, below.hi + x, kv, dv);
    sure(above.lo + x + 1, above.hi + x + 1, below.lo + x - 1, below.hi + x - 1, k45, d45);
    sure(here.lo + x - 1, here.hi + x - 1, here.lo + x + 1, here.hi + x + 1, kh, dh);
    sure(above.lo + x - 1, above.hi + x - 1, below.lo + x + 1, below.hi + x + 1, k135, d135);
    const auto is = [&](int k) { return hn::RebindMask(d, hn::Eq(c, hn::Set(di, k))); };
    const auto isV = is(kVertical), is45 = is(kDiagonal45), isH = is(kHorizontal),
               is135 = is(kDiagonal135);
    const auto kept = hn::Or(hn::Or(hn::And(isV, hn::And(kv, verticalKept)), hn::And(is45, k45)),
                             hn::Or(hn::And(isH, kh), hn::And(is135, k135)));
    const auto dropped =
        hn::Or(hn::Or(hn::And(isV, hn::Or(dv, hn::Not(verticalKept))), hn::And(is45, d45)),
               hn::Or(hn::And(isH, dh), hn::And(is135, d135)));
    auto code = hn::IfThenElse(hn::And(hn::RebindMask(di, kept), hn::Eq(codeLo, codeHi)), codeHi,
                               undecided);
    code = hn::IfThenElse(hn::RebindMask(di, dropped), zeroCode, code);
    code = hn::IfThenElse(quiet, zeroCode, code);
    hn::StoreU(hn::DemoteTo(d8, code), d8, codes + x);
  }
}

// The reference's double steps (as RowKernels::correlate's) for pixels
// anywhere in a band, one pixel a lane: each lane sees its own terms in
// kernel order, so it gives the bits of that pixel's row loop, whichever
// lane it is and whichever pixels are beside it. Batches are small (the
// open pixels of a row and their neighbours): pixels next to each other in
// the batch and within one vector of a row take one vector of consecutive
// pixels (one load a term); else vectors of gathered pixels, the last one
// whole with its lanes past the end repeating the last pixel.
template <typename Sample>
void ReferenceResponses(const Sample* base, const std::int32_t* index, std::size_t count,
                        const CorrelationTerm* terms, std::size_t termCount, bool floatSteps,
                        std::ptrdiff_t rowStride, std::size_t rowEnd, float* gx, float* gy) {
  constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
  // The first pixel of the run of `lanes` consecutive ones that holds the
  // pixel at `place` and ends by rowEnd.
  const auto runStart = [&](std::ptrdiff_t place, std::size_t lanes) {
    const std::ptrdiff_t row =
        place >= 0 ? place / rowStride : -((-place + rowStride - 1) / rowStride);
    const std::ptrdiff_t column = place - row * rowStride;
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(rowEnd - lanes);
    return row * rowStride + std::min(column, last);
  };
  // Whether the pixel at `place` lies in the run from `first` (then in the
  // same row: the run ends by rowEnd, within the row).
  const auto inRun = [&](std::ptrdiff_t place, std::ptrdiff_t first, std::size_t lanes) {
    return place >= first && place < first + static_cast<std::ptrdiff_t>(lanes);
  };
  // Runs of consecutive pixels that hold batch neighbours: one vector each.
  const auto runCount = [&](std::size_t lanes) {
    std::size_t runs = 0;
    std::ptrdiff_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i == 0 || !inRun(index[i], first, lanes)) {
        first = runStart(index[i], lanes);
        ++runs;
      }
    }
    return runs;
  };
  // steps(load, x, y) gives the responses of `lanes` pixels whose samples
  // at a term's offset load(offset) gives (df, di: vectors of lanes floats
  // and indices); here on gathered pixels or on runs of consecutive ones. A
  // gather costs several loads: runs are taken while they are fewer than
  // four times the gathered vectors.
  const auto inVectors = [&](auto df, auto di, std::size_t lanes, const auto& steps) {
    const auto gathered = [&](const std::int32_t* at, float* x, float* y) {
      const auto places = hn::LoadU(di, at);
      steps([&](std::ptrdiff_t offset) { return GatherSamples(df, di, base + offset, places); },
            x, y);
    };
    const auto consecutive = [&](const Sample* start, float* x, float* y) {
      steps([&](std::ptrdiff_t offset) { return LoadSamples(df, start + offset); }, x, y);
    };
    HWY_ALIGN float x[kMaxLanes] = {}, y[kMaxLanes] = {};
    if (runCount(lanes) < 4 * ((count + lanes - 1) / lanes)) {
      for (std::size_t i = 0; i < count;) {
        const std::ptrdiff_t first = runStart(index[i], lanes);
        consecutive(base + first, x, y);
        for (; i < count && inRun(index[i], first, lanes); ++i) {
          gx[i] = x[index[i] - first];
          gy[i] = y[index[i] - first];
        }
      }
      return;
    }
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) gathered(index + i, gx + i, gy + i);
    if (i == count) return;
    HWY_ALIGN std::int32_t at[kMaxLanes];
    for (std::size_t j = 0; j < lanes; ++j) at[j] = index[std::min(i + j, count - 1)];
    gathered(at, x, y);
    for (std::size_t j = 0; i + j < count; ++j) {
      gx[i + j] = x[j];
      gy[i + j] = y[j];
    }
  };
#if HWY_NATIVE_FMA
  if (floatSteps) {
    // Single-precision fused steps, where FloatStepsAreExact proved them
    // equal to the double ones.
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const auto steps = [&](const auto& load, float* gx, float* gy) {
      auto sx = hn::Zero(df), sy = hn::Zero(df);
      for (const CorrelationTerm* t = terms; t < terms + termCount; ++t) {
        const auto v = load(t->offset);
        if (t->uses != CorrelationTerm::kOnlyY) sx = hn::MulAdd(v, hn::Set(df, t->weightX), sx);
        if (t->uses != CorrelationTerm::kOnlyX) sy = hn::MulAdd(v, hn::Set(df, t->weightY), sy);
      }
      hn::StoreU(sx, df, gx);
      hn::StoreU(sy, df, gy);
    };
    inVectors(df, di, hn::Lanes(df), steps);
    return;
  }
#else
  (void)floatSteps;  // MulAdd would round twice: always the double steps
#endif
#if HWY_HAVE_FLOAT64
  const hn::ScalableTag<double> dd;
  const hn::Rebind<float, decltype(dd)> df;
  const hn::Rebind<std::int32_t, decltype(dd)> di;
  const auto steps = [&](const auto& load, float* gx, float* gy) {
    const auto step = [&](auto sum, auto v, float w) {
      return hn::PromoteTo(dd,
                           hn::DemoteTo(df, hn::MulAdd(v, hn::Set(dd, static_cast<double>(w)), sum)));
    };
    auto sx = hn::Zero(dd), sy = hn::Zero(dd);
    for (const CorrelationTerm* t = terms; t < terms + termCount; ++t) {
      const auto v = hn::PromoteTo(dd, load(t->offset));
      if (t->uses != CorrelationTerm::kOnlyY) sx = step(sx, v, t->weightX);
      if (t->uses != CorrelationTerm::kOnlyX) sy = step(sy, v, t->weightY);
    }
    hn::StoreU(hn::DemoteTo(df, sx), df, gx);
    hn::StoreU(hn::DemoteTo(df, sy), df, gy);
  };
  inVectors(df, di, hn::Lanes(dd), steps);
#else
  (void)rowStride;
  (void)rowEnd;
  for (std::size_t i = 0; i < count; ++i) {  // the same steps, one pixel at a time
    const Sample* sample = base + index[i];
    float x = 0.0f, y = 0.0f;
    for (const CorrelationTerm* t = terms; t < terms + termCount; ++t) {
      const double v = sample[t->offset];
      if (t->uses != CorrelationTerm::kOnlyY) {
        x = static_cast<float>(static_cast<double>(x) + v * static_cast<double>(t->weightX));
      }
      if (t->uses != CorrelationTerm::kOnlyX) {
        y = static_cast<float>(static_cast<double>(y) + v * static_cast<double>(t->weightY));
      }
    }
    gx[i] = x;
    gy[i] = y;
  }
#endif
}

// Samples as floats (exact: integers up to 65535).
template <typename Sample>
void Widen(const Sample* in, std::size_t count, float* out) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<Sample, decltype(di)> ds;
  const std::size_t n = hn::Lanes(df);
  std::size_t x = 0;
  for (; x + n <= count; x += n) {
    hn::StoreU(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(ds, in + x))), df, out + x);
  }
  for (; x < count; ++x) out[x] = static_cast<float>(in[x]);
}

void WidenBytes(const std::uint8_t* in, std::size_t count, float* out) { Widen(in, count, out); }
void WidenWords(const std::uint16_t* in, std::size_t count, float* out) { Widen(in, count, out); }

// Whether a block's 8-bit samples fill one 128-bit vector (x86 with
// AVX-512): their largest and smallest are then reduced together in bytes.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
template <class D>
constexpr bool kPairedBytes = std::is_same<hn::VFromD<D>, hn::Vec128<std::uint8_t>>::value;

// The largest of `high` and the smallest of `low` in one reduction: the
// largest of each byte of `high` beside the largest of its complement in
// `low`, each pair kept apart while the halves fold (a block's range took
// two reductions over 32-bit lanes, the widest share of its time).
template <class D, class V>
void PairedByteRange(D, V high, V low, std::int32_t& hi, std::int32_t& lo) {
  const hn::Full128<std::uint8_t> d;
  const V inverse = hn::Not(low);
  V m = hn::Max(hn::InterleaveLower(d, high, inverse), hn::InterleaveUpper(d, high, inverse));
  m = hn::Max(m, hn::ShiftRightBytes<8>(d, m));
  m = hn::Max(m, hn::ShiftRightBytes<4>(d, m));
  m = hn::Max(m, hn::ShiftRightBytes<2>(d, m));
  hi = hn::ExtractLane(m, 0);
  lo = 255 - hn::ExtractLane(m, 1);
}
#else
template <class D>
constexpr bool kPairedBytes = false;
template <class D, class V>
void PairedByteRange(D, V, V, std::int32_t&, std::int32_t&) {}
#endif

// The largest and smallest sample of each block's window, from the
// samples themselves: each window clipped to the row (a window that leaves
// it meets the padding's 0), its samples reduced as they are and widened
// once at the end (the same integers as floats).
template <typename Sample>
void SampleRanges(const Sample* row, std::size_t width, std::size_t block, std::size_t blocks,
                  int reach, float* largest, float* smallest) {
  const hn::ScalableTag<std::int32_t> di;
  const hn::Rebind<Sample, decltype(di)> ds;
  const std::size_t n = hn::Lanes(ds);
  const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(block) + 2 * reach;
  const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(width);
  for (std::size_t j = 0; j < blocks; ++j) {
    const std::ptrdiff_t a0 = static_cast<std::ptrdiff_t>(j * block) - reach;
    const std::ptrdiff_t a = std::max<std::ptrdiff_t>(a0, 0), b = std::min(a0 + span, end);
    const bool padded = a0 < 0 || a0 + span > end;
    if (a >= b) {
      largest[j] = smallest[j] = 0.0f;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(b - a);
    const Sample* p = row + a;
    std::int32_t hi, lo;
    if (length >= n) {
      auto vh = hn::LoadU(ds, p), vl = vh;
      std::size_t i = n;
      for (; i + n <= length; i += n) {
        const auto v = hn::LoadU(ds, p + i);
        vh = hn::Max(vh, v);
        vl = hn::Min(vl, v);
      }
      if (i < length) {  // the last vector again from its end
        const auto v = hn::LoadU(ds, p + length - n);
        vh = hn::Max(vh, v);
        vl = hn::Min(vl, v);
      }
      if constexpr (kPairedBytes<decltype(ds)>) {
        PairedByteRange(ds, vh, vl, hi, lo);
      } else {
        hi = hn::GetLane(hn::MaxOfLanes(di, hn::PromoteTo(di, vh)));
        lo = hn::GetLane(hn::MinOfLanes(di, hn::PromoteTo(di, vl)));
      }
    } else {
      hi = lo = p[0];
      for (std::size_t i = 1; i < length; ++i) {
        hi = std::max<std::int32_t>(hi, p[i]);
        lo = std::min<std::int32_t>(lo, p[i]);
      }
    }
    if (padded) lo = 0;  // samples are never below 0
    largest[j] = static_cast<float>(hi);
    smallest[j] = static_cast<float>(lo);
  }
}

void ByteRanges(const std::uint8_t* row, std::size_t width, std::size_t block, std::size_t blocks,
                int reach, float* largest, float* smallest) {
  SampleRanges(row, width, block, blocks, reach, largest, smallest);
}
void WordRanges(const std::uint16_t* row, std::size_t width, std::size_t block,
                std::size_t blocks, int reach, float* largest, float* smallest) {
  SampleRanges(row, width, block, blocks, reach, largest, smallest);
}

void BlockBounds(const float* largest, const float* smallest, std::size_t blocks, int rows,
                 float slope, float base, float* bounds) {
  const hn::ScalableTag<float> d;
  const std::size_t n = hn::Lanes(d);
  const auto s = hn::Set(d, slope), b = hn::Set(d, base);
  std::size_t j = 0;
  for (; j + n <= blocks; j += n) {
    auto hi = hn::LoadU(d, largest + j), lo = hn::LoadU(d, smallest + j);
    for (int r = 1; r < rows; ++r) {
      hi = hn::Max(hi, hn::LoadU(d, largest + r * blocks + j));
      lo = hn::Min(lo, hn::LoadU(d, smallest + r * blocks + j));
    }
    hn::StoreU(hn::Add(hn::Mul(s, hn::Sub(hi, lo)), b), d, bounds + j);
  }
  for (; j < blocks; ++j) {  // the same steps, one block at a time
    float hi = largest[j], lo = smallest[j];
    for (int r = 1; r < rows; ++r) {
      hi = hi > largest[r * blocks + j] ? hi : largest[r * blocks + j];
      lo = lo < smallest[r * blocks + j] ? lo : smallest[r * blocks + j];
    }
    bounds[j] = slope * (hi - lo) + base;
  }
}

const ApproximateKernels kApproximateKernels = {HWY_TARGET,
                                                &Columns<std::uint8_t>,
                                                &Columns<std::uint16_t>,
                                                &Rows,
                                                &Intervals,
                                                &Decide,
                                                &ReferenceResponses<std::uint8_t>,
                                                &ReferenceResponses<std::uint16_t>,
                                                &RowSquares,
                                                &ColumnPairs<std::uint8_t>,
                                                &ColumnPairs<std::uint16_t>,
                                                &WidenBytes,
                                                &WidenWords,
                                                &BlockBounds,
                                                &ByteRanges,
                                                &WordRanges};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace grayedge
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace grayedge {

namespace {
const std::vector<const ApproximateKernels*>& Tables() {
  static const std::vector<const ApproximateKernels*> tables = [] {
    const ApproximateKernels* const compiled[] = {
#ifdef HWY_CHOOSE_TARGET_LIST
        HWY_CHOOSE_TARGET_LIST(kApproximateKernels),
#endif
        HWY_CHOOSE_FALLBACK(kApproximateKernels)};
    return RunnableTables(compiled);
  }();
  return tables;
}
}  // namespace

const ApproximateKernels& BestApproximateKernels() { return *Tables().front(); }

const ApproximateKernels& ApproximateKernelsFor(const RowKernels& kernels) {
  const std::vector<const ApproximateKernels*>& tables = Tables();
  for (const ApproximateKernels* t : tables) {
    if (t->target == kernels.target) return *t;
  }
  return *tables.back();
}

}  // namespace grayedge
#endif  // HWY_ONCE
