// Rows in one block: separate rows of the asked length, freed through the
// rasters' own path, and a freed block taken again by the next of its size.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "image/row_block.h"
#include "image/row_storage.h"
#include "support/sanitizer.h"

namespace grayedge {
namespace {

TEST(RowBlockTest, RowsAreSeparateAlignedAndFreedWithTheRaster) {
  // Small blocks, one past the huge-page size and one just short of two.
  for (auto [height, bytes] :
       {std::pair<int, std::size_t>{1, 0}, {3, 5}, {7, 64}, {1100, 2001}, {1000, 4000}}) {
    SCOPED_TRACE(testing::Message() << height << " x " << bytes);
    unsigned char** rows = AllocateRowsInBlock(height, bytes);
    ASSERT_NE(rows, nullptr);
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rows[y]) % 64, 0u);
      std::memset(rows[y], y & 255, bytes);
    }
    for (int y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < bytes; ++x) ASSERT_EQ(rows[y][x], y & 255) << y << ", " << x;
    }
    FreeRowsOf(rows, height);
  }
  EXPECT_EQ(AllocateRowsInBlock(-1, 5), nullptr);
  // Tables of rows of their own are not the blocks'.
  unsigned char** own = AllocateRows(2, 3);
  EXPECT_FALSE(FreeRowsInBlock(own));
  FreeRows(own, 2);
  ReleaseKeptRowBlock();
}

TEST(RowBlockTest, AFreedBlockIsTakenAgainBySizesItHolds) {
  ReleaseKeptRowBlock();
  unsigned char** first = AllocateRowsInBlock(100, 300);
  ASSERT_NE(first, nullptr);
  FreeRowsOf(first, 100);
  unsigned char** again = AllocateRowsInBlock(100, 300);
  EXPECT_EQ(again, first);
  FreeRowsOf(again, 100);
  // Larger, or far smaller: a new block, whose rows all hold their bytes.
  for (auto [height, bytes] : {std::pair<int, std::size_t>{200, 300}, {10, 30}}) {
    unsigned char** rows = AllocateRowsInBlock(height, bytes);
    ASSERT_NE(rows, nullptr);
    for (int y = 0; y < height; ++y) std::memset(rows[y], y & 255, bytes);
    for (int y = 0; y < height; ++y) ASSERT_EQ(rows[y][bytes - 1], y & 255) << height;
    FreeRowsOf(rows, height);
  }
  ReleaseKeptRowBlock();
}

#ifndef GRAYEDGE_UNDER_ASAN
// In a child process: with a block kept and the address space capped a few
// MiB above what is mapped, a block of 64 MiB is refused and a small one
// still made; 0 when so.
int AllocateUnderCap() {
  FreeRowsOf(AllocateRowsInBlock(1000, 1000), 1000);
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kib = 0;
  while (status >> key && !(key == "VmSize:" && status >> kib)) {
  }
  const rlimit cap = {(kib << 10) + (std::size_t(4) << 20), (kib << 10) + (std::size_t(4) << 20)};
  if (!kib || setrlimit(RLIMIT_AS, &cap) != 0) return 2;
  if (AllocateRowsInBlock(1024, std::size_t(64) << 10)) return 3;
  unsigned char** rows = AllocateRowsInBlock(10, 10);
  if (!rows) return 4;
  rows[9][9] = 1;
  FreeRowsOf(rows, 10);
  return 0;
}
#endif

TEST(RowBlockTest, NoRoomGivesNoBlock) {
#ifdef GRAYEDGE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap";
#else
  // A fresh process: what earlier tests freed would leave room under the cap.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(AllocateUnderCap()), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace grayedge
