// Entry point of the launcher: run once, print the one failure line, exit.
#include <signal.h>

#include "cmd/zellport/launch.h"
#include "cmd/zellport/output.h"

int main(int argc, char** argv) {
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
