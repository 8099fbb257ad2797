// The window's process, started as the installed program is: it holds private
// scalars for as long as it is open, so it turns core dumps off at start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

#ifdef PAVREL_EXE

// The soft and hard core size limits of process |pid|, as /proc shows them.
std::optional<std::pair<std::string, std::string>> coreLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream fields(line.substr(sizeof "Max core file size" - 1));
    std::string soft, hard;
    fields >> soft >> hard;
    return std::make_pair(soft, hard);
  }
  return std::nullopt;
}

// The real uid on the "Uid:" line of /proc/PID/status.
long realUid(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// The window started with a core size limit, as an unprivileged user (root
// drops to uid 65534 first), ends up with the limit 0, soft and hard, and not
// dumpable: the kernel then gives its /proc files to root instead of to the
// process's own user.
TEST(WindowProcess, TurnsCoreDumpsOffAtStart) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit some { 1 << 20, 1 << 20 };
    if (::setrlimit(RLIMIT_CORE, &some) != 0) ::_exit(120);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(121);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(PAVREL_EXE, PAVREL_EXE, static_cast<char*>(nullptr));
    ::_exit(122);
  }
  // Waits until the started window has set its limit (it does so first of
  // all), or has ended, checking every 10 ms.
  std::optional<std::pair<std::string, std::string>> limits;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 6000; ++i) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    limits = coreLimits(child);
    if (limits && limits->first == "0" && limits->second == "0") break;
    const struct timespec pause { 0, 10 * 1000 * 1000 };
    ::nanosleep(&pause, nullptr);
  }
  struct stat st {};
  const bool statted =
      !ended && ::stat(("/proc/" + std::to_string(child) + "/status").c_str(), &st) == 0;
  const long uid = ended ? -1 : realUid(child);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 120) {
    GTEST_SKIP() << "cannot give the window a core size limit to start from";
  }
  ASSERT_FALSE(ended) << "the window ended at once, status " << status;
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ(limits->first, "0");
  EXPECT_EQ(limits->second, "0");
  ASSERT_TRUE(statted);
  ASSERT_NE(uid, 0) << "the window runs as root: ownership shows nothing";
  EXPECT_EQ(st.st_uid, 0u) << "the window's /proc files belong to its user: it is dumpable";
}

#endif  // PAVREL_EXE

}  // namespace
