#include <immintrin.h>

#include <algorithm>

#include "app/gray_weights.h"
#include "image/rgb_image.h"

namespace grayedge {

namespace {

// The weighted sum lies in [0, 254.898], so truncation toward zero is the
// floor, and whole + (fraction > 0.5) is exactly Round(s).
unsigned char GrayOf(unsigned red, unsigned green, unsigned blue) {
  double s = red * kRedWeight;
  s = s + green * kGreenWeight;
  s = s + blue * kBlueWeight;
  const int whole = static_cast<int>(s);
  const double fraction = s - whole;
  return static_cast<unsigned char>(whole + (fraction > 0.5 ? 1 : 0));
}

void ConvertRowPortable(const unsigned char* rgb, unsigned char* gray, int count) {
  for (int j = 0; j < count; ++j) gray[j] = GrayOf(rgb[3 * j], rgb[3 * j + 1], rgb[3 * j + 2]);
}

// Four pixels from the first 12 of 16 loaded bytes, with the same operations
// in the same order as GrayOf, in four lanes of double.
//
// Each sample is placed in the low byte of a 64-bit lane whose upper bits are
// those of 2^52; as a double that lane is exactly 2^52 + sample, so
// subtracting 2^52 gives the sample exactly.
// For s >= 0, floor(s) + (s - floor(s) > 0.5) equals ceil(s - 0.5), and
// s - 0.5 is exact for s >= 0.5 (below it both sides give 0).
__attribute__((target("avx2"))) inline __m256d Samples(__m256i bytes, __m256i lanes) {
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  const __m256i biased =
      _mm256_or_si256(_mm256_shuffle_epi8(bytes, lanes), _mm256_castpd_si256(two52));
  return _mm256_sub_pd(_mm256_castsi256_pd(biased), two52);
}

__attribute__((target("avx2"))) inline __m128i GrayOfFour(__m256i bytes) {
  const __m256i redLanes = _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1,
                                            -1, -1, 6, -1, -1, -1, -1, -1, -1, -1, 9, -1, -1, -1,
                                            -1, -1, -1, -1);
  const __m256i greenLanes = _mm256_add_epi8(redLanes, _mm256_set1_epi64x(1));
  const __m256i blueLanes = _mm256_add_epi8(redLanes, _mm256_set1_epi64x(2));
  __m256d s = _mm256_mul_pd(Samples(bytes, redLanes), _mm256_set1_pd(kRedWeight));
  s = _mm256_add_pd(s, _mm256_mul_pd(Samples(bytes, greenLanes), _mm256_set1_pd(kGreenWeight)));
  s = _mm256_add_pd(s, _mm256_mul_pd(Samples(bytes, blueLanes), _mm256_set1_pd(kBlueWeight)));
  const __m256d rounded =
      _mm256_round_pd(_mm256_sub_pd(s, _mm256_set1_pd(0.5)), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  return _mm256_cvttpd_epi32(rounded);
}

// Loads the 16 bytes at p into both 128-bit halves. The shuffles work within
// a half, so the low half serves pixels 0 and 1 and the high half 2 and 3.
__attribute__((target("avx2"))) inline __m256i LoadFour(const unsigned char* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void ConvertRowAvx2(const unsigned char* rgb,
                                                     unsigned char* gray, int count) {
  const __m128i lowBytes =
      _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int j = 0;
  // Each step loads 16 bytes at pixel j + 4, so 28 bytes from pixel j must exist.
  for (; j + 10 <= count; j += 8) {
    const unsigned char* p = rgb + 3 * j;
    const __m128i first = GrayOfFour(LoadFour(p));
    const __m128i second = GrayOfFour(LoadFour(p + 12));
    const __m128i packed = _mm_unpacklo_epi32(_mm_shuffle_epi8(first, lowBytes),
                                              _mm_shuffle_epi8(second, lowBytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(gray + j), packed);
  }
  ConvertRowPortable(rgb + 3 * j, gray + j, count - j);
}

using RowConverter = void (*)(const unsigned char*, unsigned char*, int);

RowConverter ChooseRowConverter() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? ConvertRowAvx2 : ConvertRowPortable;
}

}  // namespace

void ConvertRowToGray(const unsigned char* rgb, unsigned char* gray, int count) {
  static const RowConverter convert = ChooseRowConverter();
  convert(rgb, gray, count);
}

void ConvertRowToGrayPortable(const unsigned char* rgb, unsigned char* gray, int count) {
  ConvertRowPortable(rgb, gray, count);
}

void RgbImage::ToGray(GrayImage& gray) const {
  if (!data || !gray.data) return;
  const int rows = std::min(height, gray.height);
  const int columns = std::min(width, gray.width);
  for (int i = 0; i < rows; ++i) ConvertRowToGray(data[i], gray.data[i], columns);
}

}  // namespace grayedge
