/*
 * Keeps a count of work done and shows it as one line that is redrawn in place. SetTotal, Advance
 * and Update change the counts under mutex_ and then call MaybeDraw, which decides by the clock
 * whether Line's text goes to the sink. An empty sink turns the display off, and PrintLine then
 * just writes its text to standard error. Finish ends the drawing for good, and the destructor
 * calls it too.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <utility>

namespace grayedge::cli {

namespace {

// Sent before every redraw, so a shorter line leaves no tail of a longer one behind.
constexpr const char* kClearLine = "\r\033[K";

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress Progress::ForStderr(bool quiet, const char* unit) {
  Sink sink;
  if (!quiet && isatty(fileno(stderr))) {
    sink = [](const std::string& text) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    };
  }
  return Progress(unit, std::move(sink), SteadySeconds);
}

Progress::Progress(const char* unit, Sink sink, Clock clock)
    : unit_(unit), sink_(std::move(sink)), clock_(std::move(clock)) {
  // Without a sink nothing reads start_, so the clock is left alone.
  if (sink_) start_ = clock_();
}

// A mutex cannot be moved, so the new object has its own; no other thread may be using `other`
// meanwhile. `other` loses its sink, or its destructor would clear the line that now belongs to
// this object.
Progress::Progress(Progress&& other) noexcept
    : unit_(std::move(other.unit_)),
      sink_(std::move(other.sink_)),
      clock_(std::move(other.clock_)),
      start_(other.start_),
      lastDraw_(other.lastDraw_),
      done_(other.done_),
      total_(other.total_),
      shown_(other.shown_),
      finished_(other.finished_) {
  other.sink_ = nullptr;
  other.finished_ = true;
}

Progress::~Progress() { Finish(); }

void Progress::SetTotal(std::int64_t total) {
  if (!sink_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  total_ = total;
  MaybeDraw(false);
}

void Progress::Advance(std::int64_t count) {
  if (!sink_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_ += count;
  MaybeDraw(false);
}

void Progress::Update(std::int64_t done, std::int64_t total) {
  if (!sink_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = done;
  total_ = total;
  MaybeDraw(false);
}

void Progress::PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Also the path without a sink, where shown_ stays false. The lock is taken even then, so lines
  // from several threads do not mix.
  if (!shown_ || finished_) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  sink_(kClearLine);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Forced, since the line was just erased and waiting for kRedrawEvery could leave it missing.
  MaybeDraw(true);
}

void Progress::Finish() {
  if (!sink_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  finished_ = true;
  if (shown_) sink_(kClearLine);
}

void Progress::MaybeDraw(bool force) {
  if (finished_) return;
  const double now = clock_();
  // The line first appears only while work remains, so a total still at 0 keeps it hidden; once
  // shown, it stays until Finish.
  if (!shown_) {
    // Runs that end within a second never show the line.
    if (now - start_ < kShowAfter || done_ >= total_) return;
    shown_ = true;
  } else if (!force && now - lastDraw_ < kRedrawEvery) {
    return;
  }
  lastDraw_ = now;
  sink_(std::string(kClearLine) + Line(now));
}

std::string Progress::Line(double now) const {
  std::string line = std::to_string(done_) + "/" + std::to_string(total_) + " " + unit_;
  const double elapsed = now - start_;
  // With nothing done the rate would be 0 and the time left a division by zero. For 37 of 120
  // after 2.96 s the rate is 12.5, and 83 / 12.5 = 6.64 s shows as "0:07 left".
  if (done_ > 0 && elapsed > 0) {
    const double rate = static_cast<double>(done_) / elapsed;
    char text[64];
    std::snprintf(text, sizeof text, ", %.1f %s/s", rate, unit_.c_str());
    line += text;
    if (total_ > done_) line += ", " + FormatDuration((total_ - done_) / rate) + " left";
  }
  return line;
}

std::string FormatDuration(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, also becomes 0.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds > 359999) seconds = 359999;  // 99:59:59 at most
  // Rounded up, so a remaining fraction of a second reads "0:01" and not "0:00".
  const long whole = std::lround(std::ceil(seconds));
  const long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes, rest);
  }
  return text;
}

}  // namespace grayedge::cli
