#pragma once

// The Canny detector with every setting explicit, the thread count included.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grayedge/status.h"
#include "grayedge/gray_image.h"
#include "grayedge/gray_image16.h"

namespace grayedge {

class CannyWorkspace;
struct CannyLevels;
struct CannyPlanes;

// What `high` and `low` are measured in. In every mode a pixel is strong
// when its suppressed value is greater than `high` (equal is not), and
// hysteresis joins pixels greater than `low`.
enum class ThresholdMode {
  // Fractions of the largest gradient magnitude: every magnitude is divided
  // (in float) by the normaliser, the frame's own largest magnitude or
  // maxMagnitude when that is set, before suppression.
  kRelative,
  // Values of the gradient magnitude itself; nothing is divided, so a
  // pixel's result never depends on the rest of the frame beyond its kernel.
  kAbsolute,
  // Fractions of the pixels. Take the height x width gradient magnitudes of
  // the frame, all of them and before suppression, sorted: v(1) <= ... <=
  // v(N). A fraction q gives the threshold v(k), k = ceil(q N) limited to
  // 1 .. N (q N formed in double, exact). Suppression and thresholds then
  // work as in kAbsolute. Ties are not broken: every pixel equal to v(k)
  // lies on the same side (not above), so at most (1 - q) N pixels are
  // above; the result depends on no order of pixels.
  kQuantile,
  // Chosen from the frame, as relative thresholds: the magnitudes are
  // divided as in kRelative, their histogram over 256 equal bins of 0..1
  // is split by Otsu's method at bin t (edges/otsu_level.h: the first bin
  // of greatest between-class variance), and then high = (t + 1) / 256 and
  // low = ratio x high (both in float), as relative thresholds; `high`
  // and `low` are not used. MATLAB's edge(I, 'canny') chooses its own too.
  kOtsu,
};

// What the kernels read beyond the image's edge (for a row or column index
// p outside 0 .. n - 1 of an image n samples across):
enum class BorderMode {
  kZero,       // 0 (the sample is skipped): CannyEdges' own, the default
  // The image mirrored about its edge samples, which are not repeated
  // (gfedcb|abcdefgh|gfedcba), as OpenCV's BORDER_REFLECT_101 (its
  // default) and scipy's "mirror"; a kernel wider than the image reflects
  // again at the far edge, so p is taken modulo 2 (n - 1) and then, when
  // n or more, as 2 (n - 1) - p; an image one sample across repeats it.
  kReflect,
  kReplicate,  // the edge sample repeated (aaaaaa|abcdefgh|hhhhhhh), OpenCV's BORDER_REPLICATE
};

// The index within 0 .. n - 1 (n > 0) that `border` reads for p;
// kZero's answer is -1 for every p outside.
long long BorderIndex(BorderMode border, long long p, long long n);

struct CannyOptions {
  float high = 0.2f;  // strong threshold, in the unit of `thresholds`
  float low = 0.1f;   // weak threshold, for hysteresis
  float ratio = 0.5f;  // kOtsu: low = ratio x high
  ThresholdMode thresholds = ThresholdMode::kRelative;
  // Relative mode: when above 0, the normaliser instead of the frame's own
  // largest magnitude (steady thresholds across the frames of a video:
  // pass the first frame's). Magnitudes above it give values above 1. The
  // other modes divide by nothing, and it only scales `planes`. Negative or
  // not finite: kInvalidArgument.
  float maxMagnitude = 0.0f;
  float sigma = 1.0f;
  BorderMode border = BorderMode::kZero;
  bool searched = false;  // CannyEdgesSearched's sizing and suppression
  // 0: every core the calling context allows (all of them, or the limit of
  // an enclosing WithThreads or oneTBB arena); 1: the calling thread only;
  // N: at most N threads. The result is the same for every value.
  int threads = 0;
  // When set, told how many of the image's rows are done, from any of the
  // detector's threads but one call at a time, with counts that never
  // decrease; for progress displays. Rows count as done once their
  // responses are (most of the work), and rowsTotal is reported only once
  // the edge map is written. Left empty it costs nothing.
  std::function<void(int rowsDone, int rowsTotal)> onProgress;
  // When set, read before each row of the gradients (the long stage) and
  // between stages, from any of the detector's threads; once it holds true
  // the detection stops at the next read and returns kCancelled, with the
  // image (or `edges`) as it was: the map is written only after the last
  // read. Another thread, or onProgress, may set it.
  const std::atomic<bool>* cancel = nullptr;
  // When set, the working planes come from here and stay there for the
  // next call (canny_workspace.h). Else the planes of the last call without
  // a workspace are kept for the next such call in the process, so that
  // calls in a loop map their memory once; they are freed when a larger
  // frame needs more, or at exit.
  CannyWorkspace* workspace = nullptr;
  // When set, `height` rows of `width` bytes, the image's size: pixels whose
  // byte is 0 lie outside, and are never edges, nor does hysteresis pass
  // through them; the largest magnitude (the relative normaliser), the
  // quantiles and Otsu's histogram are taken over the pixels inside alone.
  // The responses, directions and suppression use the whole image as
  // ever (a pixel inside next to the mask's edge is compared with its
  // neighbours outside), so inside the mask nothing but the levels changes.
  const unsigned char* const* mask = nullptr;
  // When set, told the levels the detection used (below).
  CannyLevels* levels = nullptr;
  // When set, filled with the frame's planes (below); costs 5 bytes a pixel.
  CannyPlanes* planes = nullptr;
};

// The numbers behind one detection.
struct CannyLevels {
  float largestMagnitude = 0.0f;  // the frame's own (inside the mask), before any division
  // What every magnitude was divided by before suppression: 1 in absolute
  // and quantile modes; 0 when relative with a largest magnitude of 0
  // (every value then counts as 0).
  float normaliser = 1.0f;
  // The thresholds as compared with suppressed values (in quantile mode the
  // chosen magnitudes; otherwise `high` and `low` as given).
  float high = 0.0f, low = 0.0f;
};

// The planes of one detection, row-major, height x width, before
// suppression: the same in every threshold mode.
struct CannyPlanes {
  int height = 0, width = 0;
  // The gradient magnitude divided (in float) by maxMagnitude when set,
  // else by the frame's largest magnitude (all 0 when that is 0): 0..1
  // unless maxMagnitude is below the frame's largest.
  std::vector<float> magnitude;
  // The direction class of each pixel: 1 Vertical, 2 Diagonal45 (towards
  // the upper right), 3 Horizontal, 4 Diagonal135 (towards the lower right).
  std::vector<std::uint8_t> direction;
  // When both are set, the planes are written there instead, height x width
  // values each, row-major, in the caller's memory, and the vectors stay
  // empty (for callers that own the arrays, such as the Python module).
  float* magnitudeInto = nullptr;
  std::uint8_t* directionInto = nullptr;
};

// Turns the image in place into the edge map that CannyEdges (or, with
// `searched`, CannyEdgesSearched) gives, to the bit, with the default
// options; the other modes as described above. Fails with kInvalidArgument
// for a negative thread count or maxMagnitude and kNoMemory when working
// memory cannot be had, kCancelled when `cancel` stopped it; the image is
// then unchanged.
Status DetectEdges(GrayImage& image, const CannyOptions& options);

// The same for a frame the caller no longer needs: the detector keeps its
// working codes in the frame's own rows as soon as no part of the detection
// reads their samples, instead of a plane of a byte a pixel beside them, and
// `edges` (which may be `image` itself) then holds the map in those rows.
// The image is left empty by a call that got past the checks of the
// options, whether it then succeeds or fails.
Status DetectEdges(GrayImage&& image, GrayImage& edges, const CannyOptions& options);
// Whether that call keeps its codes in the frame with these options (it
// then takes no plane of codes from a workspace): not for the planes
// output, which is detected on whole planes.
bool CodesGoInFrame(const CannyOptions& options);

// The map of a frame the caller keeps, into `edges`, with no copy of the
// frame: as the 16-bit call below, into the rows of `edges` when it already
// has the frame's size, else into a new raster (the empty raster for the
// empty frame). `edges` may be `image` itself, which then turns into its
// map as with DetectEdges(image, options). On failure `edges` is left as
// it was.
Status DetectEdges(const GrayImage& image, GrayImage& edges, const CannyOptions& options);

// The detector on 16-bit samples: the same steps with the samples
// themselves (0..65535) as intensities. Thresholds act on normalised
// magnitudes, so a map at 16 bits and one of the same image at 8 bits are
// nearly the same; `edges` becomes an 8-bit raster of the image's size
// holding the map, 255 on edges and 0 elsewhere (the empty raster for an
// empty image): its own rows when it already has that size (a caller
// detecting frame after frame then maps no new pages for the map), else
// new ones, in one block: huge pages where the system gives them, or the
// block of the last such map freed when it has room (the process keeps
// that one block for the next map). On failure `edges` is left as it was.
Status DetectEdges(const GrayImage16& image, GrayImage& edges, const CannyOptions& options);

// The same for an image the caller no longer needs: its rows are freed as
// soon as the gradients are taken, before the map is made, so that the map
// takes their place in memory (a frame's peak is then the detector's planes
// and the larger of the image and the map). The image is left empty by a
// call that got that far, whether it then succeeds or finds no memory for
// the map; on an earlier failure it is left as it was.
Status DetectEdges(GrayImage16&& image, GrayImage& edges, const CannyOptions& options);

// The edge map of `height` rows of `width` 8-bit samples into `out` (rows
// of as many bytes, which may be the samples' own), with no copy of either:
// for callers whose rows live elsewhere, such as the Python module's
// arrays. Fails as DetectEdges does, with `out` then as it was.
Status DetectEdgesOnRows(const unsigned char* const* rows, int height, int width,
                         unsigned char* const* out, const CannyOptions& options);
// The same from rows of 16-bit samples, as DetectEdges on a GrayImage16.
Status DetectEdgesOnRows(const std::uint16_t* const* rows, int height, int width,
                         unsigned char* const* out, const CannyOptions& options);

// The side n of the detector's n x n kernel for sigma, before it is clipped
// to the image (which changes no result): CannyEdges' sizing, or with
// `searched` CannyEdgesSearched's (sigma 1: 7 and 7; sigma 2: 15 and 13;
// 1 for sigma 0). -1 for a sigma that is not finite, which the programs and
// bindings refuse.
long long CannyKernelSize(float sigma, bool searched);

// Settings that cannot work as a caller likely means them, one sentence
// each ("low (0.5) is above high (0.2): ..."), for a warning; empty when
// there is none. They change no result.
std::vector<std::string> CannyWarnings(const CannyOptions& options);

// The settings a warning is about.
enum class CannySetting { kHigh, kLow, kSigma, kMaxMagnitude, kRatio };
// How a caller names a setting of a given value (the shortest decimal that
// reads back as the float) in its own words: the program's "--low 0.5",
// Python's "low (0.5)". The first form's names are "high", "low", "sigma"
// "maxMagnitude" and "ratio", as "NAME (VALUE)".
using CannySettingName = std::function<std::string(CannySetting setting, const std::string& value)>;
// The same sentences, each setting named by `name`.
std::vector<std::string> CannyWarnings(const CannyOptions& options, const CannySettingName& name);

}  // namespace grayedge
