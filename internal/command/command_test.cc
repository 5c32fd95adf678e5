/*
 * Tests the spawn configuration read from KORRIN_COMMAND_SPAWN_TIMEOUT and
 * KORRIN_COMMAND_SPAWN_MAX_PARALLEL, the start-up path of a separate probe executable, and what
 * Init builds. The configuration tests set the variables in this process and call
 * NewSpawnTokenManagerFromEnv directly. The start-up tests run the probe through posix_spawn under
 * a copied environment and check its exit status and both outputs. kRejections is shared by both,
 * so the error text returned in-process must be exactly the line InitOrExit prints. Init is called
 * in one test only, because a second call would register its metrics again.
 */
#include "internal/command/command.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/metrics/metrics.h"

// Declared so runProbe can copy this process's environment into the probe's.
extern char** environ;

namespace korrin::command {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::ElementsAre;

// The two variables NewSpawnTokenManagerFromEnv reads; when unset, the timeout defaults to 10
// seconds and the parallel limit to 10.
constexpr const char* kTimeoutVar = "KORRIN_COMMAND_SPAWN_TIMEOUT";
constexpr const char* kMaxParallelVar = "KORRIN_COMMAND_SPAWN_MAX_PARALLEL";

// One variable's setting: unset, or set to a value (possibly empty).
using Setting = std::optional<std::string>;

// Unset and empty differ here: unset takes the default, while an empty value is rejected.
void apply(const char* name, const Setting& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

class SpawnConfigTest : public ::testing::Test {
 protected:
  // Both variables are cleared so later tests, the Init test among them, start from the defaults.
  void TearDown() override {
    unsetenv(kTimeoutVar);
    unsetenv(kMaxParallelVar);
  }
};

// Durations take unit suffixes, fractions ("1.5h" is 90 minutes), a sign ("-5s" is kept as
// negative), zero without a unit and the micro sign. Integers take a sign, underscores and base
// prefixes: a leading 0 means octal ("010" is 8), "0x_1f" is 1*16+15 = 31 and "0b101" is 5.
TEST_F(SpawnConfigTest, ValueForms) {
  struct Case {
    Setting timeout;
    Setting max_parallel;
    platform::duration::Duration want_timeout;
    int64_t want_max;
  };
  const Case cases[] = {
      {{}, {}, seconds(10), 10},
      {"1m30s", {}, seconds(90), 10},
      {"1.5h", {}, minutes(90), 10},
      {"250ms", "0", milliseconds(250), 0},
      {"0", "+3", seconds(0), 3},
      {"-0", {}, seconds(0), 10},
      {"-5s", {}, seconds(-5), 10},
      {"2\u00b5s", {}, std::chrono::microseconds(2), 10},
      {{}, "010", seconds(10), 8},
      {{}, "0x10", seconds(10), 16},
      {{}, "0o17", seconds(10), 15},
      {{}, "0b101", seconds(10), 5},
      {{}, "1_000", seconds(10), 1000},
      {{}, "0x_1f", seconds(10), 31},
      {{}, "9223372036854775807", seconds(10), INT64_MAX},
  };
  // Each case sets or clears both variables, so no value carries over from the case before.
  for (const Case& c : cases) {
    apply(kTimeoutVar, c.timeout);
    apply(kMaxParallelVar, c.max_parallel);
    std::shared_ptr<SpawnTokenManager> m;
    platform::errors::Error err = NewSpawnTokenManagerFromEnv(&m);
    // ASSERT ends the loop at the first failure, and the message names that case's inputs.
    ASSERT_FALSE(err) << c.timeout.value_or("<unset>") << " " << c.max_parallel.value_or("<unset>")
                      << ": " << err.Text();
    EXPECT_EQ(m->Config().Timeout, c.want_timeout) << c.timeout.value_or("<unset>");
    EXPECT_EQ(m->Config().MaxParallel, c.want_max) << c.max_parallel.value_or("<unset>");
  }
}

// A setting that must be rejected, with the full error text expected in-process and on the probe's
// standard error.
struct Rejection {
  Setting timeout;
  Setting max_parallel;
  const char* message;
};

// "08" fails because the leading 0 makes it octal, and "9223372036854775808" is INT64_MAX + 1.
// "-1" and "-0x10" parse but are negative. The "10 s" case with a bad limit shows the timeout is
// checked first, and the "5s" case shows the limit is still checked after a good timeout.
const Rejection kRejections[] = {
    {"",
     {},
     "read spawn configuration: KORRIN_COMMAND_SPAWN_TIMEOUT (field Timeout): invalid value \"\": "
     "not a duration (invalid syntax)"},
    {"10",
     {},
     "read spawn configuration: KORRIN_COMMAND_SPAWN_TIMEOUT (field Timeout): invalid value "
     "\"10\": not a duration (missing unit)"},
    {"10 s", "-1",  // the first field that does not parse is reported
     "read spawn configuration: KORRIN_COMMAND_SPAWN_TIMEOUT (field Timeout): invalid value "
     "\"10 s\": not a duration (unknown unit \" s\")"},
    {"3000000h",
     {},
     "read spawn configuration: KORRIN_COMMAND_SPAWN_TIMEOUT (field Timeout): invalid value "
     "\"3000000h\": out of range"},
    {{},
     "",
     "read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL (field MaxParallel): invalid "
     "value \"\": not an integer"},
    {{},
     "08",
     "read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL (field MaxParallel): invalid "
     "value \"08\": not an integer"},
    {{},
     "1.5",
     "read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL (field MaxParallel): invalid "
     "value \"1.5\": not an integer"},
    {"5s", "9223372036854775808",
     "read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL (field MaxParallel): invalid "
     "value \"9223372036854775808\": out of range"},
    {{},
     "-1",
     "read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL (field MaxParallel): invalid "
     "value \"-1\": must not be negative"},
    {{},
     "-0x10",
     "read spawn configuration: KORRIN_COMMAND_SPAWN_MAX_PARALLEL (field MaxParallel): invalid "
     "value \"-0x10\": must not be negative"},
};

// m starts out holding a manager, so each case also proves a failed read resets the output to
// null.
TEST_F(SpawnConfigTest, Rejections) {
  for (const Rejection& r : kRejections) {
    apply(kTimeoutVar, r.timeout);
    apply(kMaxParallelVar, r.max_parallel);
    // Whatever the caller held is not left behind.
    std::shared_ptr<SpawnTokenManager> m = NewSpawnTokenManager({});
    platform::errors::Error err = NewSpawnTokenManagerFromEnv(&m);
    ASSERT_TRUE(err) << r.message;
    EXPECT_EQ(err.Text(), r.message);
    EXPECT_EQ(m, nullptr);
  }
}

// status stays -1 when the child did not exit normally.
struct ProbeResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads until end of file or a read error, then closes the descriptor.
std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Runs the start-up probe with this process's environment, the spawn variables set as given.
ProbeResult runProbe(const Setting& timeout, const Setting& max_parallel) {
  // Every inherited KORRIN_COMMAND_SPAWN_ variable is dropped, so only the settings given here
  // reach the probe.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) {
    std::string_view v(*e);
    if (v.starts_with("KORRIN_COMMAND_SPAWN_")) continue;
    env.emplace_back(v);
  }
  if (timeout) env.push_back(std::string(kTimeoutVar) + "=" + *timeout);
  if (max_parallel) env.push_back(std::string(kMaxParallelVar) + "=" + *max_parallel);
  // envp points into the strings held by env, so env must outlive the posix_spawn call.
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  // With close-on-exec on all four ends, the child keeps only the write ends dup2 places on
  // descriptors 1 and 2, because the duplicates do not inherit the flag.
  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // KORRIN_COMMAND_INIT_PROBE is the probe's path. The tests expect it to print "entry ran" only
  // when start-up succeeds.
  char path[] = KORRIN_COMMAND_INIT_PROBE;
  char* argv[] = {path, nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write ends so each readAll sees end of file once the child exits.
  close(out[1]);
  close(err[1]);

  ProbeResult r;
  r.out = readAll(out[0]);  // the outputs are a line each, well within a pipe's buffer
  r.err = readAll(err[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal is reported as -1, never as an exit status.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Defaults, an octal limit and a zero timeout with a zero limit all count as sound.
TEST(StartupTest, SoundConfigurationLetsTheEntryRun) {
  for (const auto& [timeout, max_parallel] :
       std::vector<std::pair<Setting, Setting>>{{{}, {}}, {"90s", "010"}, {"0", "0"}}) {
    ProbeResult r = runProbe(timeout, max_parallel);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "entry ran\n");
    EXPECT_EQ(r.err, "");
  }
}

// For every rejection the probe must exit with 2, print nothing to standard output and print
// exactly the message and a line feed to standard error.
TEST(StartupTest, BadConfigurationExitsWithStatus2BeforeTheEntry) {
  for (const Rejection& r : kRejections) {
    ProbeResult got = runProbe(r.timeout, r.max_parallel);
    EXPECT_EQ(got.status, 2) << r.message;
    EXPECT_EQ(got.out, "") << r.message;
    EXPECT_EQ(got.err, std::string(r.message) + "\n");
  }
}

// Init runs once per process, so everything it builds is looked at in this one test.
TEST(InitTest, BuildsAndRegistersThePackageState) {
  // The spawn variables are cleared so Init builds the manager with its defaults.
  unsetenv(kTimeoutVar);
  unsetenv(kMaxParallelVar);
  ASSERT_FALSE(Init());

  EXPECT_EQ(globalSpawnTokenManager()->Config().Timeout, seconds(10));
  EXPECT_EQ(globalSpawnTokenManager()->Config().MaxParallel, 10);
  EXPECT_THAT(
      passthroughEnvVars(),
      ElementsAre("HOME", "PATH", "LD_LIBRARY_PATH", "TZ", "GIT_TRACE", "GIT_TRACE_PACK_ACCESS",
                  "GIT_TRACE_PACKET", "GIT_TRACE_PERFORMANCE", "GIT_TRACE_SETUP", "GIT_EXEC_PATH",
                  "all_proxy", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                  "NO_PROXY", "KORRIN_TESTING_ENABLE_ALL_FEATURE_FLAGS"));
  ASSERT_TRUE(envInjector());
  // With a background context the injector returns the given variables unchanged.
  EXPECT_THAT(envInjector()(platform::context::Context::Background(), {"A=1"}), ElementsAre("A=1"));

  // Label values make the vectors' series appear in the exposition.
  cpuSecondsTotal()->WithLabelValues({"s", "m", "git", "log", "user", "2.44"})->Add(1.5);
  realSecondsTotal()->WithLabelValues({"s", "m", "git", "log", "2.44"})->Add(2);
  minorPageFaultsTotal()->WithLabelValues({"s", "m", "git", "log", "2.44"})->Add(3);
  majorPageFaultsTotal()->WithLabelValues({"s", "m", "git", "log", "2.44"})->Add(4);
  signalsReceivedTotal()->WithLabelValues({"s", "m", "git", "log", "2.44"})->Add(5);
  contextSwitchesTotal()->WithLabelValues({"s", "m", "git", "log", "voluntary", "2.44"})->Add(6);
  inFlightCommandGauge()->Inc();

  // The exposition sorts a series' labels by name; the vectors keep them in their given order.
  std::vector<platform::metrics::DescPtr> descs;
  cpuSecondsTotal()->Describe(descs);
  contextSwitchesTotal()->Describe(descs);
  ASSERT_EQ(descs.size(), 2u);
  EXPECT_THAT(descs[0]->VariableLabels(),
              ElementsAre("grpc_service", "grpc_method", "cmd", "subcmd", "mode", "git_version"));
  EXPECT_THAT(descs[1]->VariableLabels(), ElementsAre("grpc_service", "grpc_method", "cmd",
                                                      "subcmd", "ctxswitchtype", "git_version"));

  // The gathered text is ordered by metric name with each series' labels sorted. The gauge reads 1
  // after the single Inc, and the spawn-token series follow with zeros.
  std::string text = platform::metrics::TextFormat(platform::metrics::DefaultRegistry().Gather());
  EXPECT_EQ(
      text,
      R"(# HELP korrin_command_context_switches_total Sum of context switches performed while shelling out
# TYPE korrin_command_context_switches_total counter
korrin_command_context_switches_total{cmd="git",ctxswitchtype="voluntary",git_version="2.44",grpc_method="m",grpc_service="s",subcmd="log"} 6
# HELP korrin_command_cpu_seconds_total Sum of CPU time spent by shelling out
# TYPE korrin_command_cpu_seconds_total counter
korrin_command_cpu_seconds_total{cmd="git",git_version="2.44",grpc_method="m",grpc_service="s",mode="user",subcmd="log"} 1.5
# HELP korrin_command_major_page_faults_total Sum of major page faults performed while shelling out
# TYPE korrin_command_major_page_faults_total counter
korrin_command_major_page_faults_total{cmd="git",git_version="2.44",grpc_method="m",grpc_service="s",subcmd="log"} 4
# HELP korrin_command_minor_page_faults_total Sum of minor page faults performed while shelling out
# TYPE korrin_command_minor_page_faults_total counter
korrin_command_minor_page_faults_total{cmd="git",git_version="2.44",grpc_method="m",grpc_service="s",subcmd="log"} 3
# HELP korrin_command_real_seconds_total Sum of real time spent by shelling out
# TYPE korrin_command_real_seconds_total counter
korrin_command_real_seconds_total{cmd="git",git_version="2.44",grpc_method="m",grpc_service="s",subcmd="log"} 2
# HELP korrin_command_signals_received_total Sum of signals received while shelling out
# TYPE korrin_command_signals_received_total counter
korrin_command_signals_received_total{cmd="git",git_version="2.44",grpc_method="m",grpc_service="s",subcmd="log"} 5
# HELP korrin_commands_running Total number of processes currently being executed
# TYPE korrin_commands_running gauge
korrin_commands_running 1
# HELP korrin_spawn_forking_time_seconds Histogram of actual forking time after spawn tokens are acquired
# TYPE korrin_spawn_forking_time_seconds histogram
korrin_spawn_forking_time_seconds_bucket{le="0.001"} 0
korrin_spawn_forking_time_seconds_bucket{le="0.005"} 0
korrin_spawn_forking_time_seconds_bucket{le="0.025"} 0
korrin_spawn_forking_time_seconds_bucket{le="0.05"} 0
korrin_spawn_forking_time_seconds_bucket{le="0.1"} 0
korrin_spawn_forking_time_seconds_bucket{le="0.25"} 0
korrin_spawn_forking_time_seconds_bucket{le="0.5"} 0
korrin_spawn_forking_time_seconds_bucket{le="1"} 0
korrin_spawn_forking_time_seconds_bucket{le="5"} 0
korrin_spawn_forking_time_seconds_bucket{le="10"} 0
korrin_spawn_forking_time_seconds_bucket{le="+Inf"} 0
korrin_spawn_forking_time_seconds_sum 0
korrin_spawn_forking_time_seconds_count 0
# HELP korrin_spawn_timeouts_total Number of process spawn timeouts
# TYPE korrin_spawn_timeouts_total counter
korrin_spawn_timeouts_total 0
# HELP korrin_spawn_token_waiting_length The current length of the queue waiting for spawn tokens
# TYPE korrin_spawn_token_waiting_length gauge
korrin_spawn_token_waiting_length 0
# HELP korrin_spawn_waiting_time_seconds Histogram of time waiting for spawn tokens
# TYPE korrin_spawn_waiting_time_seconds histogram
korrin_spawn_waiting_time_seconds_bucket{le="0.001"} 0
korrin_spawn_waiting_time_seconds_bucket{le="0.005"} 0
korrin_spawn_waiting_time_seconds_bucket{le="0.025"} 0
korrin_spawn_waiting_time_seconds_bucket{le="0.05"} 0
korrin_spawn_waiting_time_seconds_bucket{le="0.1"} 0
korrin_spawn_waiting_time_seconds_bucket{le="0.25"} 0
korrin_spawn_waiting_time_seconds_bucket{le="0.5"} 0
korrin_spawn_waiting_time_seconds_bucket{le="1"} 0
korrin_spawn_waiting_time_seconds_bucket{le="5"} 0
korrin_spawn_waiting_time_seconds_bucket{le="10"} 0
korrin_spawn_waiting_time_seconds_bucket{le="+Inf"} 0
korrin_spawn_waiting_time_seconds_sum 0
korrin_spawn_waiting_time_seconds_count 0
)");
}

}  // namespace
}  // namespace korrin::command
