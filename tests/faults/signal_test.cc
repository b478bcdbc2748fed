// SIGINT and SIGTERM at each phase of a run. Until frpc is about to start they have their
// default effect: the launcher ends at once, prints nothing more and cleans nothing up. While
// frpc runs, the first one kills frpc and the run fails with "signal: killed".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/faults/fault_server.h"
#include "tests/faults/faults_support.h"

namespace zellport::testing {
namespace {

const char kExposing[] = "Exposing http://127.0.0.1:8080 at https://app1.example.com\n";

class SignalBeforeFrpc : public ::testing::TestWithParam<int> {};

// The download stalls half-way; the run waits for it without limit until interrupted.
TEST_P(SignalBeforeFrpc, DuringTheDownloadEndsTheLauncherLeavingAtMostThePartialDownload) {
  const int sig = GetParam();
  RunDirs dirs;
  const std::string bytes = releaseArchive();
  FaultServer release(httpHead("200 OK", bytes.size()) + bytes.substr(0, bytes.size() / 2), true);
  Child launcher(provisionRun(dirs, release.url()));
  ASSERT_TRUE(release.waitForFirstSent());
  const std::string archive = requestedArchive(release.requests().at(0));
  const std::string partialRel = "frp/downloads/" + archive + ".tmp";
  // Wait until the launcher has written what arrived, so it is surely inside the download.
  ASSERT_TRUE(waitUntil([&] {
    return fileSize(dirs.cache() + "/" + partialRel) == static_cast<long long>(bytes.size() / 2);
  })) << launcher.outSoFar();

  launcher.signal(sig);
  ProcessResult r = launcher.wait();

  EXPECT_EQ(r.termSignal, sig) << describe(r);
  EXPECT_EQ(r.out, downloadLine(archive));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{partialRel});
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});
}

