#include "edges/gradient_rows.h"

#include <immintrin.h>

#include <cmath>

namespace grayedge {

SlopeBounds ComputeSlopeBounds() {
  return {static_cast<float>(std::tan(0.39269908169872414)),
          static_cast<float>(std::tan(1.1780972450961724))};
}

namespace {

std::uint8_t DirectionOf(float gx, float gy, SlopeBounds bounds) {
  if (gx == 0.0f) return kVertical;
  const float slope = gy / gx;
  if (slope > bounds.tanPi8 && slope <= bounds.tan3Pi8) return kDiagonal45;
  if (slope > -bounds.tanPi8 && slope <= bounds.tanPi8) return kHorizontal;
  if (slope > -bounds.tan3Pi8 && slope <= -bounds.tanPi8) return kDiagonal135;
  return kVertical;
}

float ClassifyPortable(const float* gx, const float* gy, int begin, int width, SlopeBounds bounds,
                       float* magnitude, std::uint8_t* direction, float rowMax) {
  for (int x = begin; x < width; ++x) {
    direction[x] = DirectionOf(gx[x], gy[x], bounds);
    const double gxd = gx[x], gyd = gy[x];
    magnitude[x] = static_cast<float>(std::sqrt(gxd * gxd + gyd * gyd));
    if (rowMax < magnitude[x]) rowMax = magnitude[x];
  }
  return rowMax;
}

float SuppressOne(const float* above, const float* here, const float* below, std::uint8_t c, int x,
                  bool dropVertical) {
  float a, b;
  switch (c) {
    case kVertical:
      if (dropVertical) return 0.0f;
      a = above[x];
      b = below[x];
      break;
    case kDiagonal45:
      a = above[x + 1];
      b = below[x - 1];
      break;
    case kHorizontal:
      a = here[x - 1];
      b = here[x + 1];
      break;
    default:  // kDiagonal135
      a = above[x - 1];
      b = below[x + 1];
      break;
  }
  const float v = here[x];
  return v > a && v >= b ? v : 0.0f;
}

// The square root of a sum of squares of four floats, in double.
__attribute__((target("avx2"))) inline __m128 HypotFour(__m128 gx, __m128 gy) {
  const __m256d x = _mm256_cvtps_pd(gx), y = _mm256_cvtps_pd(gy);
  const __m256d sum = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
  return _mm256_cvtpd_ps(_mm256_sqrt_pd(sum));
}

__attribute__((target("avx2"))) float ClassifyAvx2(const float* gx, const float* gy, int width,
                                                   SlopeBounds bounds, float* magnitude,
                                                   std::uint8_t* direction) {
  const __m256 t1 = _mm256_set1_ps(bounds.tanPi8), t3 = _mm256_set1_ps(bounds.tan3Pi8);
  const __m256 minusT1 = _mm256_set1_ps(-bounds.tanPi8), minusT3 = _mm256_set1_ps(-bounds.tan3Pi8);
  const __m256i firstBytes = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256 rowMax = _mm256_setzero_ps();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256 vx = _mm256_loadu_ps(gx + x), vy = _mm256_loadu_ps(gy + x);
    // gx = 0 gives an infinite or NaN slope, which lies in no interval: Vertical.
    const __m256 slope = _mm256_div_ps(vy, vx);
    const __m256 d45 =
        _mm256_and_ps(_mm256_cmp_ps(slope, t1, _CMP_GT_OQ), _mm256_cmp_ps(slope, t3, _CMP_LE_OQ));
    const __m256 hor = _mm256_and_ps(_mm256_cmp_ps(slope, minusT1, _CMP_GT_OQ),
                                     _mm256_cmp_ps(slope, t1, _CMP_LE_OQ));
    const __m256 d135 = _mm256_and_ps(_mm256_cmp_ps(slope, minusT3, _CMP_GT_OQ),
                                      _mm256_cmp_ps(slope, minusT1, _CMP_LE_OQ));
    __m256i cls = _mm256_set1_epi32(kVertical);
    cls = _mm256_add_epi32(cls, _mm256_and_si256(_mm256_castps_si256(d45), _mm256_set1_epi32(1)));
    cls = _mm256_add_epi32(cls, _mm256_and_si256(_mm256_castps_si256(hor), _mm256_set1_epi32(2)));
    cls = _mm256_add_epi32(cls, _mm256_and_si256(_mm256_castps_si256(d135), _mm256_set1_epi32(3)));
    // Eight int32 lanes to eight bytes.
    const __m256i words = _mm256_packs_epi32(cls, cls);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m256i gathered = _mm256_permutevar8x32_epi32(bytes, firstBytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(direction + x), _mm256_castsi256_si128(gathered));

    const __m128 low = HypotFour(_mm256_castps256_ps128(vx), _mm256_castps256_ps128(vy));
    const __m128 high = HypotFour(_mm256_extractf128_ps(vx, 1), _mm256_extractf128_ps(vy, 1));
    const __m256 m = _mm256_set_m128(high, low);
    _mm256_storeu_ps(magnitude + x, m);
    rowMax = _mm256_max_ps(rowMax, m);  // magnitudes are never NaN
  }
  float lanes[8];
  _mm256_storeu_ps(lanes, rowMax);
  float best = 0.0f;
  for (float lane : lanes) best = best < lane ? lane : best;
  return ClassifyPortable(gx, gy, x, width, bounds, magnitude, direction, best);
}

__attribute__((target("avx2"))) inline __m256 Keeps(__m256 v, const float* a, const float* b) {
  return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_loadu_ps(a), _CMP_GT_OQ),
                       _mm256_cmp_ps(v, _mm256_loadu_ps(b), _CMP_GE_OQ));
}

