// Entry point of the launcher: run once, print the one failure line, exit.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "cmd/zellport/launch.h"
#include "cmd/zellport/output.h"

namespace {

// A standard stream that the parent left closed would otherwise be taken by the next
// descriptor the launcher opens: the "Exposing" line could then land in the signal pipe.
// It is opened on /dev/null instead, and frpc inherits that.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened > 2) ::close(opened);  // open takes the lowest free descriptor, so not expected
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  // A closed standard output must not end the launcher: its writes are allowed to fail.
  // frpc gets the default effect back when it starts.
  ::signal(SIGPIPE, SIG_IGN);
  // An ignored SIGCHLD would have frpc collected behind the launcher's back, losing its
  // exit status; a parent may leave it so.
  struct sigaction chld {};
  if (::sigaction(SIGCHLD, nullptr, &chld) == 0 && chld.sa_handler == SIG_IGN) {
    ::signal(SIGCHLD, SIG_DFL);
  }

  zellport::Result<void> result = zellport::run(argc, argv);
  if (!result) {
    zellport::writeStderr("zellport: " + result.error().message() + "\n");
    return 1;
  }
  return 0;
}
