/*
 * Checks a header's size and hands a reader's finished rows to a LoadedImage. The hand-over first
 * settles rows still waiting in colour, then either checks the count of rows written to the
 * caller's table or moves the loader's own rows into the raster matching their depth and colour.
 * Alpha rows go separately, with no conversion.
 */
#include "loader/decoded_rows.h"

namespace grayedge {

namespace {

// The rows went to the caller's table: `image` gets the header and the
// kind, and no raster.
template <typename Sample>
Status Given(const DecodedRowsOf<Sample>& rows, const ImageInfo& info, const std::string& what,
             LoadedImage& image) {
  // Every reader stops at its header's height; fewer rows would leave
  // the caller's last ones unset.
  if (rows.givenCount() != info.height) return Rejected(what + " has rows missing");
  image.info = info;
  image.colour = rows.colourResult();
  image.deep = sizeof(Sample) > 1;
  return OkStatus();
}

}  // namespace

std::string SizeOverLimit(long long width, long long height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // Dividing keeps width * height from overflowing. With a limit of 10 and width 3, 10 / 3 = 3, so
  // height 3 passes and height 4 (12 pixels) is refused.
  if (width > 0 && height > kMaxPixels / width) {
    return "image of " + size + " pixels is over the limit of " + std::to_string(kMaxPixels) +
           " pixels";
  }
  // A zero side passes the pixel test whatever the other side is, so each side is bounded by
  // itself.
  if ((width == 0 || height == 0) && (width > kMaxEmptyRows || height > kMaxEmptyRows)) {
    return "image of " + size + " pixels has no pixels but too many rows or columns";
  }
  return "";
}

Status TakeDecodedRows(DecodedRows& rows, const ImageInfo& info, const std::string& what,
                       LoadedImage& image) {
  // Must precede the count check and the move: rows still pending are not yet among the result
  // rows.
  if (!rows.Settle()) return OutOfMemory(what);
  const bool colour = rows.colourResult();
  if (rows.inGivenRows()) return Given(rows, info, what, image);
  const bool moved = colour ? rows.result().MoveInto(image.rgb, info.width)
                            : rows.result().MoveInto(image.gray, info.width);
  if (!moved) return OutOfMemory(what);
  // Set only after the move succeeds, so a failed move leaves the header fields as they were.
  image.info = info;
  image.colour = colour;
  return OkStatus();
}

Status TakeDecodedRows(DecodedRows16& rows, const ImageInfo& info, const std::string& what,
                       LoadedImage& image) {
  if (!rows.Settle()) return OutOfMemory(what);
  const bool colour = rows.colourResult();
  if (rows.inGivenRows()) return Given(rows, info, what, image);
  // 16-bit samples keep the file's scale, so the raster needs its maxVal too.
  const bool moved = colour ? rows.result().MoveInto(image.rgb16, info.width, info.maxVal)
                            : rows.result().MoveInto(image.gray16, info.width, info.maxVal);
  if (!moved) return OutOfMemory(what);
  image.info = info;
  image.colour = colour;
  image.deep = true;
  return OkStatus();
}

Status TakeAlphaRows(GrowingRowsOf<unsigned char>& rows, const ImageInfo& info, const std::string& what,
                     LoadedImage& image) {
  return rows.MoveInto(image.alpha, info.width) ? OkStatus() : OutOfMemory(what);
}

Status TakeAlphaRows(GrowingRowsOf<std::uint16_t>& rows, const ImageInfo& info,
                     const std::string& what, LoadedImage& image) {
  return rows.MoveInto(image.alpha16, info.width, info.maxVal) ? OkStatus() : OutOfMemory(what);
}

}  // namespace grayedge
