#pragma once

// Checks that must run in a process of their own: as another user, under a
// resource limit, or until a signal ends them.

#include <functional>
#include <string>
#include <vector>

namespace grayedge::test {

// Runs `body` in a forked child and returns what it returned: "" when its
// checks held, otherwise what failed (also when the child ended without
// answering). When this process is root, as where CI runs, the child first
// becomes the unprivileged user "nobody" (root may write any file, so a
// test of refused writes proves nothing as root); `give` are the files and
// directories handed to that user before.
std::string AsUnprivilegedUser(const std::vector<std::string>& give,
                               const std::function<std::string()>& body);

// Runs `body` in a forked child; returns the child's wait status (see
// waitpid), or -1 when no child could be made.
int InChild(const std::function<int()>& body);

}  // namespace grayedge::test
