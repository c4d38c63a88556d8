#pragma once

// Temporary files that a fatal signal must not leave behind.
//
// While a name is registered, every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU,
// SIGALRM, SIGUSR1, SIGUSR2, SIGABRT, the faults such as SIGSEGV, the
// real-time signals, ...) removes the file and then ends the process by the
// same signal, as if it had not been caught. Only signals whose action is
// still the default are taken over, when the first name is registered: a
// program's own handlers and ignored signals stay as they are. SIGKILL cannot
// be caught; see common/stale_temporaries.h for what it leaves.
//
// Any number of names may be registered at once. A child made by fork does
// not remove its parent's files.

namespace grayedge {

// A registered name, opaque to callers.
struct RegisteredFile;

// Returns the registration to pass to UnregisterTemporaryFile, or null when
// no memory could be had for it (the file is then not removed on a signal).
// Safe to call from several threads.
RegisteredFile* RegisterTemporaryFile(const char* path);
// Forgets the name (null is ignored).
void UnregisterTemporaryFile(RegisteredFile* file);

}  // namespace grayedge
