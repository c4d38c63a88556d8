// The loader on fuzzed bytes, built once per family of formats
// (GRAYEDGE_FUZZ_FAMILY: 0 Netpbm, 1 PNG, 2 JPEG, 3 TIFF, 4 WebP) so that each target's
// corpus and mutations stay within its decoder. A measured file and a pipe
// must agree on success and pixels, and a load straight to gray with the
// colour load converted; a rejected file leaves the image as it was; a
// loaded one has the size its header reports, at 8 bits. Decoding into rows
// of the caller's gives DecodeImage's pixels, or its refusal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "grayedge/gray_conversion.h"
#include "grayedge/image_loader.h"

namespace {

// Decoding is fuzzed, not the cost of huge rasters.
constexpr long long kMaxFuzzPixels = 1 << 22;

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Mutations rarely keep a chunk checksum right; most inputs get theirs
// recomputed so that the fuzzer reaches the decompressor and the filters.
void FixPngChecksums(std::vector<std::uint8_t>& bytes) {
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length =
        std::uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    if (length > bytes.size() - at - 12) break;
    const std::uint32_t crc = Crc32(&bytes[at + 4], length + 4);
    for (int k = 0; k < 4; ++k) bytes[at + 8 + length + k] = std::uint8_t(crc >> (24 - 8 * k));
    at += 12 + length;
  }
}

// Most inputs get a RIFF WEBP header of the right size, so that the fuzzer
// reaches libwebp's chunk parser and decoders rather than the container check.
void FixRiffHeader(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12) return;
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - 8);
  const std::uint8_t header[12] = {'R', 'I', 'F', 'F', std::uint8_t(size), std::uint8_t(size >> 8),
                                   std::uint8_t(size >> 16), std::uint8_t(size >> 24),
                                   'W', 'E', 'B', 'P'};
  std::memcpy(bytes.data(), header, sizeof header);
}

int Width(const grayedge::LoadedImage& image) {
  return image.colour ? image.rgb.width : image.gray.width;
}
int Height(const grayedge::LoadedImage& image) {
  return image.colour ? image.rgb.height : image.gray.height;
}

bool Same(const grayedge::LoadedImage& a, const grayedge::LoadedImage& b) {
  if (a.colour != b.colour || Width(a) != Width(b) || Height(a) != Height(b)) return false;
  return grayedge::fuzz::SameRows(a.colour ? a.rgb.data : a.gray.data,
                                  b.colour ? b.rgb.data : b.gray.data, Height(a),
                                  static_cast<std::size_t>(Width(a)) * (a.colour ? 3 : 1));
}

