#pragma once

#include <string>

namespace grayedge {

// The outcome of a library call that can fail: success, or why not, in data
// the caller can show or map to its own errors. Calls that return a Status
// never print and never end the process.
//
// `reason` names no file: a program puts the file in front of it, as in
// "grayedge: in.png: PNG data is truncated".
struct Status {
  enum class Code {
    kOk,
    kSystem,           // the operating system refused (open, read, write); see systemError
    kRejected,         // the file is not an image this library reads, or is broken
    kNoMemory,         // memory could not be had
    kInvalidArgument,  // the caller passed a value outside what the call takes
    kCancelled,        // the caller asked the call to stop (CannyOptions::cancel)
  };

  Code code = Code::kOk;
  int systemError = 0;  // the errno value, for kSystem
  std::string reason;   // empty on success

  bool ok() const { return code == Code::kOk; }
  explicit operator bool() const { return ok(); }
};

// Success.
inline Status OkStatus() { return {}; }
// reason = strerror(errnoValue), as in "No such file or directory".
Status SystemError(int errnoValue);
Status Rejected(std::string reason);
// reason = "out of memory for " + what.
Status OutOfMemory(const std::string& what);
Status InvalidArgument(std::string reason);
// reason = "cancelled".
Status Cancelled();

}  // namespace grayedge
