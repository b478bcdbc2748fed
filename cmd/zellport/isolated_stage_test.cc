/*
 * Tests runIsolated and runIsolatedVoid from the outside. Values and error chains must come back
 * unchanged across the process boundary, and the stage must really run in another process. A
 * helper that ends early must turn into the documented message with no cause, and killing the
 * launcher must end the helper as well.
 */
#include "cmd/zellport/isolated_stage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zellport {
namespace {

// The messages of an error and its causes, the outermost first.
std::vector<std::string> chain(const Error& error) {
  std::vector<std::string> messages;
  // Follows cause() until it is null, so two errors compare equal only when each level's message
  // matches in the same order; only messages are compared, since nothing else crosses.
  for (const Error* e = &error; e != nullptr; e = e->cause()) messages.push_back(e->message());
  return messages;
}

TEST(IsolatedStageTest, HandsBackTheValue) {
  // The NUL at index 7 catches a value carried as a C string, which would arrive cut to seven
  // bytes.
  std::string large(200000, 'x');  // more than a pipe holds at once
  large[7] = '\0';
  // The empty string checks that a zero-length value still counts as a result and is not taken for
  // "ended without a result".
  for (const std::string& value : {std::string(), std::string("/cache/frp/frpc"), large}) {
    Result<std::string> result = runIsolated("t", [&]() -> Result<std::string> { return value; });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, value);
  }
  EXPECT_TRUE(runIsolatedVoid("t", [] { return ok(); }));
}

TEST(IsolatedStageTest, HandsBackTheErrorWithItsCauses) {
  const std::vector<Error> errors = {
      Error("missing digest"),
      wrapError("reserve app1.example.com", Error("connection refused")),
      wrapError("download", wrapError("read", Error("unexpected end of file"))),
  };
  for (const Error& error : errors) {
    Result<std::string> value = runIsolated("t", [&]() -> Result<std::string> { return error; });
    ASSERT_FALSE(value);
    EXPECT_EQ(chain(value.error()), chain(error));

    Result<void> none = runIsolatedVoid("t", [&]() -> Result<void> { return error; });
    ASSERT_FALSE(none);
    EXPECT_EQ(chain(none.error()), chain(error));
  }
}

TEST(IsolatedStageTest, RunsTheStageInAnotherProcess) {
  int touched = 0;
  Result<std::string> pid = runIsolated("t", [&]() -> Result<std::string> {
    touched = 1;
    return std::to_string(::getpid());
  });
  ASSERT_TRUE(pid);
  EXPECT_NE(*pid, std::to_string(::getpid()));
  // The child changes only its own copy of `touched` after the fork, so the parent still sees 0; a
  // stage run in this process would have set it to 1.
  EXPECT_EQ(touched, 0);
}

TEST(IsolatedStageTest, AHelperThatEndsWithoutAResultIsAnError) {
  struct Case {
    std::function<void()> end;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] { ::raise(SIGKILL); }, "reserve: helper process ended by signal 9"},
      {[] { ::raise(SIGTERM); }, "reserve: helper process ended by signal 15"},
      {[] { ::_exit(3); }, "reserve: helper process ended without a result (exit status 3)"},
      {[] { throw std::runtime_error("boom"); },
       "reserve: helper process ended without a result (exit status 1)"},
  };
  // Each case ends the child before its result reaches the parent. The thrown exception is
  // expected to come back as exit status 1 rather than as a signal.
  for (const Case& c : cases) {
    Result<void> none = runIsolatedVoid("reserve", [&]() -> Result<void> {
      c.end();
      return ok();
    });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), c.message);
    // Failures of the helper itself carry no cause, unlike errors the stage returns.
    EXPECT_EQ(none.error().cause(), nullptr);
  }
}

// Whether the process has ended: gone, or a zombie that its new parent has not collected.
bool hasEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  // The command name in /proc/<pid>/stat sits in parentheses and may itself contain ')' or spaces,
  // so the state letter is read two characters after the last ')'. A file that cannot be read
  // means the process is gone.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() &&
         (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// A launcher killed while its helper works takes the helper with it.
TEST(IsolatedStageTest, TheHelperDiesWithItsParent) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t launcher = ::fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    ::close(fds[0]);
    // In the forked launcher, the stage sends its own pid (the helper's) through the pipe and then
    // pauses, so only its parent's death can end it.
    Result<void> none = runIsolatedVoid("t", [&]() -> Result<void> {
      const pid_t self = ::getpid();
      if (::write(fds[1], &self, sizeof self) != sizeof self) ::_exit(1);
      ::pause();
      return ok();
    });
    ::_exit(none ? 0 : 1);
  }
  ::close(fds[1]);
  pid_t helper = -1;
  // The read waits until the helper has sent its pid, so the SIGKILL below reaches the launcher
  // only once the helper exists.
  const bool sent = ::read(fds[0], &helper, sizeof helper) == sizeof helper;
  ::close(fds[0]);
  ::kill(launcher, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
  ASSERT_TRUE(sent);

  // The helper must end without being told to.
  bool ended = false;
  // Polls up to 10000 times at 1 ms, about ten seconds, because the helper ends some time after
  // its parent; the kill afterwards keeps a surviving helper from outliving the test.
  for (int i = 0; i < 10000 && !(ended = hasEnded(helper)); ++i) ::usleep(1000);
  if (!ended) ::kill(helper, SIGKILL);
  EXPECT_TRUE(ended) << "the helper outlived its parent";
}

}  // namespace
}  // namespace zellport
