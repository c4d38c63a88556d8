#pragma once

namespace grayedge {

// Which implementation the detector's row loops use. All give identical
// results; the best one the processor offers is chosen at run time.
enum class SimdPath { kPortable, kAvx2, kAvx512 };
SimdPath BestSimdPath();
// The path in use: the best one, unless a test forces another.
SimdPath ActiveSimdPath();
void ForceSimdPath(SimdPath path);

}  // namespace grayedge
