#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "cli/banded_job.h"
#include "cli/chains_file.h"
#include "cli/edges_text.h"
#include "cli/command_table.h"
#include "cli/image_commands.h"
#include "app/banded_files.h"
#include "cli/magnitude_file.h"
#include "cli/numbers.h"
#include "cli/provenance.h"
#include "cli/quote.h"
#include "cli/report.h"
#include "grayedge/canny_options.h"
#include "grayedge/canny_workspace.h"
#include "grayedge/edge_chains.h"
#include "grayedge/image_limits.h"
#include "grayedge/image_writer.h"
#include "image/row_block.h"

namespace grayedge::cli {

namespace {

// The detector's working memory, kept from frame to frame: one workspace
// for each detection running at the same time (frames of a batch run side
// by side).
class WorkspacePool {
 public:
  // A workspace of the pool, or a new one; back to the pool when it goes.
  std::shared_ptr<CannyWorkspace> Take() {
    std::unique_ptr<CannyWorkspace> workspace;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        workspace = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    // Allocated outside the lock, so a thread that has to build a workspace does not hold up the
    // others.
    if (!workspace) workspace = std::make_unique<CannyWorkspace>();
    // The deleter returns the workspace to the pool instead of freeing it. It keeps a plain
    // pointer to the pool, so the pool must outlive each workspace handed out; the callbacks in
    // EdgesWork own the pool for that reason.
    return std::shared_ptr<CannyWorkspace>(workspace.release(), [this](CannyWorkspace* done) {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        idle_.emplace_back(done);
      } catch (const std::bad_alloc&) {
        // A deleter must not throw. When the list cannot grow, it has not taken ownership of the
        // pointer, so the workspace is freed here and the pool merely keeps one fewer.
        delete done;
      }
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<CannyWorkspace>> idle_;
};

}  // namespace

namespace {

// --steady: the largest magnitude of the first frame that has one (frames
// before it, without any gradient, have no edge whatever they are divided
// by), shared by every frame; with otsu thresholds, that frame's too.
class SteadyScale {
 public:
  float Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  // The first frame's levels; false before a frame has set them.
  bool Levels(float& high, float& low) {
    std::lock_guard<std::mutex> lock(mutex_);
    high = high_;
    low = low_;
    return value_ != 0;
  }
  // Keeps the levels when no frame has set a scale yet.
  void Offer(const CannyLevels& levels) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value_ != 0) return;
    value_ = levels.largestMagnitude;
    high_ = levels.high;
    low_ = levels.low;
  }

 private:
  std::mutex mutex_;
  float value_ = 0, high_ = 0, low_ = 0;
};

// The options of a frame under --steady: divided by the lead frame's
// largest; otsu's thresholds, once chosen, held as relative ones.
void HoldSteady(SteadyScale& scale, CannyOptions& canny) {
  canny.maxMagnitude = scale.Get();
  float high, low;
  if (canny.thresholds == ThresholdMode::kOtsu && scale.Levels(high, low)) {
    canny.thresholds = ThresholdMode::kRelative;
    canny.high = high;
    canny.low = low;
  }
}

CannyOptions DetectorOptions(const EdgesOptions& options) {
  CannyOptions canny;
  canny.high = options.high;
  canny.low = options.low;
  canny.ratio = options.ratio;
  canny.border = options.border;
  canny.sigma = options.sigma;
  canny.searched = options.searched;
  canny.thresholds = options.thresholds;
  canny.maxMagnitude = options.maxMagnitude;
  if (options.mask) canny.mask = options.mask->data;
  return canny;
}

// The mask is of the frame's size, or the frame fails with a reason naming both.
Status MaskFits(const EdgesOptions& options, int maskWidth, int maskHeight, int width, int height) {
  if (maskHeight == height && maskWidth == width) return OkStatus();
  return InvalidArgument("--mask " + QuoteName(options.maskFile) + " is " +
                         std::to_string(maskWidth) + " by " + std::to_string(maskHeight) +
                         ", the image " + std::to_string(width) + " by " + std::to_string(height));
}

// A mask left to be read in bands, taken by a frame of its size that runs
// in memory after all (one not looked at ahead, from a pipe): loaded whole
// once, for every such frame.
class LateMask {
 public:
  Status Get(const EdgesOptions& options, const GrayImage*& mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
      tried_ = true;
      LoadedImage loaded;
      LoadOptions load;
      load.gray = true;
      load.orient = !options.common.noOrient;
      status_ = LoadImage(options.maskFile.c_str(), loaded, load);
      if (status_) {
        image_ = std::move(loaded.gray);
      } else {
        status_.reason = "--mask " + QuoteName(options.maskFile) + ": " + status_.reason;
      }
    }
    mask = &image_;
    return status_;
  }

