#include <gtest/gtest.h>

#include <hwy/highway.h>

#include "common/vector_targets.h"
#include "edges/row_kernels.h"

namespace grayedge {
namespace {

// The library finds the runnable targets itself; libhwy's own detection
// must agree on every target compiled here but the portable baselines.
TEST(VectorTargetsTest, AgreeWithHighwaysDetection) {
  const std::int64_t compiled = HWY_TARGETS & ~(HWY_EMU128 | HWY_SCALAR | HWY_STATIC_TARGET);
  EXPECT_EQ(RunnableVectorTargets() & compiled, hwy::SupportedTargets() & compiled)
      << "ours " << std::hex << RunnableVectorTargets() << " Highway's " << hwy::SupportedTargets();
  // The detector runs the best of them.
  const std::vector<const RowKernels*> runnable = RunnableRowKernels();
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(&BestRowKernels(), runnable.front());
  for (const RowKernels* k : runnable) std::printf("runnable: %s\n", TargetName(*k));
}

}  // namespace
}  // namespace grayedge
