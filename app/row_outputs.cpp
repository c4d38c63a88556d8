/*
 * Turns rows handed over from the top down into Netpbm bytes, a TIFF or a PNG. Callers use Begin
 * once, Rows for each chunk, then End, whose Status matters for TIFF and PNG because closing or
 * encoding can still fail there. Netpbm keeps 16-bit samples at their own maximum, which its
 * header states, while TIFF and PNG get them stretched to 65535. The PNG encoder pulls rows
 * instead of being pushed them, so its class passes each chunk between two threads under one
 * mutex.
 */
#include "app/row_outputs.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loader/png_writer.h"
#include "loader/sample_rows.h"
#include "loader/tiff_row_writer.h"
#include "netpbm/writer.h"

namespace grayedge {

namespace {

// 16-bit samples of maximum value m onto 0 .. 65535 for PNG and TIFF, as the
// writers of 16-bit rasters scale them: (v 65535 + floor(m / 2)) / m.
class WideScale {
 public:
  // A maxVal_ of 65535 means rows pass through untouched, which covers 8-bit rows too. The resize
  // can throw, so Begin catches it in both users.
  void Set(int bits, int maxVal, int width) {
    maxVal_ = bits == 16 ? maxVal : 65535;
    if (maxVal_ != 65535) row_.resize(static_cast<std::size_t>(width));
  }
  // Returns either the input row or the one shared buffer, which the next call overwrites.
  const void* Row(const void* in) {
    if (maxVal_ == 65535) return in;
    const auto* words = static_cast<const std::uint16_t*>(in);
    const std::uint64_t m = static_cast<std::uint64_t>(maxVal_);
    for (std::size_t x = 0; x < row_.size(); ++x) {
      // With m = 1023, v = 512 gives (33553920 + 511) / 1023 = 32800, and v = 1023 gives 65535. A
      // sample above m would not fit in 16 bits.
      row_[x] = static_cast<std::uint16_t>((words[x] * std::uint64_t(65535) + m / 2) / m);
    }
    return row_.data();
  }

 private:
  int maxVal_ = 65535;
  std::vector<std::uint16_t> row_;
};

// Writes samples only, with no header; width here counts samples, not pixels.
class Pgm : public RowOutput {
 public:
  explicit Pgm(ByteWriter write) : write_(std::move(write)) {}
  Status Begin(int width, int, int bits, int, const std::vector<ImageText>&) override {
    width_ = width;
    bits_ = bits;
    return OkStatus();
  }
  Status Rows(const void* const* rows, int count) override {
    const std::size_t width = static_cast<std::size_t>(width_);
    for (int r = 0; r < count; ++r) {
      if (bits_ == 8) {
        if (Status s = write_(rows[r], width); !s) return s;
        continue;
      }
      // Two bytes a sample, most significant first.
      const auto* words = static_cast<const std::uint16_t*>(rows[r]);
      try {
        bigEndian_.resize(2 * width);
      } catch (const std::bad_alloc&) {
        return OutOfMemory("a row");
      }
      for (std::size_t x = 0; x < width; ++x) {
        // Shifting gives the same order on any host: 0x1234 becomes 0x12, then 0x34.
        bigEndian_[2 * x] = static_cast<unsigned char>(words[x] >> 8);
        bigEndian_[2 * x + 1] = static_cast<unsigned char>(words[x]);
      }
      if (Status s = write_(bigEndian_.data(), bigEndian_.size()); !s) return s;
    }
    return OkStatus();
  }
  Status End() override { return OkStatus(); }

 private:
  ByteWriter write_;
  int width_ = 0, bits_ = 8;
  std::vector<unsigned char> bigEndian_;
};

class PgmWithHeader : public RowOutput {
 public:
  // write_ is declared before rows_, so it is copied before `write` is moved away. Swapping the
  // two members would copy from an emptied function.
  PgmWithHeader(ByteWriter write, int channels)
      : write_(write), rows_(std::move(write)), channels_(channels) {}
  Status Begin(int width, int height, int bits, int maxVal,
               const std::vector<ImageText>& text) override {
    const std::string header = NetpbmHeader(channels_ == 3 ? "P6" : "P5", width, height, maxVal);
    if (Status s = write_(header.data(), header.size()); !s) return s;
    // A colour row of 640 pixels is passed on as 1920 samples.
    return rows_.Begin(width * channels_, height, bits, maxVal, text);
  }
  Status Rows(const void* const* rows, int count) override { return rows_.Rows(rows, count); }
  Status End() override { return OkStatus(); }