 private:
  std::mutex mutex_;
  bool tried_ = false;
  Status status_;
  GrayImage image_;
};

// The mask of a frame run in memory into `canny`, once it fits the frame.
Status TakeMask(const EdgesOptions& options, LateMask& late, const LoadedImage& image,
                CannyOptions& canny) {
  const int height = image.deep ? image.gray16.height : image.gray.height;
  const int width = image.deep ? image.gray16.width : image.gray.width;
  const GrayImage* mask = options.mask.get();
  if (options.maskInBands) {
    if (Status s = MaskFits(options, options.maskWidth, options.maskHeight, width, height); !s) {
      return s;
    }
    if (Status s = late.Get(options, mask); !s) return s;
  }
  if (!mask) return OkStatus();
  if (Status s = MaskFits(options, mask->width, mask->height, width, height); !s) return s;
  canny.mask = mask->data;
  return OkStatus();
}

// In memory: the gray frame, the detector's planes (5 bytes a pixel) and,
// from 16-bit samples, the map beside them.
double MemoryInMemory(const ImageInfo& info, const LoadOptions& load) {
  const bool deep = load.keepDepth && info.bitDepth > 8;
  return static_cast<double>(info.width) * info.height * (deep ? 8.0 : 6.0);
}

// A mask already loaded, handed band by band.
class HeldMaskRows : public BandRows {
 public:
  explicit HeldMaskRows(const GrayImage& mask) : mask_(mask) {
    info_.width = mask.width;
    info_.height = mask.height;
  }
  Status Read(int first, int count, const unsigned char* const*& bytes,
              const std::uint16_t* const*& words) override {
    if (first < 0 || count < 0 || first > mask_.height - count) {
      return InvalidArgument("the mask's rows lie outside it");
    }
    bytes = mask_.data + first;
    words = nullptr;
    return OkStatus();
  }

 private:
  const GrayImage& mask_;
};

// The mask's rows for a frame run in bands: those held, or the file's.
Status OpenMaskRows(const EdgesOptions& options, std::unique_ptr<BandRows>& rows) {
  if (options.mask) {
    rows = std::make_unique<HeldMaskRows>(*options.mask);
    return OkStatus();
  }
  // Rows are read as stored.
  if (!options.common.noOrient && options.maskOrientation != 1) {
    return Rejected("--mask " + QuoteName(options.maskFile) + ": an image turned by its Exif "
                    "orientation (" + std::to_string(options.maskOrientation) +
                    ") is not read in bands (--no-orient reads it as stored)");
  }
  const LoadOptions load;
  if (Status s = OpenBandRows(options.maskFile.c_str(), load.keepDepth, load.grayWeights, rows); !s) {
    s.reason = "--mask " + QuoteName(options.maskFile) + ": " + s.reason;
    return s;
  }
  return OkStatus();
}

}  // namespace

