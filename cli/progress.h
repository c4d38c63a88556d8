#pragma once

// A progress line on standard error for long runs: "37/120 frames, 12.5
// frames/s, 0:07 left", redrawn in place and cleared at the end.
//
// It appears only when a run is still working after `kShowAfter` seconds,
// so quick runs print nothing, and only on a terminal: a log file or a pipe
// never receives it. Updates may come from any thread.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace grayedge::cli {

class Progress {
 public:
  // Seconds since any fixed point; a steady clock unless a test injects one.
  using Clock = std::function<double()>;
  // Receives the text to show: the line itself, "\r" and the erasing of
  // the line's rest (ANSI "erase to end of line").
  using Sink = std::function<void(const std::string& text)>;

  static constexpr double kShowAfter = 1.0;    // seconds of work before the line appears
  static constexpr double kRedrawEvery = 0.1;  // seconds between redraws at most

  // A line on standard error when it is a terminal and `quiet` is false,
  // otherwise one that shows nothing. `unit` is plural, as in "frames".
  static Progress ForStderr(bool quiet, const char* unit);

  // `sink` empty: shows nothing at all.
  Progress(const char* unit, Sink sink, Clock clock);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  Progress(Progress&& other) noexcept;

  // The work has `total` items (frames or rows); may be called again.
  void SetTotal(std::int64_t total);
  // `count` more items are done.
  void Advance(std::int64_t count = 1);
  // `done` items of `total` are done (as CannyOptions.onProgress tells).
  void Update(std::int64_t done, std::int64_t total);
  // Writes `line` (ending in a newline) to standard error without garbling
  // the progress line: it is cleared first and drawn again after.
  void PrintLine(const std::string& line);
  // Clears the line; later updates show nothing.
  void Finish();

  bool shown() const { return shown_; }

 private:
  void MaybeDraw(bool force);  // with mutex_ held
  std::string Line(double now) const;
  void Clear();

  std::string unit_;
  Sink sink_;
  Clock clock_;
  std::mutex mutex_;
  double start_ = 0;
  double lastDraw_ = 0;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  bool shown_ = false;
  bool finished_ = false;
};

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

}  // namespace grayedge::cli
