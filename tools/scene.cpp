/*
 * Paints a synthetic landscape by working out each pixel's colour from its position alone.
 * MakeScene turns a pixel into fractions of the image size, SceneAt picks the colour there, with
 * houses painted over sky and ground, and a hash adds grain before ToByte cuts the sum to a byte.
 * Nothing carries over between pixels.
 */
#include "tools/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace grayedge::tools {

namespace {

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A small integer hash, so the grain does not depend on the library's rand.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// As v grows downwards, roof < top < base must hold.
struct House {
  double left, right, base, top, roof;  // in units of the image size
  Colour wall;
};

Colour SceneAt(double u, double v, std::uint32_t seed) {
  // u, v in [0, 1): u across, v down.
  const double horizon = 0.55 + 0.04 * std::sin(6.0 * u + seed);
  const double ridge = 0.42 + 0.06 * std::sin(9.0 * u + 1.3 * seed) + 0.03 * std::sin(23.0 * u);
  Colour c;
  if (v < ridge) {
    c = Mix({70, 120, 200}, {190, 215, 240}, v / ridge);
    const double du = u - 0.78, dv = v - 0.18, d = std::sqrt(du * du + dv * dv);
    if (d < 0.07)
      c = {250, 235, 160};
    else if (d < 0.09)
      c = Mix({250, 235, 160}, c, (d - 0.07) / 0.02);
  } else if (v < horizon) {
    // Here ridge <= v < horizon, so the divisor is above zero.
    c = Mix({80, 100, 90}, {60, 110, 60}, (v - ridge) / (horizon - ridge));
  } else {
    c = Mix({70, 140, 60}, {40, 100, 35}, (v - horizon) / (1.0 - horizon));
    // The half width grows from 0.02 at the horizon towards 0.27 at the bottom edge.
    const double roadHalf = 0.02 + 0.25 * (v - horizon) / (1.0 - horizon);
    if (std::fabs(u - 0.45) < roadHalf) {
      c = {110, 110, 115};
      if (std::fabs(u - 0.45) < roadHalf * 0.05 && std::fmod(v * 40.0, 1.0) < 0.5) {
        c = {240, 240, 230};
      }
    }
  }
  static const House houses[] = {
      {0.08, 0.22, 0.62, 0.50, 0.42, {200, 80, 60}},
      {0.60, 0.72, 0.60, 0.51, 0.45, {220, 210, 180}},
      {0.80, 0.95, 0.66, 0.52, 0.44, {90, 110, 160}},
  };
  for (const House& h : houses) {
    const double mid = 0.5 * (h.left + h.right), half = 0.5 * (h.right - h.left);
    if (u >= h.left && u < h.right && v >= h.top && v < h.base) {
      c = h.wall;
      // Before fmod the value runs from 0 to 4, which gives four windows across the wall.
      const double wu = std::fmod((u - h.left) / half * 2.0, 1.0);
      const double wv = (v - h.top) / (h.base - h.top);
      if (wu > 0.3 && wu < 0.7 && wv > 0.2 && wv < 0.5) c = {40, 50, 70};
    } else if (v >= h.roof && v < h.top &&
               std::fabs(u - mid) < half * 1.1 * (v - h.roof) / (h.top - h.roof)) {
      // The roof widens from a point to 1.1 times the wall's half width, so its eaves overhang.
      c = {120, 50, 40};
    }
  }
  return c;
}

unsigned char ToByte(double value) {
  // Clamping comes first because converting an out-of-range double is undefined; the fraction is
  // dropped.
  return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
}

}  // namespace

RgbImage MakeScene(int height, int width, unsigned seed) {
  RgbImage image(height, width);
  for (int y = 0; y < image.height; ++y) {
    unsigned char* row = image.data[y];
    // Sampling at pixel centres keeps v below 1: height 4 gives 0.125 to 0.875.
    const double v = (y + 0.5) / height;
    for (int x = 0; x < image.width; ++x) {
      const double u = (x + 0.5) / width;
      const Colour c = SceneAt(u, v, seed);
      // The remainder 0 to 12 becomes -6 to 6; without the cast to int, the unsigned subtraction
      // would wrap.
      const double grain = static_cast<int>(Hash(x, y, seed) % 13) - 6;
      row[3 * x] = ToByte(c.r + grain);
      row[3 * x + 1] = ToByte(c.g + grain);
      row[3 * x + 2] = ToByte(c.b + grain);
    }
  }
  return image;
}

}  // namespace grayedge::tools
