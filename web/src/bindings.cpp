// The WebAssembly module's C interface, for web/src/grayedge.mjs: plain
// pointers and sizes. Every buffer a call returns comes from malloc and is
// freed by the caller with ge_free; a call that fails returns null (or -1)
// and leaves its reason for ge_error.

#include <emscripten.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edges/target_detection.h"  // for the tests of every target only
#include "grayedge/canny_options.h"
#include "grayedge/edge_chains.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "grayedge/parallel.h"
#include "grayedge/rgb_image.h"
#include "grayedge/rgb_image16.h"

using namespace grayedge;

// Progress of the running detector, to the module's onProgress, which
// answers 1 to stop the detection (the page's callback threw: grayedge.mjs
// keeps the exception for the caller), else 0. Workers of the pthreads
// build have no onProgress and answer 0.
EM_JS(int, ge_report_progress, (int done, int total), {
  return Module["onProgress"] ? Module["onProgress"](done, total) : 0;
});

namespace {

std::string lastError;
// Set when onProgress asks the running detection to stop; read by the
// detector's threads between rows.
std::atomic<bool> stopAsked{false};

void Fail(std::string reason) { lastError = std::move(reason); }

// True for a passed call; for a failed one, keeps its reason for ge_error.
bool Succeeded(const Status& status) {
  if (!status) Fail(status.reason);
  return static_cast<bool>(status);
}

// The gray and colour rasters of a sample type.
template <typename Sample>
struct RastersOf;
template <>
struct RastersOf<std::uint8_t> {
  using Gray = GrayImage;
  using Rgb = RgbImage;
};
template <>
struct RastersOf<std::uint16_t> {
  using Gray = GrayImage16;
  using Rgb = RgbImage16;
};

// The bytes of one row of a raster of `channels` samples a pixel.
template <typename Raster>
std::size_t RowBytes(const Raster& raster, int channels) {
  return static_cast<std::size_t>(raster.width) * channels * sizeof(**raster.data);
}

// Rows of a raster into one interleaved block at out.
template <typename Raster>
void CopyRowsOut(const Raster& raster, int channels, void* out) {
  const std::size_t rowBytes = RowBytes(raster, channels);
  for (int y = 0; y < raster.height; ++y) {
    if (rowBytes) std::memcpy(static_cast<char*>(out) + rowBytes * y, raster.data[y], rowBytes);
  }
}

// The same into a block from malloc.
template <typename Raster>
std::uint8_t* Interleaved(const Raster& raster, int channels) {
  auto* out =
      static_cast<std::uint8_t*>(std::malloc(RowBytes(raster, channels) * raster.height + 1));
  if (!out) {
    Fail("out of memory for the image");
    return nullptr;
  }
  CopyRowsOut(raster, channels, out);
  return out;
}

// Rows of an interleaved block at `pixels` into a raster of as many channels.
template <typename Raster>
void CopyRowsIn(const void* pixels, int channels, Raster& raster) {
  const std::size_t rowBytes = RowBytes(raster, channels);
  for (int y = 0; y < raster.height; ++y) {
    const char* in = static_cast<const char*>(pixels) + rowBytes * y;
    if (rowBytes) std::memcpy(raster.data[y], in, rowBytes);
  }
}

bool ValidSize(int width, int height) {
  if (width < 0 || height < 0 || static_cast<long long>(width) * height > kMaxPixels) {
    Fail("the image size is out of range");
    return false;
  }
  return true;
}

// The gray raster of interleaved pixels of 1, 3 or 4 channels of maximum
// value maxVal (255 for bytes); alpha is dropped, as the loader drops it.
// False when memory runs out.
template <typename Sample>
bool GrayOf(const Sample* pixels, int width, int height, int channels, int maxVal,
            typename RastersOf<Sample>::Gray& gray, const GrayWeights& weights = kLConeWeights) {
  gray = typename RastersOf<Sample>::Gray(height, width);
  if (gray.height != height) {
    Fail("out of memory for the image");
    return false;
  }
  gray.maxVal = maxVal;
  if (channels == 1) {
    CopyRowsIn(pixels, 1, gray);
    return true;
  }
  typename RastersOf<Sample>::Rgb rgb(height, width);
  if (rgb.height != height) {
    Fail("out of memory for the image");
    return false;
  }
  rgb.maxVal = maxVal;
  for (int y = 0; y < height; ++y) {
    const Sample* in = pixels + static_cast<std::size_t>(width) * channels * y;
    Sample* out = rgb.data[y];
    for (int x = 0; x < width; ++x) {
      out[3 * x] = in[channels * x];
      out[3 * x + 1] = in[channels * x + 1];
      out[3 * x + 2] = in[channels * x + 2];
    }
  }
  ConvertToGray(rgb, gray, 1, weights);
  return true;
}

// A PNG file of interleaved pixels (1 channel gray, 3 colour) of maximum
// value maxVal (255 for bytes); its size in *size.
template <typename Sample>
std::uint8_t* EncodePng(const Sample* pixels, int width, int height, int channels, int maxVal,
                        std::size_t* size) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* stream = open_memstream(&buffer, &length);
  if (!stream) {
    Fail("out of memory for the PNG file");
    return nullptr;
  }
  const auto write = [&](auto&& raster, int rasterChannels) {
    if (raster.height != height) return OutOfMemory("the image");
    raster.maxVal = maxVal;
    CopyRowsIn(pixels, rasterChannels, raster);
    return WriteImage(stream, raster, FileFormat::kPng);
  };
  Status status = channels == 1 ? write(typename RastersOf<Sample>::Gray(height, width), 1)
                                : write(typename RastersOf<Sample>::Rgb(height, width), 3);
  if (std::fclose(stream) != 0 && status) status = OutOfMemory("the PNG file");
  if (!Succeeded(status)) {
    std::free(buffer);
    return nullptr;
  }
  *size = length;
  return reinterpret_cast<std::uint8_t*>(buffer);
}

