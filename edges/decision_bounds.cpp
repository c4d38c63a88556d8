#include "edges/decision_bounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "edges/kernel.h"

namespace grayedge {

namespace {

std::atomic<double> boundScale{1.0};

// gamma(m) = m u / (1 - m u): a sum of m rounded steps of relative error at
// most u lies within gamma(m) of the sum of the magnitudes of its terms.
double Gamma(double m, double u) { return m * u / (1.0 - m * u); }

float RoundedUp(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) >= v ? f : std::nextafter(f, INFINITY);
}

double Sum(const std::vector<float>& v, bool twice) {
  double s = v.empty() ? 0.0 : std::fabs(static_cast<double>(v[0]));
  for (std::size_t d = 1; d < v.size(); ++d) s += (twice ? 2.0 : 1.0) * std::fabs(static_cast<double>(v[d]));
  return s;
}

SeparableFactors MakeFactors(float s2, int rowReach, int columnReach) {
  SeparableFactors f;
  f.rowReach = rowReach;
  f.columnReach = columnReach;
  const auto fill = [&](int reach, std::vector<float>& gauss, std::vector<float>& slope) {
    for (int d = 0; d <= reach; ++d) {
      const double e = std::exp(-static_cast<double>(d) * d / (static_cast<double>(s2) + s2));
      gauss.push_back(static_cast<float>(e));
      slope.push_back(static_cast<float>(e * (static_cast<double>(d) / s2)));
    }
  };
  fill(rowReach, f.rowGauss, f.rowSlope);
  fill(columnReach, f.columnGauss, f.columnSlope);
  return f;
}

}  // namespace

// The bound E on |approximate - reference| of each response, for samples
// 0 .. M. All sums below run over the clipped window dy in -R .. R,
// dx in -C .. C; x stands for the samples, every one in 0 .. M.
//
// 1. The reference. Each step is c_k = float(double(c_(k-1) + v w)): the
//    product is exact in double (at most 16 + 24 bits), the double sum
//    rounds by at most 2^-53 of it, the float by 2^-24 of that, so each
//    step has a relative error below u' = 2^-24 + 2^-52. A sum of n such
//    steps (the first rounds too) lies within gamma(n, u') sum |w x| <=
//    gamma(n, u') M sum |w| of the exact sum S = sum w x (recursive
//    summation), n the terms that step this response.
// 2. The separable sum. With g(d) = gauss[|d|] and s(d) = sign(d)
//    slope[|d|], the product kernels kX(dy, dx) = g(dy) s(-dx) and
//    kY(dy, dx) = s(dy) g(dx) give S' = sum k x with |S - S'| <=
//    M D, D = sum |w - k| (computed here, product exact in double): the
//    2-D float weights and the products of the 1-D float factors differ
//    by their roundings only, about 1.5 units of the weight's last place.
// 3. The float passes (edges/approximate_hwy.cpp), any order of targets,
//    fused or not. Down the columns, for gx: V = g(0) x0 + sum_d g(d)
//    (x_-d + x_d), for gy: sum_d slope[d] (x_d - x_-d), where the sums and
//    differences of two samples are exact integers; a dot product of m
//    terms computed step by step lies within gamma(m, u) of the sum of its
//    terms' magnitudes (u = 2^-24, with or without fused steps), so
//    |V^ - V| <= gamma(R + 1) M A_r, A_r = sum_dy |g(dy)| (B_r = sum
//    |s(dy)| for gy). Along the row, gx = sum_d slope[d] (V^_x-d -
//    V^_x+d), gy = g(0) V^_x + sum_d g(d) (V^_x-d + V^_x+d): the pair
//    rounds once more, so it lies within gamma(C + 2) B_c M A_r (1 +
//    gamma(R + 1)) of the same sum of the exact V^, which lies within
//    B_c gamma(R + 1) M A_r of S'. In all, for gx, M A_r B_c (gamma(R+1)
//    + gamma(C+2)(1 + gamma(R+1))); for gy the same with B_r A_c.
// 4. Subnormal products and sums round by 2^-149 at most, absolutely: each
//    rounded step of either side adds that much, far below the rest.
// E = max over gx and gy of (1) + (2) + (3) + (4), computed in double and
// widened by (1 + 2^-30) for the roundings of this computation (a few
// thousand terms at most, each 2^-53), then rounded up to float.
double ResponseBound(const BandKernel& reference, const SeparableFactors& f, float s2,
                     int maxSample) {
  const double M = maxSample;
  const double uRef = 0x1p-24 + 0x1p-52, u = 0x1p-24;
  double sumX = 0, sumY = 0, dX = 0, dY = 0;
  double nX = 0, nY = 0;
  for (const CorrelationTerm& t : reference.terms) {
    if (t.weightX != 0.0f) ++nX;
    if (t.weightY != 0.0f) ++nY;
    sumX += std::fabs(static_cast<double>(t.weightX));
    sumY += std::fabs(static_cast<double>(t.weightY));
  }
  const int R = f.rowReach, C = f.columnReach;
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -C; dx <= C; ++dx) {
      const KernelWeights w = WeightsAt(dy, dx, s2);
      const double gy = f.rowGauss[std::abs(dy)], gx = f.columnGauss[std::abs(dx)];
      const double sy = (dy < 0 ? -1.0 : 1.0) * f.rowSlope[std::abs(dy)];
      const double sx = (dx < 0 ? -1.0 : 1.0) * f.columnSlope[std::abs(dx)];
      dX += std::fabs(static_cast<double>(w.x) - gy * -sx);
      dY += std::fabs(static_cast<double>(w.y) - sy * gx);
    }
  }
  const double Ar = Sum(f.rowGauss, true), Br = Sum(f.rowSlope, true);
  const double Ac = Sum(f.columnGauss, true), Bc = Sum(f.columnSlope, true);
  const double gv = Gamma(R + 1, u), gh = Gamma(C + 2, u);
  const double passes = gv + gh * (1 + gv);
  const double window = (2.0 * R + 1) * (2.0 * C + 1);
  const double subnormal = (window + 4.0 * (R + C + 2)) * 0x1p-149;
  const double eX = Gamma(nX, uRef) * M * sumX + M * dX + M * Ar * Bc * passes + subnormal;
  const double eY = Gamma(nY, uRef) * M * sumY + M * dY + M * Br * Ac * passes + subnormal;
  return std::max(eX, eY) * (1 + 0x1p-30);
}

