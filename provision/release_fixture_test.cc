// Definitions of the provisioning test fixtures (release_fixture.h).
#include "provision/release_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "provision/archive_test_util.h"

namespace zellport::testing {

std::string makeTarGz(const std::vector<std::pair<std::string, std::string>>& files) {
  TarBuilder tar;
  for (const auto& [name, content] : files) tar.file(name, content);
  // TarBuilder collects the entries in the order of `files`, and the finished tar bytes are
  // compressed as a single gzip member.
  return gzipMember(tar.end().str());
}

void ReleaseServer::serveFile(const std::string& path, std::string body) {
  // The body moves into the handler, which serves it on every request; the handler runs on the
  // server's thread, so the counter is atomic.
  server_.Get(path,
              [this, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
                ++fileRequests_;
                res.set_content(body, "application/gzip");
              });
}

void ReleaseServer::start() {
  // Binding here, before the thread starts, makes port() and baseURL() usable as soon as start()
  // returns; if binding fails, ASSERT_GT returns from start() before any thread is launched.
  port_ = server_.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0);
  // The socket already listens, so clients may connect before the thread accepts.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

void ReleaseServer::stop() {
  // With no thread to join, stop() does nothing, so calling it before start() or a second time is
  // harmless.
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

StdoutCapture::StdoutCapture() {
  // Flushing first keeps text buffered before the capture out of the file.
  std::fflush(stdout);
  char path[] = "/tmp/zp-stdout-XXXXXX";
  captureFd_ = ::mkstemp(path);
  EXPECT_GE(captureFd_, 0);
  ::unlink(path);
  // The descriptor stays usable after the unlink, and the file disappears once it is closed; the
  // duplicate of descriptor 1 is what finish() restores.
  savedFd_ = ::dup(STDOUT_FILENO);
  ::dup2(captureFd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  finish();
}

std::string StdoutCapture::finish() {
  // A second call, including the one from the destructor, returns empty because savedFd_ was
  // cleared.
  if (savedFd_ < 0) return "";
  std::fflush(stdout);
  ::dup2(savedFd_, STDOUT_FILENO);
  ::close(savedFd_);
  savedFd_ = -1;
  std::string text;
  // The file offset sits at the end of the captured text, so it is rewound before the text is read
  // back in 4 KiB chunks.
  char buf[4096];
  ssize_t n;
  ::lseek(captureFd_, 0, SEEK_SET);
  while ((n = ::read(captureFd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(captureFd_);
  captureFd_ = -1;
  return text;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied now because the pointer from getenv may not stay valid after setenv.
  if (const char* old = std::getenv(name)) {
    hadOld_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  // A variable that was unset before is unset again rather than left empty.
  if (hadOld_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// umask returns the previous mask, which the destructor puts back.
ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}
ScopedUmask::~ScopedUmask() {
  ::umask(static_cast<mode_t>(old_));
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char cwd[PATH_MAX];
  EXPECT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  old_ = cwd;
  EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
}

ScopedChdir::~ScopedChdir() {
  EXPECT_EQ(::chdir(old_.c_str()), 0);
}

int fileMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  // 07777 keeps the permission bits with setuid, setgid and sticky and drops the file type; for
  // example, st_mode 0100755 gives 0755.
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace zellport::testing
