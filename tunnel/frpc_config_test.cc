/*
 * Tests writeConfig and writeConfigWith against a real directory: the fixture points TMPDIR at its
 * own TempDir, so every created file lands there and goes away with it. Content is checked byte
 * for byte and through a TOML parser, and naming, mode and directory choice are checked through
 * the returned path. Name clashes, partial writes and failed writes are forced by replacing the
 * random and write hooks of ConfigFileIo, while draws_ counts the random numbers taken, which
 * shows how many names were tried.
 */
#include "tunnel/frpc_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"
#include "tunnel/frpc_config_internal.h"

namespace zellport {
namespace {

using testing::ScopedUmask;

using testing::listDir;
using testing::readFile;
using testing::TempDir;

// Sets an environment variable (or unsets it for nullopt) for one scope.
class ScopedEnv {
 public:
  // The old value is saved before the change so that the destructor can put it back; name_ keeps
  // only the pointer, so the name must outlive the object, as the string literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again rather than set to an empty string.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// getcwd with a null buffer returns an allocated copy of the current directory, which is why the
// destructor frees it after changing back.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(::getcwd(nullptr, 0)) {
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() {
    // Checked with EXPECT rather than ASSERT because a destructor cannot return early on failure.
    EXPECT_EQ(::chdir(old_), 0);
    std::free(old_);
  }

 private:
  char* old_;
};

// Together with the hostname "app1.example.com", these give exactly kOrdinaryConfig: the owner
// appears in its sanitized form on the user line, and the proxy name is the hostname up to its
// first dot.
Options ordinaryOptions() {
  Options o;
  o.server = "example.com";
  o.serverPort = 7000;
  o.owner = "Jane Doe";
  o.token = "s3cret";
  o.localHost = "127.0.0.1";
  o.port = 8080;
  return o;
}

constexpr const char* kOrdinaryConfig =
    "serverAddr = \"example.com\"\n"
    "serverPort = 7000\n"
    "user = \"jane-doe\"\n"
    "metadatas.token = \"s3cret\"\n"
    "\n"
    "[[proxies]]\n"
    "name = \"app1\"\n"
    "type = \"http\"\n"
    "localIP = \"127.0.0.1\"\n"
    "localPort = 8080\n"
    "customDomains = [\"app1.example.com\"]\n";

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is returned.
std::string baseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Member order matters: dir_ is built before tmpdir_ reads its path, and on destruction TMPDIR is
// restored before the directory is removed.
class WriteConfigTest : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv tmpdir_{"TMPDIR", dir_.path()};

  // Real system calls, with `numbers` handed out in turn as the random numbers.
  internal::ConfigFileIo ioWithNumbers(std::vector<uint32_t> numbers) {
    internal::ConfigFileIo io = internal::systemConfigFileIo();
    io.random = [this, numbers = std::move(numbers)] {
      // Numbers are handed out in order and the last one repeats once they run out, so {42} yields
      // 42 on every draw; at least one number must be given, or size() - 1 wraps around.
      return numbers[std::min(draws_++, numbers.size() - 1)];
    };
    return io;
  }

