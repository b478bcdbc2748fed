#include "cmd/zellport/cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/os_error.h"

namespace zellport {
namespace {

// The pipe from the signal handler to the watcher. It is made once and kept for the life of
// the process: a handler may still be running on another thread while the dispositions are
// being restored, so its descriptor must never be closed and reused for something else.
std::atomic<int> gSignalWriteFd{-1};
int gSignalReadFd = -1;

void onSignal(int) {
  int savedErrno = errno;
  char byte = 1;
  ssize_t written = ::write(gSignalWriteFd.load(std::memory_order_relaxed), &byte, 1);
  (void)written;  // a full pipe already holds a wake-up
  errno = savedErrno;
}

Result<void> ensureSignalPipe() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (gSignalReadFd >= 0) return ok();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return Error("pipe: " + errnoText(errno));
  gSignalReadFd = fds[0];
  gSignalWriteFd.store(fds[1]);
  return ok();
}

// Drops wake-ups left from signals of an earlier arming that nobody read.
void drainSignalPipe() {
  char buf[64];
  while (::read(gSignalReadFd, buf, sizeof buf) > 0) {
  }
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Cancellation::~Cancellation() {
  release();
}

Result<void> Cancellation::arm() {
  if (armed_) return ok();
  if (Result<void> made = ensureSignalPipe(); !made) return made;
  drainSignalPipe();
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return Error("pipe: " + errnoText(errno));

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInt_);
  ::sigaction(SIGTERM, &action, &previousTerm_);
  // A parent may have started the launcher with these signals blocked; they would then never
  // reach the handler.
  ::pthread_sigmask(SIG_UNBLOCK, &action.sa_mask, &previousMask_);

  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error& e) {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    closeFd(stopPipe_[0]);
    closeFd(stopPipe_[1]);
    return Error("start signal watcher: " + errnoText(e.code().value()));
  }
  armed_ = true;
  return ok();
}

void Cancellation::release() {
  if (!armed_) return;
  char byte = 1;
  ssize_t written = ::write(stopPipe_[1], &byte, 1);
  (void)written;  // an empty pipe always takes one byte
  watcher_.join();
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  closeFd(stopPipe_[0]);
  closeFd(stopPipe_[1]);
  armed_ = false;
}

void Cancellation::onFire(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  action_ = std::move(action);
  if (fired_.load() && action_) action_();
}

void Cancellation::clearOnFire() {
  std::lock_guard<std::mutex> lock(mutex_);
  action_ = nullptr;
}

void Cancellation::watch() {
  struct pollfd fds[2] = {{gSignalReadFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;  // released
    char byte;
    if ((fds[0].revents & POLLIN) != 0 && ::read(gSignalReadFd, &byte, 1) == 1) {
      fire();
      return;  // later signals stay caught but change nothing
    }
  }
}

void Cancellation::fire() {
  std::lock_guard<std::mutex> lock(mutex_);
  fired_.store(true);
  if (action_) action_();
}

}  // namespace zellport
