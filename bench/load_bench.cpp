// Loading a 1080p frame in each encoding, from a file and from a pipe, with
// the members' reader beside the loader. Files are made once in a temporary
// directory (the JPEG and 16-bit ones by netpbm when it is installed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "grayedge/rgb_image.h"
#include "grayedge/image_loader.h"
#include "grayedge/image_writer.h"
#include "tools/scene.h"

namespace {

// The files' directory, removed at exit (the string is never destroyed, so
// the exit handler can still use it).
const std::string& Dir() {
  static const std::string* dir = [] {
    char pattern[] = "/tmp/grayedge-load-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    const auto* d = new std::string(made ? made : "/tmp");
    const grayedge::RgbImage frame = grayedge::tools::MakeScene(1080, 1920);
    frame.Write((*d + "/frame.ppm").c_str());
    std::FILE* png = std::fopen((*d + "/frame.png").c_str(), "wb");
    grayedge::WriteImage(png, frame, grayedge::FileFormat::kPng);
    std::fclose(png);
    const std::string tools = "cd '" + *d +
                              "' && pamdepth 65535 frame.ppm > frame16.ppm 2>/dev/null && "
                              "pnmtojpeg --quality=90 frame.ppm > frame.jpg 2>/dev/null";
    if (std::system(tools.c_str()) != 0) std::fprintf(stderr, "netpbm missing: some rows skip\n");
    if (made) {
      std::atexit([] {
        if (std::system(("rm -rf '" + Dir() + "'").c_str()) != 0)
          std::fprintf(stderr, "left %s\n", Dir().c_str());
      });
    }
    return d;
  }();
  return *dir;
}

std::FILE* Open(const std::string& name, bool piped) {
  const std::string path = Dir() + "/" + name;
  return piped ? popen(("cat '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "rb");
}

void Close(std::FILE* stream, bool piped) { piped ? pclose(stream) : std::fclose(stream); }

void BM_Load(benchmark::State& state, const char* name, bool piped) {
  for (auto _ : state) {
    std::FILE* in = Open(name, piped);
    grayedge::LoadedImage image;
    const grayedge::Status status = in ? grayedge::LoadImage(in, image) : grayedge::SystemError(2);
    if (in) Close(in, piped);
    if (!status) {
      state.SkipWithError(status.reason.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// Into rows the caller keeps from load to load (LoadImageInto), as a
// loop over a video's frames or the Python module's kept blocks hold them.
void BM_LoadInto(benchmark::State& state, const char* name) {
  struct Kept {
    std::vector<unsigned char> block;
    std::vector<void*> table;
  } kept;
  grayedge::RowsFor into;
  into.user = &kept;
  into.rows = [](void* user, const grayedge::RowShape& shape) -> void* const* {
    auto& k = *static_cast<Kept*>(user);
    const std::size_t rowBytes =
        static_cast<std::size_t>(shape.width) * shape.channels * (shape.bitDepth / 8);
    k.block.resize(rowBytes * shape.height + 1);
    k.table.resize(static_cast<std::size_t>(shape.height) + 1);
    for (int y = 0; y < shape.height; ++y) k.table[y] = k.block.data() + rowBytes * y;
    return k.table.data();
  };
  const std::string path = Dir() + "/" + name;
  for (auto _ : state) {
    grayedge::ImageInfo info;
    const grayedge::Status status = grayedge::LoadImageInto(path.c_str(), into, info);
    if (!status) {
      state.SkipWithError(status.reason.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void BM_MemberRead(benchmark::State& state, bool piped) {
  for (auto _ : state) {
    std::FILE* in = Open("frame.ppm", piped);
    grayedge::RgbImage image;
    const bool ok = image.ReadFrom(in);
    Close(in, piped);
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

BENCHMARK_CAPTURE(BM_MemberRead, ppm_file, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, ppm_file, "frame.ppm", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadInto, ppm_file, "frame.ppm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemberRead, ppm_pipe, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, ppm_pipe, "frame.ppm", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, ppm16_file, "frame16.ppm", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, png_file, "frame.png", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadInto, png_file, "frame.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, jpeg_file, "frame.jpg", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadInto, jpeg_file, "frame.jpg")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
