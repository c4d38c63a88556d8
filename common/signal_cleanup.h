#pragma once

// Temporary files that a fatal signal must not leave behind.
//
// While a name is registered, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ and SIGABRT
// remove the file and then end the process by the same signal, as if it had
// not been caught. Only signals whose action is still the default are
// taken over, when the first name is registered: a program's own handlers
// and ignored signals stay as they are.

namespace grayedge {

// Returns a slot to pass to UnregisterTemporaryFile, or -1 when the name
// cannot be held (too long, or too many files at once); the file is then
// not removed on a signal. Safe to call from several threads.
int RegisterTemporaryFile(const char* path);
// Forgets the slot's name (-1 is ignored).
void UnregisterTemporaryFile(int slot);

}  // namespace grayedge
