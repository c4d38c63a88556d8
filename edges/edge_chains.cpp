#include "grayedge/edge_chains.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "edges/chain_links.h"
#include "edges/chain_points.h"
#include "edges/working_plane.h"
#include "grayedge/parallel.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace grayedge {

void* detail::AllocateLarge(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  void* block = nullptr;
  if (bytes >= 2 * kHugePage) {
    if (posix_memalign(&block, kHugePage, bytes) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return block;
  }
  block = std::malloc(bytes ? bytes : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void detail::FreeLarge(void* block) noexcept { std::free(block); }

bool EdgeChains::Closed(std::size_t k) const {
  const std::size_t first = Begin(k), last = ends[k] - 1;
  return last > first && points[first].column == points[last].column &&
         points[first].row == points[last].row;
}

namespace {

struct Band {
  std::vector<std::uint32_t> pixels;
  std::vector<std::size_t> ends;
};

// The memory of the last call, kept for the next (as the detector keeps
// its planes), so that a loop of frames maps it once; calls at the same
// time each take their own.
struct ChainMemory {
  ChainLinks links;
  PlaneBlock magnitudeBlock, directionBlock;
  float* magnitude = nullptr;
  std::uint8_t* direction = nullptr;
  std::vector<Band> bands;

  bool Fit(std::size_t pixels) {
    magnitude = static_cast<float*>(magnitudeBlock.Get(pixels * sizeof(float)));
    direction = static_cast<std::uint8_t*>(directionBlock.Get(pixels));
    return magnitude && direction;
  }
};

class KeptMemory {
 public:
  KeptMemory() {
    std::lock_guard<std::mutex> lock(Mutex());
    own_ = std::move(Slot());
  }
  ~KeptMemory() {
    if (!own_) return;
    std::lock_guard<std::mutex> lock(Mutex());
    if (!Slot()) Slot() = std::move(own_);
  }
  KeptMemory(const KeptMemory&) = delete;
  KeptMemory& operator=(const KeptMemory&) = delete;
  ChainMemory* Get() {
    if (!own_) own_.reset(new (std::nothrow) ChainMemory());
    return own_.get();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Never destroyed: a call may still run while the process exits.
  static std::unique_ptr<ChainMemory>& Slot() {
    static auto* const slot = new std::unique_ptr<ChainMemory>();
    return *slot;
  }
  std::unique_ptr<ChainMemory> own_;
};

// The chains of `map` in their order, and their points.
// The chains of each task's rows are the same whatever the threads, so the
// order of the whole is too.
template <typename Sample>
void Chain(const Sample* const* samples, const GrayImage& map, const PointPlanes& planes,
           const CannyOptions& options, bool angles, ChainMemory& memory, EdgeChains& chains) {
  const int height = map.height;
  ChainLinks& links = memory.links;
  const int count = links.Tasks();
  // Chains with an end or a junction, then the loops free of junctions.
  std::vector<Band>& bands = memory.bands;
  bands.resize(2 * static_cast<std::size_t>(count));
  for (int pass = 0; pass < 2; ++pass) {
    ParallelFor(0, count, [&](int b) {
      Band& band = bands[static_cast<std::size_t>(pass * count + b)];
      band.pixels.clear();
      band.ends.clear();
      links.Trace(b, pass == 1, band.pixels, band.ends);
    });
  }
  std::vector<std::size_t> offsets(bands.size() + 1, 0);
  std::size_t chainCount = 0;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    offsets[b + 1] = offsets[b] + bands[b].pixels.size();
    chainCount += bands[b].ends.size();
  }
  std::vector<std::size_t> ends;
  ends.reserve(chainCount);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    for (std::size_t end : bands[b].ends) ends.push_back(offsets[b] + end);
  }
  const PixelResponses responses(options.sigma, options.searched, height, map.width);
  // The caller's own vector, so that a loop of frames writes into memory
  // already mapped; a resize that fails leaves it as it was.
  chains.points.resize(offsets.back());
  chains.ends.swap(ends);
  chains.height = height;
  chains.width = map.width;
  ParallelFor(0, static_cast<int>(bands.size()), [&](int b) {
    const Band& band = bands[static_cast<std::size_t>(b)];
    MakePoints(planes, band.pixels.data(), band.pixels.size(), angles ? samples : nullptr,
               &responses, chains.points.data() + offsets[static_cast<std::size_t>(b)]);
  });
}

template <typename Sample, typename Detect>
Status Trace(const Sample* const* samples, int height, int width, const CannyOptions& options,
             EdgeChains& chains, const ChainOptions& chainOptions, Detect&& detect) {
  const std::size_t pixels =
      std::max<std::size_t>(1, static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
  KeptMemory kept;
  ChainMemory* memory = kept.Get();
  if (!memory || !memory->Fit(pixels)) return OutOfMemory("the planes of the edge chains");
  CannyPlanes planes;
  planes.magnitudeInto = memory->magnitude;
  planes.directionInto = memory->direction;
  CannyOptions withPlanes = options;
  withPlanes.planes = &planes;
  // The planes are divided as relative (and otsu) thresholds divide;
  // absolute and quantile ones compare the magnitudes themselves, which a
  // normaliser of 1 gives (it changes nothing else in those modes; otsu's
  // levels come from the divided magnitudes, so it keeps its own).
  if (options.thresholds == ThresholdMode::kAbsolute ||
      options.thresholds == ThresholdMode::kQuantile) {
    withPlanes.maxMagnitude = 1.0f;
  }
  GrayImage map;
  if (Status s = detect(withPlanes, map); !s) return s;
  if (height == 0 || width == 0) {
    chains = EdgeChains();
    chains.height = height;
    chains.width = width;
    if (chainOptions.map) *chainOptions.map = std::move(map);
    return OkStatus();
  }
  Status status;
  try {
    WithThreads(options.threads, [&] {
      if (!memory->links.Build(map.data, height, width)) {
        status = OutOfMemory("the links of the edge chains");
        return;
      }
      const PointPlanes pointPlanes{height, width, memory->magnitude, memory->direction};
      Chain(samples, map, pointPlanes, options, chainOptions.angles, *memory, chains);
    });
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the edge chains");
  }
  if (!status) return status;
  if (chainOptions.map) *chainOptions.map = std::move(map);
  return OkStatus();
}

}  // namespace

Status TraceChains(const GrayImage& image, const CannyOptions& options, EdgeChains& chains,
                   const ChainOptions& chainOptions) {
  const int height = image.data ? image.height : 0, width = image.data ? image.width : 0;
  return Trace(
      static_cast<const unsigned char* const*>(image.data), height, width, options, chains,
      chainOptions, [&](const CannyOptions& o, GrayImage& map) -> Status {
        map = GrayImage(height, width);
        if (map.height != height) return OutOfMemory("the edge map");
        return DetectEdgesOnRows(image.data, height, width, map.data, o);
      });
}

Status TraceChains(const GrayImage16& image, const CannyOptions& options, EdgeChains& chains,
                   const ChainOptions& chainOptions) {
  const int height = image.data ? image.height : 0, width = image.data ? image.width : 0;
  return Trace(static_cast<const std::uint16_t* const*>(image.data), height, width, options,
               chains, chainOptions, [&](const CannyOptions& o, GrayImage& map) -> Status {
                 return DetectEdges(image, map, o);
               });
}

}  // namespace grayedge
