#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cli/command_table.h"
#include "cli/image_commands.h"
#include "cli/numbers.h"
#include "grayedge/canny_options.h"
#include "grayedge/canny_workspace.h"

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
    if (!workspace) workspace = std::make_unique<CannyWorkspace>();
    return std::shared_ptr<CannyWorkspace>(workspace.release(), [this](CannyWorkspace* done) {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        idle_.emplace_back(done);
      } catch (const std::bad_alloc&) {
        delete done;
      }
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<CannyWorkspace>> idle_;
};

}  // namespace

ImageWork EdgesWork(const EdgesOptions& options) {
  ImageWork work;
  work.command = "edges";
  work.grayOutput = true;
  work.load.keepDepth = !options.common.scaleTo8;
  auto pool = std::make_shared<WorkspacePool>();
  work.prepare = [pool](int height, int width) { pool->Take()->Reserve(height, width); };
  work.apply = [&options, pool](LoadedImage& image, const std::string&, const RowProgress& rows) {
    Status status = MakeGray(image);
    if (!status) return status;
    const std::shared_ptr<CannyWorkspace> workspace = pool->Take();
    CannyOptions canny;
    canny.high = options.high;
    canny.low = options.low;
    canny.sigma = options.sigma;
    canny.searched = options.searched;
    // Within a batch the frames' own thread limit holds; 0 takes it.
    canny.threads = options.common.outDir.empty() ? options.common.threads : 0;
    canny.onProgress = rows;
    canny.workspace = workspace.get();
    if (!image.deep) return DetectEdges(image.gray, canny);
    status = DetectEdges(image.gray16, image.gray, canny);
    if (!status) return status;
    image.gray16 = GrayImage16();
    image.deep = false;  // the map is 8-bit
    return OkStatus();
  };
  return work;
}

Runner DefineEdges(CLI::App& app) {
  auto options = std::make_shared<EdgesOptions>();
  AddCommonOptions(app, options->common, true);
  AddDepthOption(app, options->common);
  AddValueOption(app, "--sigma", "S",
                 "the Gaussian's deviation in pixels (default 1; |S| at most 64)",
                 [&sigma = options->sigma](const std::string& text) -> std::string {
                   float value = 0;
                   if (!ParseDecimalFloat(text, value)) return "is not a finite decimal number";
                   if (std::fabs(value) > kLargestSigma) {
                     return "is too large: |sigma| is at most 64 (a kernel of 417 x 417)";
                   }
                   sigma = value;
                   return "";
                 });
  AddFloatOption(app, "--low", options->low, "weak threshold on magnitudes 0..1 (default 0.1)");
  AddFloatOption(app, "--high", options->high, "strong threshold (default 0.2)");
  app.add_flag("--searched", options->searched,
               "size the kernel by search and use the searched variant's suppression");
  return [options] { return RunImageCommand(EdgesWork(*options), options->common); };
}

}  // namespace grayedge::cli
