#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace grayedge {

// The Highway targets (bits such as HWY_AVX2 or HWY_SVE) whose instructions
// this processor and its operating system run. Found here from CPUID and
// the auxiliary vector rather than by libhwy, whose start-up code measures
// its timer for about 5 ms in every program that links it.
std::int64_t RunnableVectorTargets();

// Of the tables of a loop set, one per compiled target in the order of
// HWY_CHOOSE_TARGET_LIST (null for targets not compiled) with the portable
// baseline last, those this processor runs, best first; the baseline always
// last, as it runs everywhere. A table names its target in `target`.
template <typename Table, std::size_t N>
std::vector<const Table*> RunnableTables(const Table* const (&compiled)[N]) {
  const std::int64_t runnable = RunnableVectorTargets();
  const Table* const fallback = compiled[N - 1];
  std::vector<const Table*> tables;
  for (const Table* table : compiled) {
    if (table && table != fallback && (table->target & runnable)) tables.push_back(table);
  }
  tables.push_back(fallback);
  return tables;
}

}  // namespace grayedge
