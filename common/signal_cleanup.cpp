#include "common/signal_cleanup.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace grayedge {

// A registration is free (0), being filled by a thread (1), or holds a name
// the handler removes (2). The handler reads only atomics and the names of
// registrations in state 2, and calls getpid, nanosleep, unlink, signal,
// raise and sigprocmask, all of which are safe in a signal handler.
struct RegisteredFile {
  std::atomic<int> state{0};
  std::atomic<pid_t> owner{0};  // the process that registered the name
  char* path = nullptr;         // changed only in state 1, under the registry lock
  std::size_t capacity = 0;
};

namespace {

// Registrations sit in blocks that are chained as more are needed and never
// freed, so the handler can walk them while another thread adds one.
constexpr int kBlockSize = 32;
struct Block {
  RegisteredFile files[kBlockSize];
  std::atomic<Block*> next{nullptr};
};

Block firstBlock;
std::mutex registry;  // taken by the threads that register, never by the handler
// Set by the handler before it reads any registration: from then on no
// file is created and no name buffer rewritten.
std::atomic<bool> removing{false};
// Threads between the decision to create a file and its registration (see
// BeginTemporaryFile). The handler runs in one thread while the others go
// on: it waits for these to register what they made, or else a file made
// just before the process ends would be nobody's to remove.
std::atomic<int> creating{0};

// Waits, up to about two seconds, until no thread is between creating a
// file and registering it (a thread stuck there must not keep the process
// from ending).
void AwaitCreators() {
  const timespec pause = {0, 1000000};
  for (int waited = 0; creating.load() > 0 && waited < 2000; ++waited) nanosleep(&pause, nullptr);
}

void RemoveAndDie(int signalNumber) {
  removing.store(true);
  AwaitCreators();
  const pid_t self = getpid();
  for (Block* block = &firstBlock; block; block = block->next.load()) {
    for (RegisteredFile& file : block->files) {
      if (file.state.load() == 2 && file.owner.load() == self) unlink(file.path);
    }
  }
  // Die by the signal itself, so that the parent sees what ended the process.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Every signal whose default action ends the process. SIGABRT too: an abort
// (an uncaught exception in a library thread) must not leave a partial file
// behind either; and the faults, whose handler returns to the faulting
// instruction, which then ends the process by the default action.
constexpr int kFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void TakeOver(int signalNumber) {
  struct sigaction current;
  if (sigaction(signalNumber, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveAndDie;
  sigfillset(&action.sa_mask);  // no second handler runs while files are removed
  sigaction(signalNumber, &action, nullptr);
}

void InstallHandlers() {
  for (int signalNumber : kFatalSignals) TakeOver(signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    TakeOver(signalNumber);
  }
}

// A free registration in state 1, or null when memory runs out.
RegisteredFile* TakeFree() {
  for (Block* block = &firstBlock;;) {
    for (RegisteredFile& file : block->files) {
      int expected = 0;
      if (file.state.compare_exchange_strong(expected, 1)) return &file;
    }
    Block* next = block->next.load();
    if (!next) {
      next = new (std::nothrow) Block;
      if (!next) return nullptr;
      block->next.store(next);
    }
    block = next;
  }
}

}  // namespace

bool BeginTemporaryFile() {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  // Counted first, then the handler's flag read; the handler sets its flag,
  // then reads the count: one of the two sees the other.
  creating.fetch_add(1);
  if (!removing.load()) return true;
  creating.fetch_sub(1);
  return false;
}

void EndTemporaryFile() { creating.fetch_sub(1); }

RegisteredFile* RegisterTemporaryFile(const char* path) {
  const std::size_t length = std::strlen(path);
  std::lock_guard<std::mutex> lock(registry);
  RegisteredFile* file = TakeFree();
  if (!file) return nullptr;
  if (file->capacity <= length) {
    char* bigger = new (std::nothrow) char[length + 1];
    if (!bigger) {
      file->state.store(0);
      return nullptr;
    }
    delete[] file->path;
    file->path = bigger;
    file->capacity = length + 1;
  }
  std::memcpy(file->path, path, length + 1);
  file->owner.store(getpid());
  file->state.store(2);
  return file;
}

void UnregisterTemporaryFile(RegisteredFile* file) {
  if (file) file->state.store(0);
}

}  // namespace grayedge