  // Counts the calls to the replaced random hook.
  size_t draws_ = 0;
};

TEST_F(WriteConfigTest, WritesTheExactContent) {
  Result<std::string> path = writeConfig(ordinaryOptions(), "app1.example.com");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(readFile(*path), kOrdinaryConfig);
}

TEST_F(WriteConfigTest, TomlReaderSeesTheValues) {
  Options o = ordinaryOptions();
  o.serverPort = -1;  // not validated here; written as is
  Result<std::string> path = writeConfig(o, "kube.example.com");
  ASSERT_TRUE(path) << path.error().message();
  // parse_file throws on text that is not valid TOML, and an uncaught exception fails the test.
  toml::table t = toml::parse_file(*path);
  EXPECT_EQ(t["serverAddr"].value<std::string>(), "example.com");
  EXPECT_EQ(t["serverPort"].value<int64_t>(), -1);
  EXPECT_EQ(t["user"].value<std::string>(), "jane-doe");
  EXPECT_EQ(t["metadatas"]["token"].value<std::string>(), "s3cret");
  const toml::array* proxies = t["proxies"].as_array();
  ASSERT_NE(proxies, nullptr);
  ASSERT_EQ(proxies->size(), 1u);
  auto proxy = t["proxies"][0];
  EXPECT_EQ(proxy["name"].value<std::string>(), "kube");
  EXPECT_EQ(proxy["type"].value<std::string>(), "http");
  EXPECT_EQ(proxy["localIP"].value<std::string>(), "127.0.0.1");
  EXPECT_EQ(proxy["localPort"].value<int64_t>(), 8080);
  EXPECT_EQ(proxy["customDomains"][0].value<std::string>(), "kube.example.com");
  EXPECT_EQ(proxy["customDomains"].as_array()->size(), 1u);
}

// Values cannot break out of their strings: quotes, backslashes and line breaks are escaped
// and read back unchanged.
TEST_F(WriteConfigTest, TextValuesReadBackIdentically) {
  Options o = ordinaryOptions();
  o.token = "to\"ken\\ with\nnew]line\" = x\t\u00e9\u00ad";
  o.server = "frps \"main\"";
  o.localHost = "local\r\nhost";
  Result<std::string> path = writeConfig(o, "app1.example.com");
  ASSERT_TRUE(path) << path.error().message();
  const std::string text = readFile(*path);
  EXPECT_NE(
      text.find("metadatas.token = \"to\\\"ken\\\\ with\\nnew]line\\\" = x\\t\u00e9\\u00ad\"\n"),
      std::string::npos)
      << text;
  // Parsing inside try turns a parse_error into a failure that shows the written text instead of
  // an uncaught exception.
  toml::table t;
  try {
    t = toml::parse(text);
  } catch (const toml::parse_error& e) {
    FAIL() << e.description() << "\n" << text;
  }
  // Comparing each parsed value with the original input proves the escaping round-trips exactly.
  EXPECT_EQ(t["metadatas"]["token"].value<std::string>(), o.token);
  EXPECT_EQ(t["serverAddr"].value<std::string>(), o.server);
  EXPECT_EQ(t["proxies"][0]["localIP"].value<std::string>(), o.localHost);
}

// A bell has no TOML escape; its quoted form is written all the same.
TEST_F(WriteConfigTest, WritesABellAsBackslashA) {
  Options o = ordinaryOptions();
  o.token = "ring\a";
  Result<std::string> path = writeConfig(o, "app1.example.com");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_NE(readFile(*path).find("metadatas.token = \"ring\\a\"\n"), std::string::npos);
}

// With umask 022 a file created as 0644 would still be 0644, so seeing exactly 0600 shows that the
// mode is set to 0600 on creation; two calls in a row must also pick different names.
TEST_F(WriteConfigTest, CreatesAPrivateFileUnderARandomName) {
  ScopedUmask mask(022);
  Result<std::string> first = writeConfig(ordinaryOptions(), "app1.example.com");
  Result<std::string> second = writeConfig(ordinaryOptions(), "app1.example.com");
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(*first, *second);
  for (const std::string& path : {*first, *second}) {
    EXPECT_EQ(path.substr(0, path.rfind('/')), dir_.path());
    EXPECT_TRUE(std::regex_match(baseName(path), std::regex("zellport-frpc-[0-9]{1,10}\\.toml")))
        << path;
    // "zellport-frpc-" is 14 characters, and it plus ".toml" makes 19, so for
    // "zellport-frpc-77.toml" (21 characters) this is substr(14, 2), giving "77".
    const std::string digits = baseName(path).substr(14, baseName(path).size() - 19);
    // The number is a plain decimal uint32: no leading zeros unless it is 0 itself, and never
    // above 0xFFFFFFFF.
    EXPECT_TRUE(digits == "0" || digits[0] != '0') << path;
    EXPECT_LE(std::stoull(digits), 0xFFFFFFFFull);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

// This inner ScopedEnv overrides the fixture's TMPDIR and hands it back when the test ends.
TEST_F(WriteConfigTest, DirectoryEndingInSlashGetsNoSecondSlash) {
  ScopedEnv tmpdir("TMPDIR", dir_.path() + "/");
  Result<std::string> path = writeConfig(ordinaryOptions(), "app1.example.com");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path->find("//"), std::string::npos) << *path;
  EXPECT_EQ(path->rfind(dir_.path() + "/zellport-frpc-", 0), 0u) << *path;
}

// A relative TMPDIR is used as given, so the path is relative to the working directory; cwd is
// declared first so that it is restored last.
TEST_F(WriteConfigTest, RelativeDirectoryGivesARelativePath) {
  ASSERT_EQ(::mkdir(dir_.sub("rel").c_str(), 0755), 0);
  ScopedCwd cwd(dir_.path());
  ScopedEnv tmpdir("TMPDIR", "rel");
  Result<std::string> path = writeConfig(ordinaryOptions(), "app1.example.com");
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path->rfind("rel/zellport-frpc-", 0), 0u) << *path;
  EXPECT_EQ(readFile(*path), kOrdinaryConfig);
}

// Both an unset and an empty TMPDIR fall back to /tmp, so these files land outside the TempDir and
// are unlinked by hand.
TEST_F(WriteConfigTest, UnsetOrEmptyDirectoryMeansTmp) {
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional(std::string())}) {
    ScopedEnv tmpdir("TMPDIR", value);
    Result<std::string> path = writeConfig(ordinaryOptions(), "app1.example.com");
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(path->rfind("/tmp/zellport-frpc-", 0), 0u) << *path;
    // Searching from index 5 skips "/tmp/" and so proves that the name comes straight after it.
    EXPECT_EQ(path->find('/', 5), std::string::npos) << *path;
    EXPECT_EQ(readFile(*path), kOrdinaryConfig);
    ::unlink(path->c_str());
  }
}

