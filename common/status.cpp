#include "grayedge/status.h"

#include <cstring>
#include <utility>

namespace grayedge {

Status SystemError(int errnoValue) {
  Status status;
  status.code = Status::Code::kSystem;
  status.systemError = errnoValue;
  status.reason = std::strerror(errnoValue);
  return status;
}

Status Rejected(std::string reason) {
  Status status;
  status.code = Status::Code::kRejected;
  status.reason = std::move(reason);
  return status;
}

Status OutOfMemory(const std::string& what) {
  Status status;
  status.code = Status::Code::kNoMemory;
  status.reason = "out of memory for " + what;
  return status;
}

Status InvalidArgument(std::string reason) {
  Status status;
  status.code = Status::Code::kInvalidArgument;
  status.reason = std::move(reason);
  return status;
}

}  // namespace grayedge
