#include "grayedge/edge_chains.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "edges/chain_links.h"
#include "edges/chain_points.h"
#include "edges/working_plane.h"
#include "grayedge/canny_options.h"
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

constexpr std::size_t kRankAhead = 48, kPointAhead = 16;

std::atomic<ChainRoute> chainRoute{ChainRoute::kChosen};

// The points come from the responses computed again at the edge pixels and
// their neighbours (the detection then takes its fastest path, and makes no
// planes), unless edge pixels are so many that the blocks of rows holding
// them are most of the frame: the planes then cost the detection less than
// the responses cost the points (a 4K photograph: 1 ms against 10 on one
// thread; a frame with a few long edges: the certified path's 8.4 ms
// against 18 for the planes). The last frame's share tells, as a loop of
// frames goes; the angles need the responses either way.
constexpr double kDenseShare = 1.0 / 64;

struct Band {
  std::vector<std::uint32_t> pixels;
  std::vector<std::size_t> ends;
};

// The memory of the last call, kept for the next (as the detector keeps
// its planes), so that a loop of frames maps it once; calls at the same
// time each take their own.
struct ChainMemory {
  ChainLinks links;
  // Each edge pixel's rank in row-major order (written and read at edge
  // pixels only), and the points in that order.
  PlaneBlock rankBlock;
  std::uint32_t* rank = nullptr;
  ChainPoints ordered;
  // Or the detection's planes.
  PlaneBlock magnitudeBlock, directionBlock;
  float* magnitude = nullptr;
  std::uint8_t* direction = nullptr;
  std::vector<Band> bands;
  // Whether the last frame's edge pixels were many (kDenseShare).
  bool dense = false;