ImageWork EdgesWork(const EdgesOptions& options) {
  ImageWork work;
  work.command = "edges";
  work.grayOutput = true;
  work.settings = EdgesSettings(options);
  work.load.keepDepth = !options.common.scaleTo8;
  // Colour rows become gray as they decode: the colour frame is never held
  // beside the gray one and the detector's planes.
  work.load.gray = true;
  work.load.grayWeights = options.weights;
  auto pool = std::make_shared<WorkspacePool>();
  auto scale = std::make_shared<SteadyScale>();
  std::shared_ptr<MagnitudeFile> magnitudes;
  if (!options.magnitudeFile.empty()) {
    magnitudes = std::make_shared<MagnitudeFile>(options.magnitudeFile);
    work.finish = [magnitudes](std::string& file) {
      file = magnitudes->path();
      return magnitudes->Commit();
    };
  }
  std::shared_ptr<ChainsFile> chainsFile;
  if (!options.chainsFile.empty()) {
    chainsFile = std::make_shared<ChainsFile>(options.chainsFile);
    work.finish = [chainsFile](std::string& file) {
      file = chainsFile->path();
      return chainsFile->Commit();
    };
  }
  // An 8-bit frame whose codes go in its own rows needs no plane of them.
  const bool codesInFrame = !chainsFile && CodesGoInFrame(DetectorOptions(options));
  const bool keepDepth = work.load.keepDepth;
  work.prepare = [pool, codesInFrame, keepDepth](const ImageInfo& info) {
    if (codesInFrame && !(keepDepth && info.bitDepth > 8)) return;
    pool->Take()->Reserve(info.height, info.width);
  };
  work.bands.memory = MemoryInMemory;
  if (!options.magnitudeFile.empty()) work.bands.unsupported = "--magnitude is not written in bands";
  if (!options.chainsFile.empty()) work.bands.unsupported = "--chains is not written in bands";
  work.bands.run = [&options](BandRows& rows, RowOutput& out, long long budget,
                              const RowProgress& progress, const std::string&,
                              const std::vector<ImageText>& text) {
    std::unique_ptr<BandRows> mask;
    if (!options.maskFile.empty()) {
      if (Status s = OpenMaskRows(options, mask); !s) return s;
      if (Status s = MaskFits(options, mask->width(), mask->height(), rows.width(), rows.height());
          !s) {
        return s;
      }
    }
    CannyOptions canny = DetectorOptions(options);
    canny.threads = options.common.threads;
    canny.onProgress = progress;
    // The levels resolved for the frame join the description, as in memory.
    const TextOfLevels withLevels = [&text](const CannyLevels& levels) {
      LoadedImage result;
      result.info.text = text;
      AddToDescription(result, ResolvedText(levels));
      return result.info.text;
    };
    return DetectEdgesFromRows(rows, canny, out, budget, withLevels, mask.get());
  };
  auto lateMask = std::make_shared<LateMask>();
  if (options.steady) {
    work.lead = [&options, scale, lateMask](LoadedImage& image) {
      CannyOptions canny = DetectorOptions(options);
      if (!MakeGray(image, options.weights) || !TakeMask(options, *lateMask, image, canny)) {
        return false;
      }
      CannyLevels levels;
      canny.levels = &levels;
      GrayImage map;  // the lead frame's map is not kept
      const bool detected = image.deep ? DetectEdges(image.gray16, map, canny).ok()
                                       : DetectEdges(image.gray, canny).ok();
      // Nor its block, which no later frame's map would take (they are made
      // in place of their frames).
      map = GrayImage();
      ReleaseKeptRowBlock();
      if (!detected) return false;
      scale->Offer(levels);
      return scale->Get() > 0;
    };
  }
  work.apply = [&options, pool, scale, magnitudes, chainsFile, lateMask](
                   LoadedImage& image, const std::string&, const RowProgress& rows) {
    CannyOptions canny = DetectorOptions(options);
    Status status = MakeGray(image, options.weights);
    if (status) status = TakeMask(options, *lateMask, image, canny);
    if (!status) return status;
    const std::shared_ptr<CannyWorkspace> workspace = pool->Take();
    if (options.steady) HoldSteady(*scale, canny);
    CannyLevels levels;
    canny.levels = &levels;
    CannyPlanes planes;
    if (magnitudes) canny.planes = &planes;
    // Within a batch the frames' own thread limit holds; 0 takes it.
    canny.threads = options.common.outDir.empty() ? options.common.threads : 0;
    canny.onProgress = rows;
    canny.workspace = workspace.get();
    if (chainsFile) {
      EdgeChains chains;
      GrayImage map;
      status = image.deep ? TraceChains(image.gray16, canny, chains, {&map, chainsFile->WantsAngles()})
                          : TraceChains(image.gray, canny, chains, {&map, chainsFile->WantsAngles()});
      if (!status) return status;
      image.gray = std::move(map);
      image.gray16 = GrayImage16();
      status = chainsFile->Add(std::move(chains));
      if (!status) {
        status.reason = "--chains " + QuoteName(chainsFile->path()) + ": " + status.reason;
        return status;
      }
    } else {
      // 16-bit rows make way for the 8-bit map once the gradients are taken;
      // 8-bit ones take the detector's codes, then the map.
      status = image.deep ? DetectEdges(std::move(image.gray16), image.gray, canny)
                          : DetectEdges(std::move(image.gray), image.gray, canny);
    }
    if (!status) return status;
    image.deep = false;
    AddToDescription(image, ResolvedText(levels));
    if (options.steady) scale->Offer(levels);
    if (magnitudes) {
      status = magnitudes->Add(planes);
      if (!status) status.reason = "--magnitude " + QuoteName(magnitudes->path()) + ": " + status.reason;
    }
    return status;
  };
  return work;
}

// An option's value of a few words, each naming a value of `target`.
template <typename Value>
std::function<std::string(const std::string&)> OneOf(
    std::vector<std::pair<std::string, Value>> words, Value& target) {
  return [words = std::move(words), &target](const std::string& text) -> std::string {
    std::string all;
    for (const auto& [word, value] : words) {
      if (text == word) {
        target = value;
        return "";
      }
      all += (all.empty() ? "" : ", ") + word;
    }
    return "is not one of " + all;
  };
}

