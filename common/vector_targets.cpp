/*
 * Finds which Highway targets can run here, as a mask of target bits. One of three versions of
 * Detect is compiled: x86 asks CPUID and the saved register state, 64-bit ARM Linux asks the
 * kernel, and the rest report nothing. RunnableVectorTargets adds the baselines to the result and
 * keeps it.
 */
#include "common/vector_targets.h"

#include <hwy/detect_targets.h>

#if HWY_ARCH_X86
#include <cpuid.h>
#elif HWY_ARCH_ARM_A64 && defined(__linux__)
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace grayedge {

namespace {

#if HWY_ARCH_X86

bool Bit(unsigned word, int bit) { return (word >> bit) & 1u; }

// What the operating system saves on a context switch (XCR0).
std::uint64_t SavedState() {
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The feature groups of Highway's x86 targets.
std::int64_t Detect() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const bool ssse3 = Bit(d, 25) && Bit(d, 26) && Bit(c, 0) && Bit(c, 9);
  const bool sse4 = ssse3 && Bit(c, 19) && Bit(c, 20) && Bit(c, 1) && Bit(c, 25);  // + CLMUL, AES
  const bool popcnt = Bit(c, 23), osxsave = Bit(c, 27), avx = Bit(c, 28), f16c = Bit(c, 29);
  const bool fma = Bit(c, 12);
  unsigned b7 = 0, c7 = 0, d7 = 0, a7 = 0;
  // Where this leaf does not exist the words stay 0, so the tests of their bits below fail and no
  // target from AVX2 up is reported.
  __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7);
  unsigned ax = 0, bx = 0, cx = 0, dx = 0;
  const bool lzcnt = __get_cpuid(0x80000001u, &ax, &bx, &cx, &dx) && Bit(cx, 5);
  // xgetbv faults unless the system has enabled it, which osxsave tells.
  const std::uint64_t state = osxsave ? SavedState() : 0;
  // The processor's feature bits are not enough: the system must also save the wider registers. A
  // state of 0x7 passes the first mask but not the second, so AVX2 may be reported and AVX3 not.
  const bool ymm = (state & 0x6) == 0x6, zmm = (state & 0xE6) == 0xE6;
  const bool avx2 = sse4 && avx && ymm && Bit(b7, 5) && fma && lzcnt && Bit(b7, 3) &&
                    Bit(b7, 8) && f16c;
  const bool avx3 = avx2 && zmm && Bit(b7, 16) && Bit(b7, 31) && Bit(b7, 17) && Bit(b7, 30);
  const bool avx3dl = avx3 && Bit(c7, 11) && Bit(c7, 10) && Bit(c7, 1) && Bit(c7, 6) &&
                      Bit(c7, 9) && popcnt && Bit(c7, 12);
  std::int64_t targets = 0;
  if (ssse3) targets |= HWY_SSSE3;
  if (sse4) targets |= HWY_SSE4;
  if (avx2) targets |= HWY_AVX2;
  if (avx3) targets |= HWY_AVX3;
  if (avx3dl) targets |= HWY_AVX3_DL;
  return targets;
}

#elif HWY_ARCH_ARM_A64 && defined(__linux__)

// NEON (with AES, as Highway's target wants), SVE and SVE2 from the
// auxiliary vector; the targets for one vector length from the length the
// kernel gives this thread.
std::int64_t Detect() {
  constexpr unsigned long kAes = 1ul << 3, kSve = 1ul << 22;
  constexpr unsigned long kSve2 = 1ul << 1, kSveAes = 1ul << 2;
  const unsigned long hwcap = getauxval(AT_HWCAP), hwcap2 = getauxval(AT_HWCAP2);
  std::int64_t targets = 0;
  if (hwcap & kAes) targets |= HWY_NEON;
  if (hwcap & kSve) {
    targets |= HWY_SVE;
    if ((hwcap2 & kSve2) && (hwcap2 & kSveAes)) targets |= HWY_SVE2;
    // The call gives the length in bytes with flags in higher bits, or a negative value on
    // failure, which counts as 0 and matches neither fixed-length target.
    const int length = prctl(PR_SVE_GET_VL, 0, 0, 0, 0);
    const int bytes = length < 0 ? 0 : (length & PR_SVE_VL_LEN_MASK);
    if (bytes == 32) targets |= HWY_SVE_256;
    if (bytes == 16 && (targets & HWY_SVE2)) targets |= HWY_SVE2_128;
  }
  return targets;
}

#else

std::int64_t Detect() { return 0; }

#endif

}  // namespace

// Detection runs once, on the first call, even when several threads make it together; on ARM the
// vector length kept is that of the thread that came first.
std::int64_t RunnableVectorTargets() {
  // The portable baselines run everywhere.
  static const std::int64_t targets = Detect() | HWY_STATIC_TARGET | HWY_EMU128 | HWY_SCALAR;
  return targets;
}

}  // namespace grayedge
