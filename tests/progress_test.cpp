// The progress line, with a clock the test moves and a string for a terminal.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace grayedge::cli {
namespace {

// Drives Progress through a hand-moved clock and a string that collects its output, so timing and
// drawn text can be checked without sleeping. Tests move the clock, report work, then compare the
// string; a redraw starts by returning to column zero and erasing the line.
constexpr const char* kClear = "\r\033[K";

struct FakeTerminal {
  double now = 100.0;
  std::string screen;  // everything written, escapes included
  Progress Make(const char* unit = "frames") {
    // Both callbacks capture this, so the terminal must stay in place and outlive the Progress it
    // makes.
    return Progress(
        unit, [this](const std::string& text) { screen += text; }, [this] { return now; });
  }
};

TEST(ProgressTest, QuickRunsShowNothing) {
  FakeTerminal terminal;
  {
    // The inner scope destroys the Progress before the check, so its destructor must write nothing
    // either. Ten steps of 0.09 reach only 0.9 s.
    Progress progress = terminal.Make();
    progress.SetTotal(10);
    for (int i = 0; i < 10; ++i) {
      terminal.now += 0.09;
      progress.Advance();
    }
  }
  EXPECT_EQ(terminal.screen, "");
}

TEST(ProgressTest, AppearsAfterASecondWithCountRateAndTimeLeftThenClears) {
  FakeTerminal terminal;
  Progress progress = terminal.Make();
  progress.SetTotal(120);
  terminal.now += 0.5;
  progress.Advance(5);
  EXPECT_EQ(terminal.screen, "");
  terminal.now += 1.5;  // 2 s in, 10 done: 5 frames/s, 110 left: 22 s
  progress.Advance(5);
  EXPECT_EQ(terminal.screen, std::string(kClear) + "10/120 frames, 5.0 frames/s, 0:22 left");
  EXPECT_TRUE(progress.shown());

  terminal.screen.clear();
  progress.Finish();
  EXPECT_EQ(terminal.screen, kClear);
  progress.Advance();  // nothing after the end
  EXPECT_EQ(terminal.screen, kClear);
}

TEST(ProgressTest, RedrawsAtMostTenTimesASecond) {
  FakeTerminal terminal;
  Progress progress = terminal.Make("rows");
  terminal.now += 1.0;
  progress.Update(1, 10000);
  int draws = 0;
  for (int row = 2; row <= 1000; ++row) {
    terminal.now += 0.001;  // one more second, a thousand updates
    const std::size_t before = terminal.screen.size();
    progress.Update(row, 10000);
    // The screen is never cleared here, so any growth means a draw.
    if (terminal.screen.size() != before) ++draws;
  }
  EXPECT_GE(draws, 9);
  EXPECT_LE(draws, 11);
  EXPECT_NE(terminal.screen.find("rows/s"), std::string::npos);
}

TEST(ProgressTest, WorkDoneBeforeTheSecondNeverShows) {
  FakeTerminal terminal;
  Progress progress = terminal.Make("rows");
  // All 100 rows are done at zero elapsed time, so the later repeat and Finish stay silent,
  // without even an erase.
  progress.Update(100, 100);
  terminal.now += 5;
  progress.Update(100, 100);
  progress.Finish();
  EXPECT_EQ(terminal.screen, "");
}

TEST(ProgressTest, WithoutATerminalItIsSilent) {
  double now = 0;
  Progress progress("frames", nullptr, [&now] { return now; });
  progress.SetTotal(3);
  // Ten seconds is past the delay, so the silence comes from the null writer.
  now = 10;
  progress.Advance();
  EXPECT_FALSE(progress.shown());
}

TEST(ProgressTest, CountsEveryUpdateFromManyThreads) {
  FakeTerminal terminal;
  std::mutex clockMutex;
  Progress progress(
      "frames", [&](const std::string& text) { terminal.screen += text; },
      [&] {
        // Worker threads may read the clock at once. The writer above takes no lock, so it relies
        // on Progress to serialize its calls.
        std::lock_guard<std::mutex> lock(clockMutex);
        return terminal.now += 0.001;
      });
  progress.SetTotal(8000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&progress] {
      // 8 threads times 999 gives 7992, short of the 8000 total; a lost update would lower it.
      for (int i = 0; i < 999; ++i) progress.Advance();
    });
  }
  for (std::thread& thread : threads) thread.join();
  progress.PrintLine("");  // forces a redraw with the final count
  const std::string last =
      terminal.screen.substr(terminal.screen.rfind(kClear) + std::string(kClear).size());
  EXPECT_EQ(last.substr(0, last.find(' ')), "7992/8000");
}

TEST(ProgressTest, FormatsDurations) {
  EXPECT_EQ(FormatDuration(0), "0:00");
  // Fractions round up: 6.2 becomes 7.
  EXPECT_EQ(FormatDuration(6.2), "0:07");
  EXPECT_EQ(FormatDuration(754), "12:34");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-1), "0:00");
  // Huge values are capped, negative ones become zero.
  EXPECT_EQ(FormatDuration(1e30), "99:59:59");
}

}  // namespace
}  // namespace grayedge::cli
