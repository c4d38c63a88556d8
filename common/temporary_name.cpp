/*
 * Makes and recognises the names of temporary files: both makers append Suffix to a stem, and
 * ParseTemporaryName takes the same form apart from the end of a name, leaving `target` alone when
 * it does not match.
 */
#include "common/temporary_name.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace grayedge {

namespace {

constexpr char kInfix[] = ".tmp-";
constexpr char kShortStem[] = ".grayedge";
constexpr int kLetters = 6;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string Suffix(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) ^
                            (static_cast<unsigned long long>(getpid()) << 20) ^
                            (static_cast<unsigned long long>(counter++) << 40) ^ attempt;
  std::string suffix = kInfix;
  for (int i = 0; i < kLetters; ++i, bits /= 62) suffix += kAlphabet[bits % 62];
  return suffix;
}

}  // namespace

std::string TemporaryName(const std::string& target, unsigned attempt) {
  return target + Suffix(attempt);
}

std::string ShortTemporaryName(const std::string& directory, unsigned attempt) {
  return directory + "/" + kShortStem + Suffix(attempt);
}

bool ParseTemporaryName(const std::string& name, std::string& target) {
  const std::size_t infix = sizeof kInfix - 1;
  if (name.size() <= infix + kLetters) return false;
  // In "a.png.tmp-Ab3xY9", 16 characters long, the infix starts at 16 - 6 - 5 = 5, which leaves
  // "a.png" as the target.
  const std::size_t at = name.size() - kLetters - infix;
  if (name.compare(at, infix, kInfix) != 0) return false;
  for (std::size_t i = at + infix; i < name.size(); ++i) {
    // strchr also finds the terminating zero of the alphabet, so a zero byte in the name is
    // refused separately.
    if (!std::strchr(kAlphabet, name[i]) || name[i] == '\0') return false;
  }
  target = name.substr(0, at);
  if (target == kShortStem) target.clear();
  return true;
}

}  // namespace grayedge
