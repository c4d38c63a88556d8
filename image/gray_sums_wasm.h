#pragma once

// The gray conversion's sums on WebAssembly, where Highway has no double
// vectors: 128-bit f64x2 vectors of wasm_simd128.h, two pixels a vector, with
// the operations of the scalar sum in the same order (see gray_rows_hwy.cpp).

#include <wasm_simd128.h>

#include <cstddef>

#include "grayedge/gray_conversion.h"

namespace grayedge {

// gray[i] = Round(w.red * red[i] + w.green * green[i] + w.blue * blue[i])
// for i below `count`, an even number.
template <typename Sample>
inline void GraySumsF64x2(const Sample* red, const Sample* green, const Sample* blue,
                          Sample* gray, std::size_t count, const GrayWeights& w) {
  const auto pair = [](const Sample* p) { return wasm_f64x2_make(p[0], p[1]); };
  for (std::size_t i = 0; i < count; i += 2) {
    v128_t s = wasm_f64x2_mul(pair(red + i), wasm_f64x2_splat(w.red));
    s = wasm_f64x2_add(s, wasm_f64x2_mul(pair(green + i), wasm_f64x2_splat(w.green)));
    s = wasm_f64x2_add(s, wasm_f64x2_mul(pair(blue + i), wasm_f64x2_splat(w.blue)));
    const v128_t whole = wasm_f64x2_floor(s);
    const v128_t up = wasm_f64x2_gt(wasm_f64x2_sub(s, whole), wasm_f64x2_splat(0.5));
    const v128_t rounded = wasm_f64x2_add(whole, wasm_v128_and(up, wasm_f64x2_splat(1.0)));
    gray[i] = static_cast<Sample>(wasm_f64x2_extract_lane(rounded, 0));
    gray[i + 1] = static_cast<Sample>(wasm_f64x2_extract_lane(rounded, 1));
  }
}

}  // namespace grayedge