Runner DefineEdges(CLI::App& app) {
  auto options = std::make_shared<EdgesOptions>();
  AddCommonOptions(app, options->common, true);
  AddDepthOption(app, options->common);
  AddMemoryOption(app, options->common);
  AddValueOption(app, "--sigma", "S",
                 "the Gaussian's deviation in pixels (default 1; |S| at most 64)",
                 [&sigma = options->sigma,
                  &typed = options->sigmaText](const std::string& text) -> std::string {
                   float value = 0;
                   if (!ParseDecimalFloat(text, value)) return "is not a finite decimal number";
                   if (std::fabs(value) > kLargestSigma) {
                     return "is too large: |sigma| is at most 64 (a kernel of 417 x 417)";
                   }
                   sigma = value;
                   typed = text;
                   return "";
                 });
  AddFloatOption(app, "--low", options->low, options->lowText, "weak threshold: edges grow through pixels above it (default 0.1; its unit: --thresholds)");
  AddFloatOption(app, "--high", options->high, options->highText, "strong threshold: edges start at pixels above it (default 0.2)");
  AddWeightsOption(app, options->weights);
  app.add_flag("--searched", options->searched,
               "size the kernel by search and use the searched variant's suppression, which "
               "finds no horizontal edges (every pixel classed vertical is suppressed)");
  AddValueOption(app, "--thresholds", "relative|absolute|quantile|otsu",
                 "what --low and --high are: fractions of the largest gradient magnitude "
                 "(default), magnitudes themselves (as OpenCV's), or fractions of the pixels "
                 "(as scikit-image's use_quantiles); otsu chooses both from each frame, as "
                 "MATLAB's edge(I,'canny') does: high (t+1)/256 of the largest magnitude for "
                 "Otsu's threshold t of the magnitudes in 256 bins, low --ratio x high",
                 OneOf<ThresholdMode>({{"relative", ThresholdMode::kRelative},
                                       {"absolute", ThresholdMode::kAbsolute},
                                       {"quantile", ThresholdMode::kQuantile},
                                       {"otsu", ThresholdMode::kOtsu}},
                                      options->thresholds));
  AddValueOption(app, "--border", "zero|reflect|replicate",
                 "what the kernels read beyond the image: 0 (default), the image mirrored "
                 "about its edge samples (gfedcb|abcdefgh|gfedcba, OpenCV's default "
                 "BORDER_REFLECT_101), or the edge samples repeated (BORDER_REPLICATE)",
                 OneOf<BorderMode>({{"zero", BorderMode::kZero},
                                    {"reflect", BorderMode::kReflect},
                                    {"replicate", BorderMode::kReplicate}},
                                   options->border));
  AddFloatOption(app, "--ratio", options->ratio, options->ratioText,
                 "--thresholds otsu: low as a fraction of high (default 0.5)");
  AddValueOption(app, "--max-magnitude", "V",
                 "relative thresholds: divide magnitudes by V instead of each frame's largest",
                 [&value = options->maxMagnitude,
                  &typed = options->maxMagnitudeText](const std::string& text) -> std::string {
                   float parsed = 0;
                   if (!ParseDecimalFloat(text, parsed)) return "is not a finite decimal number";
                   if (!(parsed > 0)) return "is not a magnitude above 0";
                   value = parsed;
                   typed = text;
                   return "";
                 });
  app.add_flag("--steady", options->steady,
               "relative thresholds over many frames: divide every frame's magnitudes by the "
               "first frame's largest (and with otsu, keep its thresholds), so that a still "
               "scene's edges do not flicker");
  AddValueOption(app, "--mask", "FILE",
                 "a gray image of IN's size (as shown), nonzero inside: no edge outside it, "
                 "and no chain through it; the largest magnitude, quantiles and otsu taken "
                 "inside alone (the gradients still use the whole image)",
                 [&file = options->maskFile](const std::string& text) -> std::string {
                   if (text.empty()) return "is not a file name";
                   file = text;
                   return "";
                 });
  AddValueOption(app, "--magnitude", "FILE",
                 "also write the gradient magnitude divided as relative thresholds divide it: "
                 "floats in a TIFF for a name ending in .tif or .tiff, else 16-bit samples "
                 "(x 65535, at most 1), PNG for a name ending in .png, else PGM (one image a "
                 "frame)",
                 [&file = options->magnitudeFile](const std::string& text) -> std::string {
                   if (text.empty() || text == "-") return "is not a file name";
                   // The plane is written in the format its name says or not at all.
                   const std::optional<FileFormat> named = FormatForName(text, FileFormat::kPgm);
                   if (!named || (*named != FileFormat::kPgm && *named != FileFormat::kPng &&
                                  *named != FileFormat::kTiff)) {
                     return "does not end as the magnitude plane is written (.tif or .tiff: "
                            "a TIFF of floats; .png: a 16-bit PNG; .pgm, .pnm or no ending: a "
                            "16-bit PGM)";
                   }
                   file = text;
                   return "";
                 });
  AddValueOption(app, "--chains", "FILE",
                 "also write the edges as chains of subpixel points, in the format of FILE's "
                 "ending: .json, .geojson, .csv (with magnitudes and angles) or .svg",
                 [&file = options->chainsFile](const std::string& text) -> std::string {
                   if (text.empty() || text == "-") return "is not a file name";
                   if (!ChainsFormatOf(text)) {
                     return "does not end as a chains file is written (.json, .geojson, .csv "
                            "or .svg)";
                   }
                   file = text;
                   return "";
                 });
  return [options] {
    if (!options->chainsFile.empty() && !options->common.outDir.empty()) {
      return UsageError("edges", "--chains: goes with one IN and OUT, not with --out-dir");
    }
    if (!options->chainsFile.empty() && !options->magnitudeFile.empty()) {
      return UsageError("edges", "--chains and --magnitude: give one of them");
    }
    if (!options->magnitudeFile.empty() && !options->common.outDir.empty()) {
      return UsageError("edges", "--magnitude: goes with one IN and OUT, not with --out-dir");
    }
    if (options->thresholds == ThresholdMode::kOtsu &&
        (!options->highText.empty() || !options->lowText.empty())) {
      return UsageError("edges", "--thresholds otsu chooses --high and --low itself (--ratio "
                                 "sets low as a fraction of high)");
    }
    if (!options->ratioText.empty() && options->thresholds != ThresholdMode::kOtsu) {
      return UsageError("edges", "--ratio: goes with --thresholds otsu");
    }
    if (options->steady && options->maxMagnitude > 0) {
      return UsageError("edges", "--steady and --max-magnitude: give one of them");
    }
    if (!options->maskFile.empty()) {
      LoadedImage mask;
      LoadOptions load;
      load.gray = true;
      load.orient = !options->common.noOrient;
      // A mask that a frame of its size would not fit in memory beside (a
      // frame that runs in bands) is read band by band with the frame.
      // Only a regular file is looked at ahead: a pipe's header would be
      // gone for the load.
      struct stat st;
      ImageInfo info;
      if (stat(options->maskFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ReadImageInfo(options->maskFile.c_str(), info)) {
        const long long budget = MemoryBudget(options->common);
        options->maskInBands =
            static_cast<double>(info.width) * info.height > static_cast<double>(kMaxPixels) ||
            (budget > 0 && MemoryInMemory(info, LoadOptions()) > static_cast<double>(budget));
        options->maskWidth = load.orient ? info.shownWidth() : info.width;
        options->maskHeight = load.orient ? info.shownHeight() : info.height;
        options->maskOrientation = info.orientation;
      }
      if (!options->maskInBands) {
        if (Status s = LoadImage(options->maskFile.c_str(), mask, load); !s) {
          return Fail("--mask " + QuoteName(options->maskFile), s);
        }
        options->mask = std::make_shared<GrayImage>(std::move(mask.gray));
      }
    }
    CannyOptions canny = DetectorOptions(*options);
    const bool steady = options->steady;
    if (steady) canny.maxMagnitude = 1;  // some frame's largest, later
    // The settings as they were typed: "--low 0.5", "--sigma 1e-400" (not
    // the float it became, 0).
    const auto optionName = [steady, &o = *options](CannySetting setting,
                                                    const std::string& value) {
      const auto typed = [&value](const std::string& text) { return text.empty() ? value : text; };
      switch (setting) {
        case CannySetting::kHigh:
          return "--high " + typed(o.highText);
        case CannySetting::kLow:
          return "--low " + typed(o.lowText);
        case CannySetting::kSigma:
          return "--sigma " + typed(o.sigmaText);
        case CannySetting::kRatio:
          return "--ratio " + typed(o.ratioText);
        case CannySetting::kMaxMagnitude:
          break;
      }
      return steady ? std::string("--steady") : "--max-magnitude " + typed(o.maxMagnitudeText);
    };
    for (const std::string& warning : CannyWarnings(canny, optionName)) WarnOfSetting(warning);
    return RunImageCommand(EdgesWork(*options), options->common);
  };
}

}  // namespace grayedge::cli