 private:
  ByteWriter write_;
  Pgm rows_;
  int channels_;
};

class Tiff : public RowOutput {
 public:
  explicit Tiff(std::FILE* stream) : stream_(stream) {}
  Status Begin(int width, int height, int bits, int maxVal,
               const std::vector<ImageText>& text) override {
    try {
      scale_.Set(bits, maxVal, width);
    } catch (const std::bad_alloc&) {
      return OutOfMemory("a row");
    }
    return writer_.Open(fileno(stream_), width, height, bits, text);
  }
  Status Rows(const void* const* rows, int count) override {
    // One row at a time, because scale_ has a single buffer for the scaled row.
    for (int r = 0; r < count; ++r) {
      const void* row = scale_.Row(rows[r]);
      if (Status s = writer_.Rows(&row, 1); !s) return s;
    }
    return OkStatus();
  }
  Status End() override { return writer_.Close(); }

 private:
  std::FILE* stream_;
  TiffRowWriter writer_;
  WideScale scale_;
};

// The PNG encoder takes its rows by asking for them (SampleRows): it runs on
// a thread of its own, and each chunk of rows waits here until it has taken
// them all.
class Png : public RowOutput {
 public:
  explicit Png(std::FILE* stream) : stream_(stream) {}
  // Wakes an encoder still waiting for rows, so the join can finish when a run is given up early.
  // Destroying a joinable std::thread would end the program.
  ~Png() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      aborted_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Status Begin(int width, int height, int bits, int maxVal,
               const std::vector<ImageText>& text) override {
    try {
      // Scale and text are set before the thread starts, so it reads them without the lock.
      scale_.Set(bits, maxVal, width);
      text_ = text;
      thread_ = std::thread([this, width, height, bits] {
        const auto rowAt = [this](int y) { return Row(y); };
        const SampleRows rows = MakeSampleRows(width, height, 1, bits, rowAt);
        Status status = WritePng(stream_, rows, text_);
        // The lock is taken only after WritePng returns, since Row takes the same mutex during
        // encoding. Result and flag change together, so a waiting Rows sees both.
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(status);
        finished_ = true;
        changed_.notify_all();
      });
    } catch (const std::exception&) {
      return OutOfMemory("the PNG encoder's thread");
    }
    return OkStatus();
  }

  // Lends the caller's table to the encoder without copying it and blocks until the encoder is
  // done with it, so the caller may reuse its buffers on return.
  Status Rows(const void* const* rows, int count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    rows_ = rows;
    count_ = count;
    changed_.notify_all();
    // Until the encoder asks for a row past these, or stops.
    changed_.wait(lock, [&] { return finished_ || wanted_ >= first_ + count_; });
    first_ += count;
    rows_ = nullptr;
    count_ = 0;
    if (finished_ && !result_) return result_;
    return OkStatus();
  }

  // Every row must have been given first, or the join would wait on an encoder that is itself
  // waiting for rows. After the join, result_ needs no lock.
  Status End() override {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  // Runs on the encoder's thread. Asking for y also tells Rows that the rows before it are
  // finished with, so requests must not go back to an earlier chunk.
  const void* Row(int y) {
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_ = y;
    changed_.notify_all();
    changed_.wait(lock, [&] { return aborted_ || (rows_ && y >= first_ && y < first_ + count_); });
    // Given up: the encoder stops here, not after encoding (and writing) the
    // rest of the frame as blank rows.
    if (aborted_) return nullptr;
    return scale_.Row(rows_[y - first_]);
  }

  std::FILE* stream_;
  std::thread thread_;
  // Guards the chunk's table and position, wanted_, both flags and, while the thread runs,
  // result_.
  std::mutex mutex_;
  std::condition_variable changed_;
  const void* const* rows_ = nullptr;
  int first_ = 0, count_ = 0, wanted_ = -1;
  bool finished_ = false, aborted_ = false;
  Status result_;
  std::vector<ImageText> text_;
  WideScale scale_;  // used by the encoder's thread only
};

}  // namespace

std::unique_ptr<RowOutput> PgmOutput(ByteWriter write) {
  return std::make_unique<PgmWithHeader>(std::move(write), 1);
}
std::unique_ptr<RowOutput> PpmOutput(ByteWriter write) {
  return std::make_unique<PgmWithHeader>(std::move(write), 3);
}
std::unique_ptr<RowOutput> TiffOutput(std::FILE* stream) { return std::make_unique<Tiff>(stream); }
std::unique_ptr<RowOutput> PngOutput(std::FILE* stream) { return std::make_unique<Png>(stream); }

// The Netpbm formats use only `write`, TIFF and PNG only `stream`. Callers must check for null
// before Begin.
std::unique_ptr<RowOutput> RowOutputFor(FileFormat format, std::FILE* stream,
                                        const ByteWriter& write) {
  switch (format) {
    case FileFormat::kPgm:
      return PgmOutput(write);
    case FileFormat::kPpm:
      return PpmOutput(write);
    case FileFormat::kTiff:
      return TiffOutput(stream);
    case FileFormat::kPng:
      return PngOutput(stream);
    default:
      return nullptr;
  }
}

}  // namespace grayedge