// The registry takes the request and never answers; the configuration file already exists and
// stays, since nothing cleans up before frpc is about to start.
TEST_P(SignalBeforeFrpc, DuringTheReservationEndsTheLauncherLeavingTheConfigFile) {
  const int sig = GetParam();
  RunDirs dirs;
  FaultServer registry("", true);
  ProcessSetup setup;
  setup.argv = dirs.args(kLauncher, {"--registry-url", registry.url(), "--frpc", dirs.sub("no-frpc"),
                                    "--cache-dir", dirs.cache()});
  setup.env = dirs.env();
  Child launcher(setup);
  ASSERT_TRUE(registry.waitForRequests(1));

  launcher.signal(sig);
  ProcessResult r = launcher.wait();

  EXPECT_EQ(r.termSignal, sig) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<std::string> left = listDir(dirs.tmp());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(isConfigFileName(left[0])) << left[0];
  struct stat st {};
  ASSERT_EQ(::stat((dirs.tmp() + "/" + left[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(cacheFiles(dirs.cache()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalBeforeFrpc, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT ? "Int" : "Term");
                         });

// Starts the stand-in frpc through the launcher, without a reservation; it records its pid in
// `pidFile` and sleeps far longer than a test waits for it.
ProcessSetup frpcRun(const RunDirs& dirs, const std::string& pidFile) {
  ProcessSetup setup;
  setup.argv = dirs.args(kLauncher, {"--no-reserve", "--frpc", kStandinFrpc});
  setup.env = dirs.env();
  setup.env.push_back(envVar("STANDIN_READY", pidFile));
  setup.env.push_back(envVar("STANDIN_SLEEP", "30"));
  return setup;
}

struct WhileFrpcRunsCase {
  const char* name;
  std::vector<int> signals;
};

const WhileFrpcRunsCase kWhileFrpcRunsCases[] = {
    {"Int", {SIGINT}},
    {"Term", {SIGTERM}},
    // Only the first signal counts; the other one, arriving while still armed, changes nothing.
    {"TermAndInt", {SIGTERM, SIGINT}},
    {"IntAndTerm", {SIGINT, SIGTERM}},
};

void PrintTo(const WhileFrpcRunsCase& c, std::ostream* os) {
  *os << c.name;
}

// Whether the process is stopped ("T" in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Delivers `signals` so that all of them arrive while the launcher is still armed: several are
// sent while it is stopped, since one that came after the release would rightly end it.
void deliverWhileArmed(const Child& launcher, const std::vector<int>& signals) {
  if (signals.size() == 1) {
    launcher.signal(signals[0]);
    return;
  }
  launcher.signal(SIGSTOP);
  ASSERT_TRUE(waitUntil([&] { return isStopped(launcher.pid()); }));
  for (int sig : signals) launcher.signal(sig);
  launcher.signal(SIGCONT);
}

class SignalWhileFrpcRuns : public ::testing::TestWithParam<WhileFrpcRunsCase> {};

TEST_P(SignalWhileFrpcRuns, KillsFrpcAndRemovesTheConfigFile) {
  FAULTS_REQUIRE_STANDIN();
  RunDirs dirs;
  const std::string pidFile = dirs.sub("frpc.pid");
  Child launcher(frpcRun(dirs, pidFile));
  pid_t frpc = -1;
  ASSERT_TRUE(waitUntil([&] { return (frpc = readPidFile(pidFile)) > 0; })) << launcher.outSoFar();

  deliverWhileArmed(launcher, GetParam().signals);
  ProcessResult r = launcher.wait();

  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, kExposing);
  EXPECT_EQ(r.err, "zellport: signal: killed\n");
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{}) << "configuration file left behind";
  EXPECT_TRUE(processGone(frpc)) << "frpc (pid " << frpc << ") survived the launcher";
  if (!processGone(frpc)) ::kill(frpc, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalWhileFrpcRuns, ::testing::ValuesIn(kWhileFrpcRunsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the launcher from a shell that ignores SIGINT, as a parent may leave it (a job started
// in the background, nohup-like wrappers); exec keeps the process id.
ProcessSetup withSigintIgnored(ProcessSetup setup) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""};
  for (const std::string& word : emulatorWords()) argv.push_back(word);
  argv.insert(argv.end(), setup.argv.begin(), setup.argv.end());
  setup.argv = std::move(argv);
  return setup;
}

// An ignored SIGINT stays ignored through the reservation; once frpc runs, the launcher takes
// it up and cancels.
TEST(SigintIgnoredByTheParent, StaysIgnoredUntilFrpcIsAboutToStart) {
  FAULTS_REQUIRE_STANDIN();
  RunDirs dirs;
  const std::string pidFile = dirs.sub("frpc.pid");
  FaultServer registry("", true, httpAnswer("201 Created", ""));
  ProcessSetup setup = frpcRun(dirs, pidFile);
  setup.argv = dirs.args(kLauncher, {"--registry-url", registry.url(), "--frpc", kStandinFrpc});
  Child launcher(withSigintIgnored(setup));
  ASSERT_TRUE(registry.waitForRequests(1));

  launcher.signal(SIGINT);  // dropped: the launcher still ignores it
  registry.release();
  pid_t frpc = -1;
  ASSERT_TRUE(waitUntil([&] { return (frpc = readPidFile(pidFile)) > 0; })) << launcher.outSoFar();
  launcher.signal(SIGINT);
  ProcessResult r = launcher.wait();

  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, kExposing);
  EXPECT_EQ(r.err, "zellport: signal: killed\n");
  EXPECT_EQ(listDir(dirs.tmp()), std::vector<std::string>{});
  EXPECT_TRUE(processGone(frpc)) << "frpc (pid " << frpc << ") survived the launcher";
  if (!processGone(frpc)) ::kill(frpc, SIGKILL);
}

// SIGTERM is not covered by the parent's choice for SIGINT.
TEST(SigintIgnoredByTheParent, SigtermStillEndsTheLauncherDuringTheReservation) {
  RunDirs dirs;
  FaultServer registry("", true);
  ProcessSetup setup;
  setup.argv = dirs.args(kLauncher, {"--registry-url", registry.url(), "--frpc", dirs.sub("no-frpc"),
                                    "--cache-dir", dirs.cache()});
  setup.env = dirs.env();
  Child launcher(withSigintIgnored(setup));
  ASSERT_TRUE(registry.waitForRequests(1));

  launcher.signal(SIGINT);
  launcher.signal(SIGTERM);
  ProcessResult r = launcher.wait();

  EXPECT_EQ(r.termSignal, SIGTERM) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<std::string> left = listDir(dirs.tmp());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(isConfigFileName(left[0])) << left[0];
}

}  // namespace
}  // namespace zellport::testing