// A bound on every reference magnitude of a pixel from the range of the
// samples its window meets, so that blocks of pixels can be passed over
// without their responses (edges/band_passes.cpp, the largest magnitude's
// pass). With w_p = (weightX, weightY) of term p, x_p in [lo, hi] and the
// exact sums S = sum_p w_p x_p, for a unit vector u and c = (lo + hi) / 2:
// u.S = sum (u.w_p)(x_p - c) + c u.W <= (hi - lo) / 2 f(u) + M |W|, with
// f(u) = sum |u.w_p| and W = sum w_p (0 for kernels odd in x or y, but not
// assumed). |S| is the largest u.S, so |S| <= (hi - lo) F / 2 + M |W|,
// F = max f. f(theta) is periodic in pi and changes by at most
// |dtheta| sum |w_p| (|d(u.w)/dtheta| <= |w_p|), so with K angles k pi / K,
// F <= max_k f + (pi / 2K + 2^-40) sum |w_p| (2^-40 for the cosines'
// roundings). The reference's responses lie within E of S each, so |g| <=
// |S| + sqrt(2) E, and its magnitude float(sqrt(gx^2 + gy^2)) is at most
// |g| (1 + 2^-23). The slope F / 2 and base M |W| + 1.5 E, widened by
// (1 + 2^-20)(1 + 2^-30) (the roundings of this double computation, and
// the float product and sum of the bound, each at most 2^-24 down: (1 +
// 2^-20)(1 - 2^-24)^2 > 1 + 2^-23) and rounded up, give float steps that
// never fall below the magnitude.
namespace {
// F and |W| of a kernel's weights, which its sigma and reaches set; the
// last kernel's are kept (a detection frame after frame makes the same).
struct Directions {
  float s2 = -1;
  int rowReach = -1, columnReach = -1;
  double F = 0, W = 0;
};

Directions DirectionsOf(const BandKernel& reference, float s2, int rowReach, int columnReach) {
  static std::mutex mutex;
  static Directions last;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (last.s2 == s2 && last.rowReach == rowReach && last.columnReach == columnReach) return last;
  }
  constexpr int kAngles = 128;
  const double pi = 3.14159265358979323846;
  double wx = 0, wy = 0, lengths = 0, largest = 0;
  for (const CorrelationTerm& t : reference.terms) {
    wx += t.weightX;
    wy += t.weightY;
    lengths += std::hypot(static_cast<double>(t.weightX), static_cast<double>(t.weightY));
  }
  for (int k = 0; k < kAngles; ++k) {
    const double c = std::cos(k * pi / kAngles), s = std::sin(k * pi / kAngles);
    double f = 0;
    for (const CorrelationTerm& t : reference.terms) f += std::fabs(c * t.weightX + s * t.weightY);
    largest = std::max(largest, f);
  }
  Directions d;
  d.s2 = s2;
  d.rowReach = rowReach;
  d.columnReach = columnReach;
  d.F = largest + (pi / (2 * kAngles) + 0x1p-40) * lengths;
  d.W = std::hypot(wx, wy);
  const std::lock_guard<std::mutex> lock(mutex);
  last = d;
  return d;
}

