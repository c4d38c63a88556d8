#include "common/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace grayedge {

namespace {

// A slot is free (0), being filled (1) or holds a name the handler removes (2).
// The handler only reads atomics and calls unlink, signal, raise and
// sigprocmask, all of which are safe in a signal handler.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};

constexpr int kSlots = 64;
Slot slots[kSlots];

// SIGABRT too: an abort (an uncaught exception in a library thread) must not
// leave a partial file behind either.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGABRT};

void RemoveAndDie(int signalNumber) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) unlink(slot.path);
  }
  // Die by the signal itself, so that the parent sees what ended the process.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void InstallHandlers() {
  for (int signalNumber : kFatalSignals) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveAndDie;
    sigfillset(&action.sa_mask);  // no second handler runs while files are removed
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

int RegisterTemporaryFile(const char* path) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
    std::memcpy(slots[i].path, path, length + 1);
    slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0, std::memory_order_release);
}

}  // namespace grayedge