__attribute__((target("avx2"))) inline __m256 IsClass(__m256i classes, int c) {
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(classes, _mm256_set1_epi32(c)));
}

// Every class's test for eight pixels; each pixel's class picks its own.
__attribute__((target("avx2"))) void SuppressAvx2(const float* above, const float* here,
                                                  const float* below, const std::uint8_t* classes,
                                                  int width, bool dropVertical, float* out) {
  const __m256 verticalAllowed = _mm256_castsi256_ps(_mm256_set1_epi32(dropVertical ? 0 : -1));
  int x = 1;
  for (; x + 8 <= width - 1; x += 8) {
    const __m256 v = _mm256_loadu_ps(here + x);
    const __m256i cls =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(classes + x)));
    const __m256 vertical = _mm256_and_ps(
        _mm256_and_ps(Keeps(v, above + x, below + x), verticalAllowed), IsClass(cls, kVertical));
    const __m256 d45 =
        _mm256_and_ps(Keeps(v, above + x + 1, below + x - 1), IsClass(cls, kDiagonal45));
    const __m256 hor =
        _mm256_and_ps(Keeps(v, here + x - 1, here + x + 1), IsClass(cls, kHorizontal));
    const __m256 d135 =
        _mm256_and_ps(Keeps(v, above + x - 1, below + x + 1), IsClass(cls, kDiagonal135));
    const __m256 keep = _mm256_or_ps(_mm256_or_ps(vertical, d45), _mm256_or_ps(hor, d135));
    _mm256_storeu_ps(out + x, _mm256_and_ps(keep, v));
  }
  for (; x < width - 1; ++x) out[x] = SuppressOne(above, here, below, classes[x], x, dropVertical);
}

}  // namespace

float ClassifyRow(SimdPath path, const float* gx, const float* gy, int width, SlopeBounds bounds,
                  float* magnitude, std::uint8_t* direction) {
  if (path != SimdPath::kPortable) return ClassifyAvx2(gx, gy, width, bounds, magnitude, direction);
  return ClassifyPortable(gx, gy, 0, width, bounds, magnitude, direction, 0.0f);
}

void SuppressRow(SimdPath path, const float* above, const float* here, const float* below,
                 const std::uint8_t* classes, int width, bool dropVertical, float* out) {
  if (path != SimdPath::kPortable) {
    SuppressAvx2(above, here, below, classes, width, dropVertical, out);
    return;
  }
  for (int x = 1; x < width - 1; ++x) {
    out[x] = SuppressOne(above, here, below, classes[x], x, dropVertical);
  }
}

}  // namespace grayedge