void RangeBound(const Directions& d, int maxSample, double e, DecisionMargins& m) {
  const double widen = (1 + 0x1p-20) * (1 + 0x1p-30);
  m.rangeSlope = RoundedUp(d.F / 2 * widen);
  m.rangeBase = RoundedUp((maxSample * d.W + 1.5 * e) * widen);
}
}  // namespace

// From E to the margins of each decision (edges/approximate_hwy.cpp takes
// them; X, Y the approximate responses, gx, gy the reference's, each
// within E of the other).
//  - Magnitude: the reference's m = float(sqrt(gx^2 + gy^2)) in double lies
//    within (2^-24 + 2^-52) |g| of |g| = sqrt(gx^2 + gy^2), and |g| within
//    sqrt(2) E of sqrt(X^2 + Y^2) (the distance of the two points), which
//    the float steps of m~ = sqrtf(X X + Y Y) give within 2u of itself
//    (products and sum u each, halved by the root, then the root's own
//    rounding). So |m - m~| <= sqrt(2) E (1 + 4u) + 4u m~ (with 2u of
//    headroom) and the float sums m~ -/+ (1.5 E + 2^-19 m~) cover it with
//    their own roundings: 1.5 > sqrt(2) (1 + 6u) and 2^-19 = 32u.
//    Squares below 2^-126 (|X| < 2^-63) err absolutely by less than
//    2^-63, which the 0.08 E of headroom covers for any E >= 2^-40.
//  - Normalised value: float(m / N) is monotone in m, so m in [lo, hi]
//    gives float(m / N) in [float(lo / N), float(hi / N)]: the bound stays
//    exact through the division.
//  - Class: slope = float(gy / gx) against a float t (+-tan(pi/8),
//    +-tan(3pi/8)). When |X| > E, gx is not 0 and has X's sign sX. If
//    q = gy / gx >= t + 2^-22 |t|, at least two of t's spacings above t,
//    float(q) > t; if q <= t - 2^-22 |t|, float(q) < t. q - t = sX z / |gx|
//    with z = gy - t gx, so sX z >= 2^-22 |t| |gx| settles the first and
//    sX z <= -2^-22 |t| |gx| the second. The computed Z = Y - t X lies
//    within E (1 + |t|) of z and within 2.1u (|t X| + |Y|) of Y - t X, and
//    |gx| <= |X| + E: |Z| > E (1 + |t|)(1 + 2^-16) + 2^-20 (|t| |X| + |Y|)
//    settles the comparison on Z's side (2^-16 covers 2^-22 |t| E; 2^-20
//    covers 2.1u + 2^-22 and the roundings of the margin's own sum).
//  - Suppression and thresholds: comparisons of intervals (v > a is
//    settled when v's low end is above a's high end, or v's high end is
//    not above a's low end), and of a threshold with an interval.
CertifiedKernel MakeCertifiedKernel(const BandKernel& reference, float s2, int rowReach,
                                    int columnReach, int maxSample) {
  CertifiedKernel k;
  k.factors = MakeFactors(s2, rowReach, columnReach);
  if (reference.terms.empty()) return k;
  // Beyond 4096 terms (sigma above about 9.8) the reference's own rounding
  // alone, gamma(n) M sum |w|, grows past 2^-12 of the largest response a
  // kernel can give: the bound would leave a large share of the pixels
  // open, and the reference's steps on planes cost less.
  const double n = static_cast<double>(reference.terms.size());
  if (n * 0x1p-24 > 0x1p-12) return k;
  const double e = ResponseBound(reference, k.factors, s2, maxSample) *
                   boundScale.load(std::memory_order_relaxed);
  if (!(e >= 0x1p-40) || !std::isfinite(e)) return k;
  DecisionMargins& m = k.margins;
  m.slopes = ComputeSlopeBounds();
  m.response = RoundedUp(e);
  m.magnitude = RoundedUp(1.5 * static_cast<double>(m.response));
  const double widen = 1 + 0x1p-16;
  m.classPi8 = RoundedUp(e * (1 + static_cast<double>(m.slopes.tanPi8)) * widen);
  m.class3Pi8 = RoundedUp(e * (1 + static_cast<double>(m.slopes.tan3Pi8)) * widen);
  // The test scale narrows the blocks' bound too.
  RangeBound(DirectionsOf(reference, s2, rowReach, columnReach), maxSample, e, m);
  m.rangeSlope *= static_cast<float>(boundScale.load(std::memory_order_relaxed));
  k.usable = true;
  return k;
}

void SetDecisionBoundScale(double scale) { boundScale.store(scale, std::memory_order_relaxed); }

}  // namespace grayedge
