/*
 * Forks the test process so that a check can give up root, or die, without taking the test runner
 * with it. `AsUnprivilegedUser` carries the body's text back over a pipe, which the parent drains
 * to its end before it reaps the child. `InChild` passes back the bare wait status instead.
 */
#include "tests/support/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace grayedge::test {

namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string AsUnprivilegedUser(const std::vector<std::string>& give,
                               const std::function<std::string()>& body) {
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  const bool root = geteuid() == 0;
  if (root) {
    for (const std::string& path : give) {
      if (lchown(path.c_str(), uid, gid) != 0) return "cannot give " + path + " to nobody";
    }
  }
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    close(channel[0]);
    std::string result;
    // The order matters: `setuid` gives up the right to change groups, so the groups go first.
    if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
                 geteuid() == 0)) {
      result = std::string("cannot become nobody: ") + std::strerror(errno);
    } else {
      result = body();
    }
    // Success travels as "ok", which leaves an empty pipe to mean that the child died before
    // answering.
    WriteAll(channel[1], result.empty() ? std::string("ok") : result);
    _exit(0);
  }
  // While the parent still held this write end, `read` would never report the end.
  close(channel[1]);
  std::string answer;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (answer.empty()) return "the child ended without an answer (wait status " +
                             std::to_string(status) + ")";
  return answer == "ok" ? std::string() : answer;
}

int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  // `_exit` skips the exit handlers and stdio buffers copied from the parent. A body returning 3
  // gives a wait status of 768 on Linux.
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace grayedge::test
