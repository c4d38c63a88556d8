/*
 * Finds the known name closest to a mistyped one by measuring the edit distance between the two,
 * leading dashes ignored.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <cstddef>

namespace grayedge::cli {

namespace {

// Edits (a letter changed, added, removed, or two neighbours swapped) that
// turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  const std::size_t columns = b.size() + 1;
  // Row i, column j holds the edits that turn the first i letters of `a` into the first j of `b`.
  std::vector<std::size_t> d((a.size() + 1) * columns);
  const auto at = [&d, columns](std::size_t i, std::size_t j) -> std::size_t& {
    return d[i * columns + j];
  };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      // A swap counts as one edit: for "ab" and "ba", at(0, 0) + 1 gives 1 where the steps above
      // give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, at(i - 2, j - 2) + 1);
      }
      at(i, j) = best;
    }
  }
  return at(a.size(), b.size());
}

// The letters of an option's name, its dashes left out.
std::string Letters(const std::string& name) {
  const std::size_t start = name.find_first_not_of('-');
  return start == std::string::npos ? "" : name.substr(start);
}

}  // namespace

std::string NearestName(const std::string& given, const std::vector<std::string>& known) {
  const std::string letters = Letters(given);
  std::string nearest;
  std::size_t best = 3;  // at most two edits
  for (const std::string& name : known) {
    const std::size_t distance = EditDistance(letters, Letters(name));
    // Measured against the longer of the two names: one edit passes at three letters (2 < 3) but
    // not at two (2 < 2).
    if (distance < best && 2 * distance < std::max(letters.size(), Letters(name).size())) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace grayedge::cli
