#include "edges/correlation.h"

#include <immintrin.h>

#include <cstdlib>

namespace grayedge {

void PaddedPlane::FreeValues::operator()(double* values) const { std::free(values); }

bool PaddedPlane::Build(unsigned char* const* rows, int height, int width, int padRows,
                        int padCols) {
  paddedWidth_ = (width + kStrip - 1) / kStrip * kStrip;
  stride_ = static_cast<std::size_t>(paddedWidth_) + 2 * static_cast<std::size_t>(padCols);
  const std::size_t planeRows = static_cast<std::size_t>(height) + 2 * static_cast<std::size_t>(padRows);
  values_.reset(static_cast<double*>(std::calloc(planeRows * stride_, sizeof(double))));
  if (!values_) return false;
  padRows_ = padRows;
  padCols_ = padCols;
  for (int y = 0; y < height; ++y) {
    double* out = values_.get() + static_cast<std::size_t>(y + padRows) * stride_ + padCols;
    for (int x = 0; x < width; ++x) out[x] = rows[y][x];
  }
  return true;
}

void PaddedPlane::Release() { values_.reset(); }

std::vector<PlaneTerm> ToPlaneTerms(const PaddedPlane& plane, const std::vector<KernelTerm>& terms) {
  std::vector<PlaneTerm> planeTerms;
  planeTerms.reserve(terms.size());
  for (const KernelTerm& t : terms) planeTerms.push_back({plane.Offset(t.dy, t.dx), t.weight});
  return planeTerms;
}

namespace {

// Term after term over the whole row: each pixel still sees its terms in
// order, and the inner loop runs across pixels.
void CorrelateRowPortable(const double* row, const std::vector<PlaneTerm>& terms, int count,
                          float* response) {
  for (int x = 0; x < count; ++x) response[x] = 0.0f;
  for (const PlaneTerm& t : terms) {
    const double* source = row + t.offset;
    for (int x = 0; x < count; ++x) {
      response[x] = static_cast<float>(source[x] * t.weight + response[x]);
    }
  }
}

// A strip of pixels keeps its responses in registers across all terms.
// A sample (an integer up to 255) times a float weight is exact in double,
// so the fused multiply-add rounds exactly as the product and sum would; the
// pair of conversions then rounds the sum to float as storing it would.
__attribute__((target("avx2,fma"))) void CorrelateRowAvx2(const double* row,
                                                          const std::vector<PlaneTerm>& terms,
                                                          int count, float* response) {
  constexpr int kRegisters = 8;
  for (int x0 = 0; x0 < count; x0 += 4 * kRegisters) {
    __m256d sum[kRegisters];
    for (int r = 0; r < kRegisters; ++r) sum[r] = _mm256_setzero_pd();
    for (const PlaneTerm& t : terms) {
      const double* source = row + t.offset + x0;
      const __m256d weight = _mm256_set1_pd(t.weight);
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        const __m256d exact = _mm256_fmadd_pd(_mm256_loadu_pd(source + 4 * r), weight, sum[r]);
        sum[r] = _mm256_cvtps_pd(_mm256_cvtpd_ps(exact));
      }
    }
    for (int r = 0; r < kRegisters; ++r) {
      _mm_storeu_ps(response + x0 + 4 * r, _mm256_cvtpd_ps(sum[r]));
    }
  }
}

// GCC 12's AVX-512 conversion intrinsics trip a false uninitialised warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) void CorrelateRowAvx512(const double* row,
                                                          const std::vector<PlaneTerm>& terms,
                                                          int count, float* response) {
  constexpr int kRegisters = 8;
  for (int x0 = 0; x0 < count; x0 += 8 * kRegisters) {
    __m512d sum[kRegisters];
    for (int r = 0; r < kRegisters; ++r) sum[r] = _mm512_setzero_pd();
    for (const PlaneTerm& t : terms) {
      const double* source = row + t.offset + x0;
      const __m512d weight = _mm512_set1_pd(t.weight);
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        const __m512d exact = _mm512_fmadd_pd(_mm512_loadu_pd(source + 8 * r), weight, sum[r]);
        sum[r] = _mm512_cvtps_pd(_mm512_cvtpd_ps(exact));
      }
    }
    for (int r = 0; r < kRegisters; ++r) {
      _mm256_storeu_ps(response + x0 + 8 * r, _mm512_cvtpd_ps(sum[r]));
    }
  }
}

#pragma GCC diagnostic pop

SimdPath forcedPath = SimdPath::kPortable;
bool pathForced = false;

}  // namespace

SimdPath BestSimdPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return SimdPath::kAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdPath::kAvx2;
  return SimdPath::kPortable;
}

SimdPath ActiveSimdPath() {
  static const SimdPath best = BestSimdPath();
  return pathForced ? forcedPath : best;
}

void ForceSimdPath(SimdPath path) {
  forcedPath = path;
  pathForced = true;
}

void CorrelateRow(SimdPath path, const PaddedPlane& plane, const std::vector<PlaneTerm>& terms,
                  int y, float* response) {
  const double* row = plane.At(y, 0);
  const int count = plane.PaddedWidth();
  switch (path) {
    case SimdPath::kAvx512:
      return CorrelateRowAvx512(row, terms, count, response);
    case SimdPath::kAvx2:
      return CorrelateRowAvx2(row, terms, count, response);
    case SimdPath::kPortable:
      return CorrelateRowPortable(row, terms, count, response);
  }
}

}  // namespace grayedge
