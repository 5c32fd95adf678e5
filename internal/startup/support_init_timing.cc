// Start-up cost of the support-library packages. Each run starts this program afresh (it executes
// itself with "--child"), and the child calls the Init functions in start-up order, timing each,
// as the service's executable would at its start. Prints the median and the 90th percentile per
// Init over the runs. The first RE2 compilation and the first metric registration of a process
// carry a first-use cost of their own, which in the executable falls on the packages that start
// earlier (feature flags, logging); it is measured first, as its own line, so that the lines
// below show what these packages add.
//
//   support_init_timing [runs]     (default 200)
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/git/git.h"
#include "internal/git/packfile/packfile.h"
#include "internal/git/trace2/trace2.h"
#include "internal/git/trace2hooks/trace2hooks.h"
#include "internal/grpc/backchannel/backchannel.h"
#include "internal/korrin/config/config.h"
#include "internal/korrin/storage/storage.h"
#include "internal/safe/safe.h"
#include "internal/transaction/txinfo/txinfo.h"
#include "platform/metrics/metrics.h"
#include "platform/regexp/regexp.h"

namespace {

struct step {
  const char* name;
  void (*init)();
};

void firstUse() {
  auto re = platform::regexp::MustCompile("^[a-z]+$");
  platform::metrics::MustRegister(
      platform::metrics::NewCounterVec({.Name = "first_use_total", .Help = "x"}, {"l"}));
}

// The first-use line, then the order of korrin::startup::InitSupportLibrary.
const step kSteps[] = {
    {"(first RE2 and metric)", firstUse},
    {"storage::Init", korrin::storage::Init},
    {"git::packfile::Init", korrin::git::packfile::Init},
    {"git::trace2::Init", korrin::git::trace2::Init},
    {"git::trace2hooks::Init", korrin::git::trace2hooks::Init},
    {"cfgerror::Init", korrin::cfgerror::Init},
    {"config::Init", korrin::config::Init},
    {"safe::Init", korrin::safe::Init},
    {"backchannel::Init", korrin::backchannel::Init},
    {"txinfo::Init", korrin::txinfo::Init},
    {"git::Init", korrin::git::Init},
};
constexpr size_t kStepCount = std::size(kSteps);
constexpr size_t kSampleBytes = sizeof(int64_t) * (kStepCount + 1);

int64_t nowNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The child: the nanoseconds of each step, then of all but the first-use line, as raw bytes on
// stdout.
int child() {
  int64_t t[kStepCount + 1];
  t[kStepCount] = 0;
  for (size_t i = 0; i < kStepCount; ++i) {
    int64_t before = nowNanos();
    kSteps[i].init();
    t[i] = nowNanos() - before;
    if (i > 0) t[kStepCount] += t[i];
  }
  return write(STDOUT_FILENO, t, kSampleBytes) == static_cast<ssize_t>(kSampleBytes) ? 0 : 1;
}

bool runOnce(const char* self, int64_t out[kStepCount + 1]) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(self, self, "--child", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  size_t got = 0;
  auto* p = reinterpret_cast<char*>(out);
  for (ssize_t r; got < kSampleBytes && (r = read(fds[0], p + got, kSampleBytes - got)) > 0;) {
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == kSampleBytes && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double percentile(std::vector<int64_t> v, double q) {
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child();
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs < 1) runs = 1;
  std::vector<std::vector<int64_t>> samples(kStepCount + 1);
  for (int r = 0; r < runs; ++r) {
    int64_t t[kStepCount + 1];
    if (!runOnce("/proc/self/exe", t)) {
      std::fprintf(stderr, "run %d failed\n", r);
      return 1;
    }
    for (size_t i = 0; i <= kStepCount; ++i) samples[i].push_back(t[i]);
  }
  std::printf("%-26s %10s %10s   (%d fresh processes)\n", "Init", "median us", "p90 us", runs);
  for (size_t i = 0; i <= kStepCount; ++i) {
    const char* name = i < kStepCount ? kSteps[i].name : "InitSupportLibrary (sum)";
    std::printf("%-26s %10.1f %10.1f\n", name, percentile(samples[i], 0.5) / 1000,
                percentile(samples[i], 0.9) / 1000);
  }
  return 0;
}