// DecodeImageInto against DecodeImage on the same bytes: the same status
// and reason; on success the same size and samples.
void CheckIntoRows(const std::vector<std::uint8_t>& bytes, const grayedge::LoadOptions& options) {
  grayedge::LoadedImage loaded;
  const grayedge::Status want = grayedge::DecodeImage(bytes.data(), bytes.size(), loaded, options);
  struct Rows {
    grayedge::RowShape shape;
    std::vector<unsigned char> block;
    std::vector<void*> table;
  } rows;
  grayedge::RowsFor into;
  into.user = &rows;
  into.rows = [](void* user, const grayedge::RowShape& shape) -> void* const* {
    auto& r = *static_cast<Rows*>(user);
    const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * shape.channels;
    r.shape = shape;
    r.block.assign(rowBytes * shape.height + 1, 0);
    r.table.assign(static_cast<std::size_t>(shape.height) + 1, nullptr);
    for (int y = 0; y < shape.height; ++y) r.table[y] = r.block.data() + rowBytes * y;
    return r.table.data();
  };
  grayedge::ImageInfo info;
  const grayedge::Status got =
      grayedge::DecodeImageInto(bytes.data(), bytes.size(), into, info, options);
  if (got.ok() != want.ok() || got.reason != want.reason) std::abort();
  if (!got.ok()) return;
  if (rows.shape.bitDepth != 8 || rows.shape.channels != (loaded.colour ? 3 : 1) ||
      rows.shape.width != Width(loaded) || rows.shape.height != Height(loaded)) {
    std::abort();
  }
  if (!grayedge::fuzz::SameRows(reinterpret_cast<unsigned char* const*>(rows.table.data()),
                                loaded.colour ? loaded.rgb.data : loaded.gray.data, Height(loaded),
                                static_cast<std::size_t>(Width(loaded)) * rows.shape.channels)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  // Each target keeps its family's first byte, so it never strays into another decoder.
  static const std::uint8_t kFirst[] = {'P', 0x89, 0xFF, 'I', 'R'};
  if (bytes.empty()) return 0;
  // (TIFF: either byte order.)
  if (GRAYEDGE_FUZZ_FAMILY != 3 || bytes[0] != 'M') bytes[0] = kFirst[GRAYEDGE_FUZZ_FAMILY];
  if (GRAYEDGE_FUZZ_FAMILY == 1 && size > 1 && (data[size - 1] & 7) != 0) FixPngChecksums(bytes);
  if (GRAYEDGE_FUZZ_FAMILY == 4 && size > 1 && (data[size - 1] & 7) != 0) FixRiffHeader(bytes);

  std::FILE* stream = grayedge::fuzz::OpenBytes(bytes.data(), bytes.size(), true);
  if (!stream) std::abort();
  grayedge::ImageInfo info;
  const bool infoOk = grayedge::ReadImageInfo(stream, info).ok();
  std::fclose(stream);
  if (infoOk && static_cast<long long>(info.width) * info.height > kMaxFuzzPixels) return 0;

  std::FILE* file = grayedge::fuzz::OpenBytes(bytes.data(), bytes.size(), true);
  std::FILE* pipe = grayedge::fuzz::OpenBytes(bytes.data(), bytes.size(), false);
  if (!file || !pipe) std::abort();
  grayedge::LoadedImage fromFile, fromPipe;
  fromFile.gray = grayedge::GrayImage(2, 3, 0x5A);
  unsigned char** oldRows = fromFile.gray.data;
  const grayedge::Status fileStatus = grayedge::LoadImage(file, fromFile);
  const grayedge::Status pipeStatus = grayedge::LoadImage(pipe, fromPipe);
  std::fclose(file);
  std::fclose(pipe);

  // Straight to gray: refused exactly when the colour load is, for the same
  // reason; otherwise the colour load's pixels converted afterwards.
  std::FILE* grayFile = grayedge::fuzz::OpenBytes(bytes.data(), bytes.size(), true);
  if (!grayFile) std::abort();
  grayedge::LoadOptions grayOptions;
  grayOptions.gray = true;
  grayedge::LoadedImage gray;
  const grayedge::Status grayStatus = grayedge::LoadImage(grayFile, gray, grayOptions);
  std::fclose(grayFile);
  if (grayStatus.ok() != fileStatus.ok() || grayStatus.reason != fileStatus.reason) std::abort();
  if (grayStatus.ok()) {
    if (gray.colour || Width(gray) != Width(fromFile) || Height(gray) != Height(fromFile)) {
      std::abort();
    }
    if (fromFile.colour && Width(gray) > 0 && Height(gray) > 0) {
      grayedge::GrayImage expected(fromFile.rgb.height, fromFile.rgb.width);
      grayedge::ConvertToGray(fromFile.rgb, expected, 1, grayedge::kLConeWeights);
      if (!grayedge::fuzz::SameRows(gray.gray.data, expected.data, Height(gray),
                                    static_cast<std::size_t>(Width(gray)))) {
        std::abort();
      }
    } else if (!fromFile.colour && !Same(gray, fromFile)) {
      std::abort();
    }
  }
  CheckIntoRows(bytes, {});
  CheckIntoRows(bytes, grayOptions);
  // The reasons may differ: a measured file that is too short is refused
  // before its samples are looked at, a pipe when its data runs out.
  if (fileStatus.ok() != pipeStatus.ok()) std::abort();
  if (!fileStatus.ok()) {
    if (fileStatus.reason.empty()) std::abort();
    if (fromFile.gray.data != oldRows || fromFile.gray.data[1][2] != 0x5A) std::abort();
    return 0;
  }
  // A file that loads has a header that reads alone, with the same size.
  if (!infoOk || info.width != fromFile.info.width || info.height != fromFile.info.height) {
    std::abort();
  }
  // Turned as the file's orientation says (a header alone may not reach a
  // PNG's eXIf after the image data): the size as shown.
  const int shownWidth = fromFile.info.shownWidth(), shownHeight = fromFile.info.shownHeight();
  if (fromFile.orientation != fromFile.info.orientation) std::abort();
  if (Width(fromFile) != shownWidth || Height(fromFile) != shownHeight) std::abort();
  if ((fromFile.colour ? fromFile.rgb.maxVal : fromFile.gray.maxVal) != 255) std::abort();
  if (!Same(fromFile, fromPipe)) std::abort();

  // At the file's depth and with its alpha: loads exactly when the 8-bit
  // load does; a file not deeper than 8 bits gives the same bytes; deeper
  // samples stay within the maximum value; the alpha plane has the size.
  std::FILE* again = grayedge::fuzz::OpenBytes(bytes.data(), bytes.size(), true);
  if (!again) std::abort();
  grayedge::LoadOptions options;
  options.keepDepth = options.keepAlpha = true;
  grayedge::LoadedImage deep;
  const grayedge::Status deepStatus = grayedge::LoadImage(again, deep, options);
  std::fclose(again);
  if (!deepStatus.ok()) {
    // TIFF alpha in a plane of its own and WebP's alpha chunk are decoded
    // only when kept, so a file broken or cut short there loads without
    // them alone; with them it is refused with a reason.
    const bool alphaOnlyWhenKept = GRAYEDGE_FUZZ_FAMILY == 3 || GRAYEDGE_FUZZ_FAMILY == 4;
    if (!alphaOnlyWhenKept || !info.alpha || deepStatus.reason.empty()) std::abort();
    return 0;
  }
  const grayedge::GrayImage16& alpha16 = deep.alpha16;
  if (deep.deep) {
    const int maxVal = deep.colour ? deep.rgb16.maxVal : deep.gray16.maxVal;
    const int samples = (deep.colour ? 3 : 1) * shownWidth;
    for (int y = 0; y < shownHeight; ++y) {
      const std::uint16_t* row = deep.colour ? deep.rgb16.data[y] : deep.gray16.data[y];
      for (int i = 0; i < samples; ++i) {
        if (row[i] > maxVal) std::abort();
      }
    }
    if (alpha16.data && (alpha16.width != shownWidth || alpha16.height != shownHeight)) std::abort();
  } else {
    if (!Same(fromFile, deep)) std::abort();
    if (deep.alpha.data && (deep.alpha.width != shownWidth || deep.alpha.height != shownHeight)) {
      std::abort();
    }
  }
  // Netpbm, PNG and WebP keep the alpha their headers announce (TIFF not a
  // palette's, nor one inside JPEG-coded YCbCr); nothing else has any.
  const bool keepsAlpha = GRAYEDGE_FUZZ_FAMILY != 3;
  if (!info.alpha && (deep.alpha.data || alpha16.data)) std::abort();
  if (keepsAlpha && info.alpha != (deep.alpha.data != nullptr || alpha16.data != nullptr)) {
    std::abort();
  }
  return 0;
}
