/*
 * Builds the Status values that report failures: each public function picks a code and a reason,
 * and one shared helper fills them in.
 */
#include "grayedge/status.h"

#include <cstring>
#include <utility>

namespace grayedge {

namespace {

Status Failed(Status::Code code, std::string reason) {
  Status status;
  status.code = code;
  status.reason = std::move(reason);
  return status;
}

}  // namespace

Status SystemError(int errnoValue) {
  Status status = Failed(Status::Code::kSystem, std::strerror(errnoValue));
  // Kept beside the text, since strerror's wording can vary with the locale while the number does
  // not.
  status.systemError = errnoValue;
  return status;
}

Status Rejected(std::string reason) { return Failed(Status::Code::kRejected, std::move(reason)); }

// `what` completes the sentence: "the rows" gives "out of memory for the rows".
Status OutOfMemory(const std::string& what) {
  return Failed(Status::Code::kNoMemory, "out of memory for " + what);
}

Status InvalidArgument(std::string reason) {
  return Failed(Status::Code::kInvalidArgument, std::move(reason));
}

Status Cancelled() { return Failed(Status::Code::kCancelled, "cancelled"); }

}  // namespace grayedge