bool ValidMaximum(int maxVal) {
  if (maxVal < 1 || maxVal > 65535) {
    Fail("the maximum value is not 1 to 65535");
    return false;
  }
  return true;
}

// 16-bit samples of maximum value maxVal: none above it (as a file's).
bool ValidSamples(const std::uint16_t* pixels, std::size_t count, int maxVal) {
  if (!ValidMaximum(maxVal)) return false;
  for (std::size_t i = 0; maxVal < 65535 && i < count; ++i) {
    if (pixels[i] > maxVal) {
      Fail("sample " + std::to_string(pixels[i]) + " is above the maximum value " +
           std::to_string(maxVal));
      return false;
    }
  }
  return true;
}

bool ValidWeights(const GrayWeights& weights) {
  const std::string problem = GrayWeightsProblem(weights);
  if (problem.empty()) return true;
  Fail("weights: " + problem);
  return false;
}

std::size_t SampleCount(int width, int height, int channels) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels;
}

CannyOptions Options(float sigma, float low, float high, int searched, int threads) {
  CannyOptions options;
  options.sigma = sigma;
  options.low = low;
  options.high = high;
  options.searched = searched != 0;
  options.threads = threads;
  stopAsked = false;
  options.cancel = &stopAsked;
  options.onProgress = [](int done, int total) {
    if (ge_report_progress(done, total) != 0) stopAsked = true;
  };
  return options;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* ge_error() { return lastError.c_str(); }

EMSCRIPTEN_KEEPALIVE void* ge_malloc(std::size_t size) { return std::malloc(size ? size : 1); }

EMSCRIPTEN_KEEPALIVE void ge_free(void* p) { std::free(p); }

// Decodes a PNG, JPEG or Netpbm file of `size` bytes, turned as
// its Exif orientation says unless `orient` is 0. info receives width,
// height, channels (1 gray, 3 colour), bytes a sample (1, or with keepDepth
// 2 for a file deeper than 8 bits), the maximum value, the orientation
// applied (1 when none) and whether an Exif block was ignored (1, its
// reason then in ge_error); returns the samples, rows top to bottom,
// channels interleaved.
EMSCRIPTEN_KEEPALIVE std::uint8_t* ge_decode(const std::uint8_t* bytes, std::size_t size,
                                             int keepDepth, int orient, int* info) {
  if (size == 0) {
    Fail("the file is empty");
    return nullptr;
  }
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(bytes), size, "rb");
  if (!stream) {
    Fail("out of memory for the file");
    return nullptr;
  }
  LoadedImage image;
  LoadOptions options;
  options.keepDepth = keepDepth != 0;
  options.orient = orient != 0;
  const Status status = LoadImage(stream, image, options);
  std::fclose(stream);
  if (!Succeeded(status)) return nullptr;
  info[5] = image.orientation;
  info[6] = image.info.exifProblem.empty() ? 0 : 1;
  if (info[6]) Fail(image.info.exifProblem);
  const auto samples = [info](const auto& raster, int channels, int maxVal) {
    info[0] = raster.width;
    info[1] = raster.height;
    info[2] = channels;
    info[3] = sizeof(**raster.data);
    info[4] = maxVal;
    return Interleaved(raster, channels);
  };
  if (image.deep) {
    return image.colour ? samples(image.rgb16, 3, image.rgb16.maxVal)
                        : samples(image.gray16, 1, image.gray16.maxVal);
  }
  return image.colour ? samples(image.rgb, 3, 255) : samples(image.gray, 1, 255);
}

