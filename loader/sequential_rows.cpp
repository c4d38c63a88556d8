// BandRows over a RowDecoder: each pass decodes from the first row, keeping
// the rows of the chunk asked for (and those the next chunk shares).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "loader/band_rows.h"
#include "loader/netpbm_rows.h"

namespace grayedge {

namespace {

class SequentialRows : public BandRows {
 public:
  SequentialRows(std::unique_ptr<RowDecoder> decoder, const ImageInfo& info, bool deep)
      : decoder_(std::move(decoder)) {
    info_ = info;
    deep_ = deep;
  }

  bool ByOffset() const override { return false; }

  Status Read(int first, int count, const unsigned char* const*& bytes,
              const std::uint16_t* const*& words) override {
    if (first < 0 || count <= 0 || static_cast<long long>(first) + count > height()) {
      return InvalidArgument("rows outside the image");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width()) * (deep_ ? 2 : 1);
    try {
      if (!started_ || first < held_) {  // a new pass
        if (Status s = decoder_->Restart(); !s) return s;
        started_ = true;
        next_ = held_ = 0;
        kept_ = 0;
      }
      // Rows before `first` go; those of this chunk already held move up.
      const int drop = std::min(kept_, first - held_);
      if (drop > 0) {
        std::memmove(buffer_.data(), buffer_.data() + drop * rowBytes, (kept_ - drop) * rowBytes);
        kept_ -= drop;
        held_ += drop;
      }
      if (kept_ == 0) held_ = first;
      std::vector<unsigned char> skipped;
      while (next_ < first) {  // rows no chunk asks for
        skipped.resize(rowBytes);
        if (Status s = Decode(skipped.data()); !s) return s;
      }
      // The buffer grows as rows decode, so that a header claiming more
      // rows than the file holds costs no more than the rows it has.
      while (held_ + kept_ < first + count) {
        const std::size_t end = static_cast<std::size_t>(kept_ + 1) * rowBytes;
        if (buffer_.size() < end) buffer_.resize(std::max(end, std::min(2 * buffer_.size(), static_cast<std::size_t>(count) * rowBytes)));
        if (Status s = Decode(buffer_.data() + kept_ * rowBytes); !s) return s;
        ++kept_;
      }
      rows_.resize(static_cast<std::size_t>(count));
      for (int r = 0; r < count; ++r) rows_[static_cast<std::size_t>(r)] = buffer_.data() + (first - held_ + r) * rowBytes;
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a band of rows");
    }
    Hand(rows_, bytes, words);
    return OkStatus();
  }

 private:
  Status Decode(unsigned char* row) {
    Status s = deep_ ? decoder_->NextRow(nullptr, reinterpret_cast<std::uint16_t*>(row))
                     : decoder_->NextRow(row, nullptr);
    if (!s) return s;
    if (++next_ == height()) return decoder_->Finish();
    return OkStatus();
  }

  std::unique_ptr<RowDecoder> decoder_;
  bool started_ = false;
  int next_ = 0;   // the next row the decoder gives
  int held_ = 0;   // the image row of the buffer's first row
  int kept_ = 0;   // rows held from held_ on
  std::vector<unsigned char> buffer_;  // rows of 2-byte aligned samples (vector storage)
  std::vector<const void*> rows_;
};

}  // namespace

Status OpenBandRows(const char* path, bool keepDepth, const GrayWeights& weights,
                    std::unique_ptr<BandRows>& rows) {
  ImageInfo info;
  if (Status s = ReadImageInfo(path, info); !s) return s;
  Status status;
  std::unique_ptr<RowDecoder> decoder;
  bool deep = false;
  switch (info.format) {
    case ImageFormat::kPng:
      decoder = PngRowDecoder(path, keepDepth, weights, info, deep, status);
      break;
    case ImageFormat::kJpeg:
      decoder = JpegRowDecoder(path, weights, info, status);
      break;
    case ImageFormat::kTiff:
      return OpenTiffRows(path, keepDepth, weights, rows);
    case ImageFormat::kPgm:
    case ImageFormat::kPpm:
    case ImageFormat::kPam:
    case ImageFormat::kPbm: {
      auto netpbm = std::make_unique<NetpbmRows>();
      if (Status s = netpbm->Open(path, keepDepth, weights); !s) return s;
      rows = std::move(netpbm);
      return OkStatus();
    }
    default:
      return Rejected(std::string(FormatName(info.format)) +
                      " is not read in bands (raw Netpbm, PNG, JPEG and TIFF are)");
  }
  if (!decoder) return status;
  rows = std::make_unique<SequentialRows>(std::move(decoder), info, deep);
  return OkStatus();
}

}  // namespace grayedge
