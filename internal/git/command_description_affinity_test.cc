// The processor count is read from the CPU-affinity set once, when the Git package starts. Each
// case starts the package in a child process (this process never does) with a narrowed set.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/errors/cfgerror/cfgerror.h"
#include "internal/git/command_description.h"
#include "internal/git/git.h"
#include "internal/korrin/config/config.h"

namespace korrin::git {
namespace {

// The first n processors of set.
cpu_set_t firstOf(const cpu_set_t& set, int n) {
  cpu_set_t out;
  CPU_ZERO(&out);
  for (int cpu = 0; cpu < CPU_SETSIZE && n > 0; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &out);
      --n;
    }
  }
  return out;
}

// The global arguments of the subcommand's forced options.
std::vector<std::string> argsOf(const char* name) {
  std::vector<std::string> args;
  for (const GlobalOptionPtr& o : commandDescriptions().at(name).opts) {
    if (o->GlobalArgs(&args)) args.push_back("error");
  }
  return args;
}

std::string threadArgs() {
  std::string out;
  for (const std::string& a : argsOf("grep")) out += a + " ";
  for (const char* name : {"pack-objects", "fetch", "receive-pack"}) {
    for (const std::string& a : argsOf(name)) {
      if (a.starts_with("pack.threads=")) out += a + " ";
    }
  }
  for (const GlobalOptionPtr& o : packConfiguration()) {
    std::vector<std::string> a;
    (void)o->GlobalArgs(&a);
    if (a.size() == 2 && a[1].starts_with("pack.threads=")) out += a[1];
  }
  return out;
}

// In a child: narrows the affinity set to n processors, starts the packages, widens the set back,
// and reports the count it was started with and the thread arguments, read after the widening.
std::string startWith(const cpu_set_t& all, int n) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    cpu_set_t narrow = firstOf(all, n);
    if (sched_setaffinity(0, sizeof(narrow), &narrow) != 0) _exit(3);
    cfgerror::Init();
    config::Init();
    Init();
    if (sched_setaffinity(0, sizeof(all), &all) != 0) _exit(4);
    std::string report = std::to_string(processorCount()) + " " + threadArgs();
    if (write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
      _exit(5);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t r; (r = read(fds[0], buf, sizeof(buf))) > 0;) out.append(buf, r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

TEST(ProcessorCountTest, ReadOnceFromAffinitySet) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  const int available = CPU_COUNT(&all);
  const std::pair<int, const char*> cases[] = {
      {1, "1"}, {2, "1"}, {3, "1"}, {4, "2"}, {7, "2"}, {8, "3"}, {12, "3"}, {16, "4"},
  };
  int tried = 0;
  for (const auto& [n, t] : cases) {
    if (n > available) continue;
    ++tried;
    std::string th(t);
    EXPECT_EQ(startWith(all, n), std::to_string(n) + " -c grep.threads=" + th +
                                     " pack.threads=" + th + " pack.threads=" + th +
                                     " pack.threads=" + th + " pack.threads=" + th)
        << n << " processors";
  }
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace korrin::git