  bool Fit(std::size_t pixels, bool fromPlanes) {
    if (fromPlanes) {
      magnitude = static_cast<float*>(magnitudeBlock.Get(pixels * sizeof(float)));
      direction = static_cast<std::uint8_t*>(directionBlock.Get(pixels));
      return magnitude && direction;
    }
    rank = static_cast<std::uint32_t*>(rankBlock.Get(pixels * sizeof(std::uint32_t)));
    return rank != nullptr;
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

// The points of every edge pixel in row-major order, task by task, into
// memory.ordered, and their ranks.
template <typename Sample>
void OrderedPoints(const Sample* const* samples, int height, int width,
                   const CannyOptions& options, float normaliser, bool angles,
                   ChainMemory& memory) {
  ChainLinks& links = memory.links;
  const int count = links.Tasks();
  std::vector<std::uint32_t> firstRank(static_cast<std::size_t>(count) + 1, 0);
  for (int t = 0; t < count; ++t) {
    firstRank[static_cast<std::size_t>(t) + 1] =
        firstRank[static_cast<std::size_t>(t)] + static_cast<std::uint32_t>(links.Edges(t).size());
  }
  memory.ordered.resize(firstRank.back());
  const PointMaker maker(options, normaliser, height, width,
                         std::is_same<Sample, std::uint16_t>::value ? 65535 : 255,
                         ChainLinks::kTaskRows, angles);
  ParallelFor(0, count, [&](int t) {
    const ChainLinks::PixelList& edges = links.Edges(t);
    const std::uint32_t first = firstRank[static_cast<std::size_t>(t)];
    maker.Make(samples, t * ChainLinks::kTaskRows, edges.data(), edges.size(), first,
               memory.ordered.data() + first, memory.rank);
  });
}

// The chains of `map` in their order, and their points.
// The chains of each task's rows are the same whatever the threads, so the
// order of the whole is too.
template <typename Points>
void Chain(const GrayImage& map, ChainMemory& memory, EdgeChains& chains, Points&& points) {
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
  // The caller's own vector, so that a loop of frames writes into memory
  // already mapped; a resize that fails leaves it as it was.
  chains.points.resize(offsets.back());
  chains.ends.swap(ends);
  chains.height = height;
  chains.width = map.width;
  ParallelFor(0, static_cast<int>(bands.size()), [&](int b) {
    const Band& band = bands[static_cast<std::size_t>(b)];
    points(band.pixels.data(), band.pixels.size(),
           chains.points.data() + offsets[static_cast<std::size_t>(b)]);
  });
}

template <typename Sample, typename Detect>
Status Trace(const Sample* const* samples, int height, int width, const CannyOptions& options,
             EdgeChains& chains, const ChainOptions& chainOptions, Detect&& detect) {
  const std::size_t pixels =
      std::max<std::size_t>(1, static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
  KeptMemory kept;
  ChainMemory* memory = kept.Get();
  if (!memory) return OutOfMemory("the memory of the edge chains");
  const ChainRoute route = chainRoute.load(std::memory_order_relaxed);
  const bool fromPlanes = !chainOptions.angles && (route == ChainRoute::kPlanes ||
                                                   (route == ChainRoute::kChosen && memory->dense));
  if (!memory->Fit(pixels, fromPlanes)) return OutOfMemory("the planes of the edge chains");
  CannyOptions withOutputs = options;
  CannyLevels levels;
  CannyPlanes planes;
  const bool divides = options.thresholds == ThresholdMode::kRelative ||
                       options.thresholds == ThresholdMode::kOtsu;
  if (fromPlanes) {
    planes.magnitudeInto = memory->magnitude;
    planes.directionInto = memory->direction;
    withOutputs.planes = &planes;
    // The planes are divided as relative (and otsu) thresholds divide;
    // absolute and quantile ones compare the magnitudes themselves, which
    // a normaliser of 1 gives (it changes nothing else in those modes).
    if (!divides) withOutputs.maxMagnitude = 1.0f;
  } else if (divides && !(options.maxMagnitude > 0) && !options.levels) {
    // The points' magnitudes are the values the thresholds compare: only
    // the detection knows the frame's largest magnitude.
    withOutputs.levels = &levels;
  }
  GrayImage map;
  if (Status s = detect(withOutputs, map); !s) return s;
  const float normaliser = !divides                   ? 1.0f
                           : options.maxMagnitude > 0 ? options.maxMagnitude
                           : options.levels           ? options.levels->normaliser
                                                      : levels.normaliser;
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
      if (fromPlanes) {
        const PointPlanes pointPlanes{height, width, memory->magnitude, memory->direction};
        Chain(map, *memory, chains, [&](const std::uint32_t* p, std::size_t n, ChainPoint* out) {
          MakePoints(pointPlanes, p, n, out);
        });
      } else {
        OrderedPoints(samples, height, width, options, normaliser, chainOptions.angles, *memory);
        const ChainPoint* ordered = memory->ordered.data();
        const std::uint32_t* rank = memory->rank;
        Chain(map, *memory, chains, [&](const std::uint32_t* p, std::size_t n, ChainPoint* out) {
          for (std::size_t i = 0; i < n; ++i) {
            // A chain wanders: ask for the rank of a pixel some way ahead,
            // and for the point of a nearer one.
            if (i + kRankAhead < n) __builtin_prefetch(rank + p[i + kRankAhead]);
            if (i + kPointAhead < n) __builtin_prefetch(ordered + rank[p[i + kPointAhead]]);
            out[i] = ordered[rank[p[i]]];
          }
        });
      }
    });
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the edge chains");
  }
  if (!status) return status;
  memory->dense = static_cast<double>(chains.points.size()) > kDenseShare * static_cast<double>(pixels);
  if (chainOptions.map) *chainOptions.map = std::move(map);
  return OkStatus();
}

}  // namespace

void SetChainRoute(ChainRoute route) { chainRoute.store(route, std::memory_order_relaxed); }

Status TraceChains(const GrayImage& image, const CannyOptions& options, EdgeChains& chains,
                   const ChainOptions& chainOptions) {
  const int height = image.data ? image.height : 0, width = image.data ? image.width : 0;
  return Trace(static_cast<const unsigned char* const*>(image.data), height, width, options, chains,
               chainOptions, [&](const CannyOptions& o, GrayImage& map) -> Status {
                 return DetectEdges(image, map, o);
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