// The gray image of interleaved pixels of 1, 3 or 4 channels, by the
// weights red, green, blue (checked as GrayWeightsProblem checks them).
EMSCRIPTEN_KEEPALIVE std::uint8_t* ge_to_gray(const std::uint8_t* pixels, int width, int height,
                                              int channels, double red, double green,
                                              double blue) {
  const GrayWeights weights{red, green, blue};
  if (!ValidSize(width, height) || !ValidWeights(weights)) return nullptr;
  GrayImage gray;
  if (!GrayOf(pixels, width, height, channels, 255, gray, weights)) return nullptr;
  return Interleaved(gray, 1);
}

// The same at 16 bits, of maximum value maxVal.
EMSCRIPTEN_KEEPALIVE std::uint16_t* ge_to_gray16(const std::uint16_t* pixels, int width,
                                                 int height, int channels, int maxVal,
                                                 double red, double green, double blue) {
  const GrayWeights weights{red, green, blue};
  if (!ValidSize(width, height) || !ValidWeights(weights) ||
      !ValidSamples(pixels, SampleCount(width, height, channels), maxVal)) {
    return nullptr;
  }
  GrayImage16 gray;
  if (!GrayOf(pixels, width, height, channels, maxVal, gray, weights)) return nullptr;
  return reinterpret_cast<std::uint16_t*>(Interleaved(gray, 1));
}

// The detector with every setting: samples of `bytes` (1 or 2) a sample,
// maximum value maxVal; `settings` as CannySettings below; `mask`
// (width x height bytes, nonzero inside) may be null; the map into
// `edges` (width x height bytes), and when `magnitude` and `direction` are
// set, the planes into them. 0 on success, else -1.
struct CannySettings {
  float sigma, low, high, maxMagnitude, ratio;
  int searched, threads, thresholds, border;  // thresholds, border: the enums' order
};

// The detector's options of `settings` and `mask` (null: none), whose
// rows go to `insideRows`; false for a setting out of range.
bool OptionsOf(const CannySettings* settings, const std::uint8_t* mask, int width, int height,
               CannyOptions& options, std::vector<const unsigned char*>& insideRows) {
  if (settings->thresholds < 0 || settings->thresholds > static_cast<int>(ThresholdMode::kOtsu) ||
      settings->border < 0 || settings->border > static_cast<int>(BorderMode::kReplicate)) {
    Fail("a setting is out of range");
    return false;
  }
  options = Options(settings->sigma, settings->low, settings->high, settings->searched,
                    settings->threads);
  options.maxMagnitude = settings->maxMagnitude;
  options.ratio = settings->ratio;
  options.thresholds = static_cast<ThresholdMode>(settings->thresholds);
  options.border = static_cast<BorderMode>(settings->border);
  if (mask) {
    for (int y = 0; y < height; ++y) insideRows.push_back(mask + static_cast<std::size_t>(y) * width);
    options.mask = insideRows.data();
  }
  return true;
}

