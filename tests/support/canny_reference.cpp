#include "support/canny_reference.h"

#include <cmath>
#include <deque>
#include <utility>

namespace grayedge::test {

namespace {

int LiteralRound(double v) {
  const double f = std::floor(v);
  return v - f > 0.5 ? static_cast<int>(f) + 1 : static_cast<int>(f);
}

template <typename T>
T** NewPlane(int height, int width) {
  T** rows = new T*[height];
  for (int i = 0; i < height; ++i) rows[i] = new T[width];
  return rows;
}

template <typename T>
void DeletePlane(T** rows, int height) {
  for (int i = 0; i < height; ++i) delete[] rows[i];
  delete[] rows;
}

bool Interior(int y, int x, int height, int width) {
  return y >= 1 && y <= height - 2 && x >= 1 && x <= width - 2;
}

void Trace(int y0, int x0, float low, int height, int width, float** edgeMap,
           float** suppressed, TraceOrder order) {
  if (!Interior(y0, x0, height, width)) return;
  static const int dr[8] = {-1, -1, -1, 1, 1, 1, 0, 0};
  static const int dc[8] = {0, -1, 1, 0, -1, 1, 1, -1};
  std::deque<std::pair<int, int>> work{{y0, x0}};
  while (!work.empty()) {
    std::pair<int, int> p;
    if (order == TraceOrder::kQueue) {
      p = work.front();
      work.pop_front();
    } else {
      p = work.back();
      work.pop_back();
    }
    for (int k = 0; k < 8; ++k) {
      const int r = p.first + dr[k], c = p.second + dc[k];
      // The frame never qualifies.
      if (!Interior(r, c, height, width)) continue;
      if (edgeMap[r][c] != 0 && suppressed[r][c] > low) {
        edgeMap[r][c] = 0;
        work.emplace_back(r, c);
      }
    }
  }
}

}  // namespace

int ReferenceHalfWidth(float sigma, bool searched) {
  const float s2 = static_cast<float>(static_cast<double>(sigma) * sigma);
  if (!(s2 > 0)) return 0;
  if (!searched) return LiteralRound(std::sqrt(-2.0 * std::log(0.005) * s2));
  for (int g = 0; g < 50; ++g) {
    if (std::exp(static_cast<double>(-(g * g)) / (2.0 * s2)) < 0.01) return (2 * g - 1) / 2;
  }
  return 48;
}

void ReferenceCanny(GrayImage& image, float high, float low, float sigma, bool searched,
                    TraceOrder order) {
  const int height = image.height, width = image.width;
  if (!image.data || height <= 0 || width <= 0) return;
  float** intensity = NewPlane<float>(height, width);
  float** magnitude = NewPlane<float>(height, width);
  int** direction = NewPlane<int>(height, width);
  float** suppressed = NewPlane<float>(height, width);
  float** edgeMap = NewPlane<float>(height, width);

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) intensity[y][x] = static_cast<float>(image.data[y][x]);
  }
  const float s2 = static_cast<float>(static_cast<double>(sigma) * sigma);
  const bool gaussian = s2 > 0;
  const int W = ReferenceHalfWidth(sigma, searched);
  const int n = 2 * W + 1;
  float** kernelX = NewPlane<float>(n, n);
  float** kernelY = NewPlane<float>(n, n);
  for (int dy = -W; dy <= W; ++dy) {
    for (int dx = -W; dx <= W; ++dx) {
      const double e = std::exp(static_cast<double>(-(dy * dy + dx * dx)) / (s2 + (double)s2));
      kernelY[dy + W][dx + W] = gaussian ? static_cast<float>(e * (dy / (double)s2)) : 0.0f;
      kernelX[dy + W][dx + W] = gaussian ? static_cast<float>(e * (-dx / (double)s2)) : 0.0f;
    }
  }
  const float tanPi8 = static_cast<float>(std::tan(0.39269908169872414));
  const float tan3Pi8 = static_cast<float>(std::tan(1.1780972450961724));
  float maxMagnitude = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float gx = 0, gy = 0;
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          const int sy = y + a - W, sx = x + b - W;
          if (sy < 0 || sy >= height || sx < 0 || sx >= width) continue;
          const double v = intensity[sy][sx];
          gx = static_cast<float>(v * (double)kernelX[a][b] + (double)gx);
          gy = static_cast<float>(v * (double)kernelY[a][b] + (double)gy);
        }
      }
      int cls;
      if (gx == 0) {
        cls = 1;
      } else {
        const float slope = static_cast<float>((double)gy / (double)gx);
        if (tanPi8 < slope && slope <= tan3Pi8) cls = 2;
        else if (-tanPi8 < slope && slope <= tanPi8) cls = 3;
        else if (-tan3Pi8 < slope && slope <= -tanPi8) cls = 4;
        else cls = 1;
      }
      direction[y][x] = cls;
      magnitude[y][x] = static_cast<float>(std::sqrt((double)gx * gx + (double)gy * gy));
      if (maxMagnitude < magnitude[y][x]) maxMagnitude = magnitude[y][x];
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      magnitude[y][x] = maxMagnitude == 0 ? 0.0f : magnitude[y][x] / maxMagnitude;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) suppressed[y][x] = 0;  // the frame: no edge
  }
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      const float v = magnitude[y][x];
      float A, B;
      switch (direction[y][x]) {
        case 1:
          if (searched) {
            suppressed[y][x] = 0;
            continue;
          }
          A = magnitude[y - 1][x];
          B = magnitude[y + 1][x];
          break;
        case 2:
          A = magnitude[y - 1][x + 1];
          B = magnitude[y + 1][x - 1];
          break;
        case 3:
          A = magnitude[y][x - 1];
          B = magnitude[y][x + 1];
          break;
        default:
          A = magnitude[y - 1][x - 1];
          B = magnitude[y + 1][x + 1];
          break;
      }
      suppressed[y][x] = (v > A && v >= B) ? v : 0;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      edgeMap[y][x] = Interior(y, x, height, width) && suppressed[y][x] > high ? 0 : 255;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (edgeMap[y][x] == 0) Trace(y, x, low, height, width, edgeMap, suppressed, order);
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.data[y][x] = edgeMap[y][x] == 0 ? 255 : 0;
  }
  DeletePlane(intensity, height);
  DeletePlane(magnitude, height);
  DeletePlane(direction, height);
  DeletePlane(suppressed, height);
  DeletePlane(edgeMap, height);
  DeletePlane(kernelX, n);
  DeletePlane(kernelY, n);
}

}  // namespace grayedge::test