// open fails with ENOENT rather than EEXIST, so the loop stops after a single draw instead of
// trying more names.
TEST_F(WriteConfigTest, MissingDirectoryFailsAtOnce) {
  const std::string missing = dir_.sub("missing");
  ScopedEnv tmpdir("TMPDIR", missing);
  Result<std::string> path =
      internal::writeConfigWith(ordinaryOptions(), "app1.example.com", ioWithNumbers({77}));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(),
            "open " + missing + "/zellport-frpc-77.toml: no such file or directory");
  EXPECT_EQ(draws_, 1u);

  Result<std::string> real = writeConfig(ordinaryOptions(), "app1.example.com");
  ASSERT_FALSE(real);
  EXPECT_TRUE(std::regex_match(
      real.error().message(),
      std::regex("open " + missing + "/zellport-frpc-[0-9]+\\.toml: no such file or directory")))
      << real.error().message();
}

// The first two draws hit the existing file and the third, 43, is free; exclusive creation leaves
// the existing file's content untouched.
TEST_F(WriteConfigTest, TriesAnotherNameWhenTheNameIsTaken) {
  testing::writeFile(dir_.sub("zellport-frpc-42.toml"), "mine");
  Result<std::string> path =
      internal::writeConfigWith(ordinaryOptions(), "app1.example.com", ioWithNumbers({42, 42, 43}));
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, dir_.sub("zellport-frpc-43.toml"));
  EXPECT_EQ(draws_, 3u);
  EXPECT_EQ(readFile(dir_.sub("zellport-frpc-42.toml")), "mine");
  EXPECT_EQ(readFile(*path), kOrdinaryConfig);
}

// The only number repeats, so every one of the 10000 attempts clashes; the error shows the pattern
// with "*" and nothing new is left in the directory.
TEST_F(WriteConfigTest, GivesUpAfterTenThousandClashes) {
  testing::writeFile(dir_.sub("zellport-frpc-42.toml"), "mine");
  Result<std::string> path =
      internal::writeConfigWith(ordinaryOptions(), "app1.example.com", ioWithNumbers({42}));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(),
            "createtemp " + dir_.path() + "/zellport-frpc-*.toml: file already exists");
  EXPECT_EQ(draws_, 10000u);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"zellport-frpc-42.toml"});
  EXPECT_EQ(readFile(dir_.sub("zellport-frpc-42.toml")), "mine");
}

// Calls 0, 4, 8 and so on fail with EINTR and every other call writes at most 3 bytes, yet the
// file must still end up complete.
TEST_F(WriteConfigTest, ContinuesAfterPartialAndInterruptedWrites) {
  internal::ConfigFileIo io = ioWithNumbers({5});
  int calls = 0;
  io.write = [&calls](int fd, const char* data, size_t size) -> ssize_t {
    if (calls++ % 4 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 3));
  };
  Result<std::string> path = internal::writeConfigWith(ordinaryOptions(), "app1.example.com", io);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(readFile(*path), kOrdinaryConfig);
}

// /proc/self/fd lists this process's open descriptors, so an unchanged count after the failure
// shows the new file's descriptor was closed.
TEST_F(WriteConfigTest, FailedWriteRemovesTheFile) {
  const size_t fdsBefore = listDir("/proc/self/fd").size();
  internal::ConfigFileIo io = ioWithNumbers({9});
  io.write = [](int fd, const char* data, size_t size) -> ssize_t {
    // Each call with more than 10 bytes left writes 10 of them, so the failure comes only once 10
    // or fewer bytes remain.
    if (size > 10) return ::write(fd, data, 10);  // a partial write first, then the failure
    errno = ENOSPC;
    return -1;
  };
  Result<std::string> path = internal::writeConfigWith(ordinaryOptions(), "app1.example.com", io);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(),
            "write " + dir_.path() + "/zellport-frpc-9.toml: no space left on device");
  // The partly written file was unlinked, so the directory is empty again.
  EXPECT_TRUE(listDir(dir_.path()).empty());
  EXPECT_EQ(listDir("/proc/self/fd").size(), fdsBefore);  // the file was closed
}

}  // namespace
}  // namespace zellport