EMSCRIPTEN_KEEPALIVE int ge_canny_with(const void* gray, int width, int height, int bytes,
                                       int maxVal, const CannySettings* settings,
                                       const std::uint8_t* mask, std::uint8_t* edges,
                                       float* magnitude, std::uint8_t* direction) {
  if (!ValidSize(width, height)) return -1;
  CannyOptions options;
  std::vector<const unsigned char*> insideRows;
  if (!OptionsOf(settings, mask, width, height, options, insideRows)) return -1;
  CannyPlanes planes;
  if (magnitude && direction) {
    planes.magnitudeInto = magnitude;
    planes.directionInto = direction;
    options.planes = &planes;
  }
  GrayImage map;
  Status status;
  if (bytes == 2) {
    const auto* words = static_cast<const std::uint16_t*>(gray);
    if (!ValidMaximum(maxVal) || !ValidSamples(words, SampleCount(width, height, 1), maxVal)) {
      return -1;
    }
    GrayImage16 image;
    if (!GrayOf(words, width, height, 1, maxVal, image)) return -1;
    status = DetectEdges(image, map, options);
  } else {
    map = GrayImage(height, width);
    if (map.height != height) {
      Fail("out of memory for the image");
      return -1;
    }
    std::vector<const unsigned char*> rows;
    for (int y = 0; y < height; ++y) {
      rows.push_back(static_cast<const std::uint8_t*>(gray) + static_cast<std::size_t>(y) * width);
    }
    status = DetectEdgesOnRows(rows.data(), height, width, map.data, options);
  }
  if (!Succeeded(status)) return -1;
  CopyRowsOut(map, 1, edges);
  return 0;
}

// The edge map of a gray image (0 and 255), in place; 0 on success, else -1.
EMSCRIPTEN_KEEPALIVE int ge_canny(std::uint8_t* gray, int width, int height, float sigma,
                                  float low, float high, int searched, int threads) {
  if (!ValidSize(width, height)) return -1;
  GrayImage image;
  if (!GrayOf(gray, width, height, 1, 255, image)) return -1;
  if (!Succeeded(DetectEdges(image, Options(sigma, low, high, searched, threads)))) return -1;
  CopyRowsOut(image, 1, gray);
  return 0;
}

// The edge map of a 16-bit gray image of maximum value maxVal into `edges`
// (width x height bytes, 0 and 255); 0 on success, else -1.
EMSCRIPTEN_KEEPALIVE int ge_canny16(const std::uint16_t* gray, int width, int height, int maxVal,
                                    float sigma, float low, float high, int searched,
                                    int threads, std::uint8_t* edges) {
  if (!ValidSize(width, height) || !ValidSamples(gray, SampleCount(width, height, 1), maxVal)) {
    return -1;
  }
  GrayImage16 image;
  if (!GrayOf(gray, width, height, 1, maxVal, image)) return -1;
  GrayImage map;
  if (!Succeeded(DetectEdges(image, map, Options(sigma, low, high, searched, threads)))) return -1;
  CopyRowsOut(map, 1, edges);
  return 0;
}

