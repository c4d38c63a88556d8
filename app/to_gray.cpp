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
// in the same order as GrayOf, four lanes of double at a time.
__attribute__((target("avx2"))) inline __m128i GrayOfFour(__m128i bytes) {
  const __m128i redLanes =
      _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i greenLanes =
      _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i blueLanes =
      _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256d red = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, redLanes));
  const __m256d green = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, greenLanes));
  const __m256d blue = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, blueLanes));
  __m256d s = _mm256_mul_pd(red, _mm256_set1_pd(kRedWeight));
  s = _mm256_add_pd(s, _mm256_mul_pd(green, _mm256_set1_pd(kGreenWeight)));
  s = _mm256_add_pd(s, _mm256_mul_pd(blue, _mm256_set1_pd(kBlueWeight)));
  const __m128i whole = _mm256_cvttpd_epi32(s);
  const __m256d fraction = _mm256_sub_pd(s, _mm256_cvtepi32_pd(whole));
  const __m256d above = _mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GT_OQ);
  // A true comparison is all ones, which as int32 lanes is -1.
  const __m128i up = _mm256_cvtpd_epi32(_mm256_and_pd(above, _mm256_set1_pd(1.0)));
  return _mm_add_epi32(whole, up);
}

__attribute__((target("avx2"))) void ConvertRowAvx2(const unsigned char* rgb, unsigned char* gray,
                                                    int count) {
  const __m128i lowBytes =
      _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int j = 0;
  // Each step loads 16 bytes at pixel j + 4, so 28 bytes from pixel j must exist.
  for (; j + 10 <= count; j += 8) {
    const unsigned char* p = rgb + 3 * j;
    const __m128i first = GrayOfFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i second = GrayOfFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)));
    const __m128i packed =
        _mm_unpacklo_epi32(_mm_shuffle_epi8(first, lowBytes), _mm_shuffle_epi8(second, lowBytes));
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
