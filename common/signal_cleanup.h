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

// A file is made and registered between these two calls, with every signal
// blocked in the calling thread:
//   if (!BeginTemporaryFile()) fail;  // the process is ending on a signal
//   create the file; RegisterTemporaryFile(path);
//   EndTemporaryFile();
// A signal taken meanwhile by another thread waits for EndTemporaryFile
// before it removes the registered files, so a file made just then is
// removed too. BeginTemporaryFile returns false, and nothing may be made,
// once the removal has begun.
bool BeginTemporaryFile();
void EndTemporaryFile();

// Returns the registration to pass to UnregisterTemporaryFile, or null when
// no memory could be had for it (the file is then not removed on a signal).
// Safe to call from several threads, between BeginTemporaryFile and
// EndTemporaryFile.
RegisteredFile* RegisterTemporaryFile(const char* path);
// Forgets the name (null is ignored).
void UnregisterTemporaryFile(RegisteredFile* file);

}  // namespace grayedge