// The edge chains of a gray image (8-bit, or with `deep` 16-bit of maximum
// value maxVal), with the settings and mask as ge_canny_with takes them: returns the points, x and y (with `attributes` also the
// magnitude and the angle) a point, as doubles; info receives the number of
// chains, of points, and a block of the chains' ends (uint32, each the
// index of the point after its chain's last), freed by the caller too.
EMSCRIPTEN_KEEPALIVE double* ge_chains(const void* gray, int width, int height, int deep,
                                       int maxVal, const CannySettings* settings,
                                       const std::uint8_t* mask, int attributes, int* info) {
  if (!ValidSize(width, height) || !ValidMaximum(maxVal)) return nullptr;
  EdgeChains chains;
  ChainOptions chainOptions;
  chainOptions.angles = attributes != 0;
  CannyOptions options;
  std::vector<const unsigned char*> insideRows;
  if (!OptionsOf(settings, mask, width, height, options, insideRows)) return nullptr;
  if (deep) {
    GrayImage16 image;
    if (!GrayOf(static_cast<const std::uint16_t*>(gray), width, height, 1, maxVal, image)) {
      return nullptr;
    }
    if (!Succeeded(TraceChains(image, options, chains, chainOptions))) return nullptr;
  } else {
    GrayImage image;
    if (!GrayOf(static_cast<const std::uint8_t*>(gray), width, height, 1, 255, image)) {
      return nullptr;
    }
    if (!Succeeded(TraceChains(image, options, chains, chainOptions))) return nullptr;
  }
  const std::size_t values = attributes ? 4 : 2;
  auto* points = static_cast<double*>(std::malloc(chains.points.size() * values * sizeof(double) + 1));
  auto* ends = static_cast<std::uint32_t*>(std::malloc(chains.Count() * sizeof(std::uint32_t) + 1));
  if (!points || !ends) {
    std::free(points);
    std::free(ends);
    Fail("out of memory for the chains");
    return nullptr;
  }
  double* out = points;
  for (const ChainPoint& p : chains.points) {
    *out++ = p.x;
    *out++ = p.y;
    if (attributes) {
      *out++ = p.magnitude;
      *out++ = p.angle;
    }
  }
  for (std::size_t k = 0; k < chains.Count(); ++k) ends[k] = static_cast<std::uint32_t>(chains.ends[k]);
  info[0] = static_cast<int>(chains.Count());
  info[1] = static_cast<int>(chains.points.size());
  info[2] = static_cast<int>(reinterpret_cast<std::uintptr_t>(ends));
  return points;
}

// A PNG file of interleaved pixels (1 channel gray, 3 colour) of
// `sampleBytes` bytes a sample: 1, or 2 for 16 bits of maximum value maxVal
// (scaled to 65535 as the native writer does); its size in *size.
EMSCRIPTEN_KEEPALIVE std::uint8_t* ge_encode_png(const void* pixels, int width, int height,
                                                 int channels, int sampleBytes, int maxVal,
                                                 std::size_t* size) {
  if (!ValidSize(width, height)) return nullptr;
  if (sampleBytes == 1) {
    return EncodePng(static_cast<const std::uint8_t*>(pixels), width, height, channels, 255, size);
  }
  const auto* samples = static_cast<const std::uint16_t*>(pixels);
  if (!ValidSamples(samples, SampleCount(width, height, channels), maxVal)) return nullptr;
  return EncodePng(samples, width, height, channels, maxVal, size);
}

// The side of the detector's kernel for sigma (before clipping to the
// image); -1 for one beyond an int (grayedge.mjs takes |sigma| <= 64 only).
EMSCRIPTEN_KEEPALIVE int ge_kernel_size(float sigma, int searched) {
  const long long side = CannyKernelSize(sigma, searched != 0);
  return side > (1 << 30) ? -1 : static_cast<int>(side);
}

// For tests and benchmarks: ge_canny (low 0.1, high 0.2) with the loops of compiled target `target`
// (0 the best, as ge_canny uses; the last the portable one), named by
// ge_target_name; -1 for a target this build lacks.
EMSCRIPTEN_KEEPALIVE int ge_canny_target(std::uint8_t* gray, int width, int height, float sigma,
                                         int searched, int threads, int target) {
  if (target < 0 || target >= RunnableTargetCount() || !ValidSize(width, height)) return -1;
  GrayImage image;
  if (!GrayOf(gray, width, height, 1, 255, image)) return -1;
  CannyOptions options;
  options.sigma = sigma;
  options.searched = searched != 0;
  options.threads = threads;
  if (!Succeeded(DetectEdgesOnTarget(image, options, target))) return -1;
  CopyRowsOut(image, 1, gray);
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* ge_target_name(int target) { return RunnableTargetName(target); }

// The threads a call with threads = 0 uses.
EMSCRIPTEN_KEEPALIVE int ge_threads() { return ResolveThreads(0); }

}  // extern "C"
