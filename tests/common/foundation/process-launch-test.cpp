/*
 * Checks how programs are started, using what a started program reports about itself as evidence.
 * Most launches run this test program again as the `describe` child, which writes its ids,
 * descriptors, signal state, arguments and environment to a file that the test parses. A table
 * pairs a function that builds each launch with one that judges its result; one parameterised test
 * runs the rows and then checks that nothing leaked into the program. Malformed launches, detached
 * starts and piped output have tests of their own.
 */
#include "common/foundation/process-launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::ThisProgram;

using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::WaitFor;
using Report = std::map<std::string, std::string>;

std::string OpenDescriptors() {
  std::string list;
  DIR* directory = opendir("/proc/self/fd");
  if (!directory) return "unreadable";
  while (const dirent* entry = readdir(directory)) {
    // Leaves out "." and "..", and the descriptor used for this listing, which would otherwise
    // look inherited.
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(directory)) continue;
    list += (list.empty() ? "" : ",") + std::string(entry->d_name);
  }
  closedir(directory);
  return list;
}

std::string Groups() {
  // The first call only asks for the number of groups; the second fills the list and trims it to
  // what was returned.
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  std::string text;
  for (gid_t group : groups) text += std::to_string(group) + " ";
  return text;
}

// What a descriptor of ours refers to.
std::string Target(int fd) {
  char target[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length. A failure,
  // as for a descriptor that is not open, reads as "closed".
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return length < 0 ? "closed" : std::string(target, static_cast<std::size_t>(length));
}

// A line of /proc/<pid>/status, e.g. "SigBlk".
std::string StatusField(const std::string& pid, const std::string& name) {
  std::istringstream lines(ReadFile("/proc/" + pid + "/status"));
  for (std::string line; std::getline(lines, line);) {
    // The colon keeps a longer field name with the same start from matching. For "SigBlk" the
    // search for the value starts at index 7, past the colon, and skips the tab.
    if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return {};
}

// The facts a started program can show about itself, as "key=value" lines; the environment
// as "env.NAME=value". Written whole (renamed into place) so that a reader never sees half.
// args: the report file, then "exit N" or "linger" (until SIGTERM).
VELNOR_CHILD(describe) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  std::ostringstream text;
  char cwd[PATH_MAX] = "";
  text << "pid=" << getpid() << "\nsid=" << getsid(0) << "\nuid=" << getuid()
       << "\ngid=" << getgid() << "\ncwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?")
       << "\ngroups=" << Groups() << "\nfds=" << OpenDescriptors()
       << "\nfd0=" << Target(0) << "\nfd1=" << Target(1) << "\nfd2=" << Target(2)
       << "\nsigblk=" << StatusField("self", "SigBlk") << "\nsigign=" << StatusField("self", "SigIgn")
       << "\n";
  // Index 0 is the report path, so the numbers in the report equal the positions in `args`: with
  // "exit", "4", "two words", the last is arg3.
  for (int i = 1; i < static_cast<int>(args.size()); ++i) text << "arg" << i << "=" << args[i] << "\n";
  for (char** entry = environ; *entry; ++entry) text << "env." << *entry << "\n";
  {
    // The block destroys the stream, and so flushes the text, before the file is renamed.
    std::ofstream file(args.at(0) + ".part");
    file << text.str();
  }
  // Code 90 stands apart from the exit codes that the rows ask for.
  if (std::rename((args.at(0) + ".part").c_str(), args.at(0).c_str()) != 0) return 90;
  if (args.size() > 1 && args[1] == "linger") {
    // sigwait needs the signal blocked. The report is already visible here, so a SIGTERM sent at
    // once may still end the program by default action; the tests only look for its end, which
    // comes either way.
    sigprocmask(SIG_BLOCK, &term, nullptr);
    int received = 0;
    sigwait(&term, &received);
    return 0;
  }
  return args.size() > 2 && args[1] == "exit" ? std::atoi(args[2].c_str()) : 0;
}

// Starts `describe` detached, writes the detached pid to args[0], and leaves.
VELNOR_CHILD(detaching_starter) {
  ProcessLaunch launch;
  launch.argv = {ThisProgram(), "--velnor-child", "describe", args.at(1), "linger"};
  launch.wait = LaunchWait::kDetached;
  launch.newSession = true;
  const LaunchResult result = StartProcess(launch);
  if (!result.ok) return 2;
  // The temporary stream closes at the end of this statement, so the pid is on disk before this
  // process exits.
  std::ofstream(args.at(0)) << result.pid;
  return 0;
}

Report ParseReport(const std::string& text) {
  Report report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first "=" only: "env.LAUNCH_TEST_SET=a=b c" gives the value "a=b c".
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return report;
}

// A zombie counts as ended, because a detached program is reaped by some other process at a time
// the test does not control. Signal 0 sends nothing and only asks whether the pid exists.
bool GoneOrZombie(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in brackets and may itself contain spaces or brackets, so the state is
  // found from the last ")": in "12 (a b) Z 1" it is two characters further on. A stat file that
  // can no longer be read counts as gone.
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The parent and session of a process, as the kernel keeps them.
std::pair<pid_t, pid_t> ParentAndSession(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // Skips the bracketed name in the same way; then come state, parent, process group and session.
  // The pid must belong to a process that still exists.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  pid_t parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  return {parent, session};
}

struct Context {
  std::string out;     // the report file
  std::string folder;  // a folder every user may write to
};

// `make` runs right before the start and may prepare files or variables for it; `check` gets the
// same context afterwards and undoes such changes. Rows with `needsRoot` are skipped for other
// users.
struct LaunchRow {
  const char* name;
  std::function<ProcessLaunch(const Context&)> make;
  std::function<void(const Context&, const LaunchResult&)> check;
  bool needsRoot = false;
};

// `more` follows the report path, so its first entry is args[1] of the child, where "exit" or
// "linger" is expected.
ProcessLaunch Describe(const Context& context, std::vector<std::string> more = {},
                       LaunchWait wait = LaunchWait::kWaitForExit) {
  ProcessLaunch launch;
  launch.argv = {ThisProgram(), "--velnor-child", "describe", context.out};
  launch.argv.insert(launch.argv.end(), more.begin(), more.end());
  launch.wait = wait;
  return launch;
}

ProcessLaunch Shell(const std::string& script) {
  ProcessLaunch launch;
  launch.argv = {"/bin/sh", "-c", script};
  return launch;
}

Report ReadReport(const Context& context) {
  // A detached program may still be starting, hence the polling. The report is renamed into place,
  // so once it exists it is complete.
  EXPECT_TRUE(WaitFor([&] { return access(context.out.c_str(), F_OK) == 0; }, 10s));
  return ParseReport(ReadFile(context.out));
}

// A start that failed has no pid, carries the errno of the failing step, and names that step in
// its text, such as "chdir /x: No such file or directory".
void ExpectFailure(const LaunchResult& result, int error, const std::string& step) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.pid, 0);
  EXPECT_EQ(result.error, error);
  EXPECT_EQ(result.errorText, step + ": " + std::strerror(error));
}

// GoogleTest builds the test names from the row names, so these must be unique and hold only
// letters, digits and underscores.
const LaunchRow kLaunchRows[] = {
    {"ExitCodeZero", [](const Context& c) { return Describe(c); },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_TRUE(r.ok) << r.errorText;
       EXPECT_EQ(r.exitCode, 0);
       EXPECT_FALSE(r.signal);
       const Report report = ReadReport(c);
       EXPECT_EQ(report.at("pid"), std::to_string(r.pid));
       // A process leads a session only after setsid, so equal ids would mean that a session was
       // made unasked.
       EXPECT_NE(report.at("sid"), report.at("pid")) << "no new session unless asked";
     }},
    {"ExitCodeThree", [](const Context&) { return Shell("exit 3"); },
     [](const Context&, const LaunchResult& r) {
       EXPECT_TRUE(r.ok);
       EXPECT_EQ(r.exitCode, 3);
       EXPECT_EQ(r.StatusCode(), 3);
     }},
    {"KilledBySignal", [](const Context&) { return Shell("kill -TERM $$"); },
     [](const Context&, const LaunchResult& r) {
       EXPECT_TRUE(r.ok);
       EXPECT_FALSE(r.exitCode);
       EXPECT_EQ(r.signal, SIGTERM);
       // A signal death has no exit code; the status follows the shell convention, 128 + 15 = 143
       // for SIGTERM.
       EXPECT_EQ(r.StatusCode(), 128 + SIGTERM);
     }},
    {"ArgumentsReachTheProgramUntouched",
     [](const Context& c) { return Describe(c, {"exit", "4", "two words", "$HOME;`x`", ""}); },
     [](const Context& c, const LaunchResult& r) {
       // A shell in between would have expanded the variable, split "two words" and run the
       // command in backquotes.
       EXPECT_EQ(r.exitCode, 4);
       const Report report = ReadReport(c);
       EXPECT_EQ(report.at("arg3"), "two words");
       EXPECT_EQ(report.at("arg4"), "$HOME;`x`");
       EXPECT_EQ(report.at("arg5"), "");
     }},
    {"MissingProgram",
     [](const Context& c) {
       ProcessLaunch launch;
       launch.argv = {c.folder + "/missing-program", "x"};
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       // exec fails only after the new process exists, yet it must be reported as a failed start,
       // not as a program that ran and exited.
       ExpectFailure(r, ENOENT, "execve " + c.folder + "/missing-program");
     }},
    {"NotExecutable",
     [](const Context& c) {
       testsupport::WriteFile(c.folder + "/plain", "#!/bin/sh\nexit 0\n");
       chmod((c.folder + "/plain").c_str(), 0644);
       ProcessLaunch launch;
       launch.argv = {c.folder + "/plain"};
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       // Refused to root as well: no execute bit is set at all.
       ExpectFailure(r, EACCES, "execve " + c.folder + "/plain");
     }},
    {"MissingProgramDetached",
     [](const Context& c) {
       ProcessLaunch launch;
       launch.argv = {c.folder + "/missing-program"};
       launch.wait = LaunchWait::kDetached;
       launch.newSession = true;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       // The program would not be our child here, so no wait status could tell of the failure; the
       // error still has to reach the caller.
       ExpectFailure(r, ENOENT, "execve " + c.folder + "/missing-program");
     }},
    {"MissingWorkingDirectory",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       launch.workingDirectory = c.folder + "/nowhere";
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       ExpectFailure(r, ENOENT, "chdir " + c.folder + "/nowhere");
       // No report was written, so the program did not run in some other folder instead.
       EXPECT_NE(access(c.out.c_str(), F_OK), 0);
     }},
    {"WorkingDirectory",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       launch.workingDirectory = c.folder;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_TRUE(r.ok) << r.errorText;
       // getcwd gives a resolved path, so this comparison needs `folder` to be absolute and free
       // of symbolic links.
       EXPECT_EQ(ReadReport(c).at("cwd"), c.folder);
     }},
    {"NewSession",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       launch.newSession = true;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_EQ(r.exitCode, 0) << r.errorText;
       const Report report = ReadReport(c);
       EXPECT_EQ(report.at("sid"), report.at("pid"));
     }},
    {"EnvironmentEdits",
     [](const Context& c) {
       // Both variables are put into our own environment, so the child would inherit them without
       // the edits. `check` removes them again.
       setenv("LAUNCH_TEST_KEPT", "kept", 1);
       setenv("LAUNCH_TEST_GONE", "gone", 1);
       ProcessLaunch launch = Describe(c);
       // An edit without a value removes the variable; one with a value adds it or replaces what
       // is there.
       launch.environmentEdits = {{"LAUNCH_TEST_GONE", std::nullopt},
                                  {"LAUNCH_TEST_SET", "a=b c"},
                                  {"LAUNCH_TEST_KEPT", "replaced"}};
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_TRUE(r.ok) << r.errorText;
       const Report report = ReadReport(c);
       EXPECT_EQ(report.count("env.LAUNCH_TEST_GONE"), 0u);
       EXPECT_EQ(report.at("env.LAUNCH_TEST_SET"), "a=b c");
       EXPECT_EQ(report.at("env.LAUNCH_TEST_KEPT"), "replaced");
       EXPECT_EQ(report.at("env.HOME"), testsupport::Dirs().home) << "the rest is inherited";
       unsetenv("LAUNCH_TEST_KEPT");
       unsetenv("LAUNCH_TEST_GONE");
     }},
    {"WholeEnvironment",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       // The given list stands in place of our environment, and the edits apply on top of it:
       // DROPPED goes and only ONLY is left.
       launch.environment = std::vector<std::string>{"ONLY=this", "DROPPED=x"};
       launch.environmentEdits = {{"DROPPED", std::nullopt}};
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_TRUE(r.ok) << r.errorText;
       Report environment;
       for (const auto& [key, value] : ReadReport(c)) {
         if (key.rfind("env.", 0) == 0) environment[key] = value;
       }
       // Comparing the whole map also catches variables that were inherited by mistake.
       EXPECT_EQ(environment, (Report{{"env.ONLY", "this"}}));
     }},
    {"OtherUser",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       launch.user = ProcessUserFor(testsupport::NobodyUid());
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       ASSERT_TRUE(r.ok) << r.errorText;
       const Report report = ReadReport(c);
       const std::optional<ProcessUser> nobody = ProcessUserFor(testsupport::NobodyUid());
       ASSERT_TRUE(nobody);
       EXPECT_EQ(report.at("uid"), std::to_string(nobody->uid));
       EXPECT_EQ(report.at("gid"), std::to_string(nobody->gid));
       // The supplementary groups are the user's, not ours.
       std::vector<gid_t> sorted = nobody->groups;
       // Sorts the groups and drops duplicates, then prints them in the "id id " form that
       // Groups() uses, so that the texts can be compared.
       std::sort(sorted.begin(), sorted.end());
       sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
       std::string groups;
       for (gid_t group : sorted) groups += std::to_string(group) + " ";
       EXPECT_EQ(report.at("groups"), groups);
     },
     true},
    {"OtherUserRefusedWithoutRights",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       // Asks for root without supplementary groups. Root itself may do this; anyone else must be
       // stopped at setgroups, the first step, because after the uid has changed the right to set
       // groups may be gone.
       launch.user = ProcessUser{0, 0, {}};
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       if (geteuid() == 0) {
         EXPECT_EQ(r.exitCode, 0) << r.errorText;
         EXPECT_EQ(ReadReport(c).at("uid"), "0");
       } else {
         ExpectFailure(r, EPERM, "setgroups");
         EXPECT_NE(access(c.out.c_str(), F_OK), 0) << "nothing ran";
       }
     }},
    {"TimeOutKills",
     [](const Context& c) {
       // This child waits for a SIGTERM that nobody sends, so only the time-out can end it.
       ProcessLaunch launch = Describe(c, {"linger"});
       launch.timeout = 200ms;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_FALSE(r.ok);
       EXPECT_TRUE(r.timedOut);
       EXPECT_EQ(r.error, ETIMEDOUT);
       EXPECT_EQ(r.signal, SIGKILL);
       // Unlike a failed start, a time-out keeps the pid, because the program did run.
       EXPECT_GT(r.pid, 0);
       // WNOHANG keeps this from blocking should the child still be there unreaped.
       EXPECT_EQ(waitpid(r.pid, nullptr, WNOHANG), -1) << "already reaped";
       (void)c;
     }},
    {"TimeOutNotReached",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c, {"exit", "5"});
       launch.timeout = 60s;
       return launch;
     },
     [](const Context&, const LaunchResult& r) {
       EXPECT_TRUE(r.ok);
       EXPECT_FALSE(r.timedOut);
       EXPECT_EQ(r.exitCode, 5);
     }},
    {"ChildIsReapedByTheCaller",
     [](const Context& c) { return Describe(c, {"exit", "6"}, LaunchWait::kChild); },
     [](const Context&, const LaunchResult& r) {
       ASSERT_TRUE(r.ok) << r.errorText;
       ASSERT_GT(r.pid, 0);
       int status = 0;
       // With kChild the start returns without waiting, so the exit status is still there for the
       // caller to collect.
       ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
       EXPECT_TRUE(WIFEXITED(status));
       EXPECT_EQ(WEXITSTATUS(status), 6);
     }},
    {"DetachedIsNotOurChild",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c, {"linger"}, LaunchWait::kDetached);
       launch.newSession = true;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       ASSERT_TRUE(r.ok) << r.errorText;
       ASSERT_GT(r.pid, 0);
       const Report report = ReadReport(c);
       EXPECT_EQ(report.at("pid"), std::to_string(r.pid)) << "the pid is the program's own";
       EXPECT_EQ(report.at("sid"), report.at("pid"));
       const auto [parent, session] = ParentAndSession(r.pid);
       EXPECT_NE(parent, getpid());
       EXPECT_EQ(session, r.pid);
       // Cleared first, so that ECHILD can only come from this waitpid.
       errno = 0;
       EXPECT_EQ(waitpid(r.pid, nullptr, WNOHANG), -1);
       EXPECT_EQ(errno, ECHILD);
       // Nothing else ends this program, so without the signal it would outlive the test.
       kill(r.pid, SIGTERM);
       EXPECT_TRUE(WaitFor([&] { return GoneOrZombie(r.pid); }, 10s));
     }},
    {"DetachedOutlivesItsStarter",
     [](const Context& c) {
       ProcessLaunch launch;
       // The starter writes the detached pid to its first path and passes the second on to
       // `describe` for the report.
       launch.argv = {ThisProgram(), "--velnor-child", "detaching_starter", c.out + ".pid",
                      c.out};
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       ASSERT_EQ(r.exitCode, 0) << r.errorText;
       const pid_t detached = static_cast<pid_t>(std::atoi(ReadFile(c.out + ".pid").c_str()));
       ASSERT_GT(detached, 0);
       EXPECT_EQ(ReadReport(c).at("pid"), std::to_string(detached));
       // The starter is gone and reaped; the program it started still runs.
       EXPECT_EQ(kill(r.pid, 0), -1);
       EXPECT_FALSE(GoneOrZombie(detached));
       // The parent is no longer the starter: the program was handed to another process.
       EXPECT_NE(ParentAndSession(detached).first, r.pid);
       kill(detached, SIGTERM);
       EXPECT_TRUE(WaitFor([&] { return GoneOrZombie(detached); }, 10s));
     }},
    {"StandardStreamsToNull",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       launch.nullInput = true;
       launch.nullOutput = true;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_EQ(r.exitCode, 0) << r.errorText;
       const Report report = ReadReport(c);
       for (const char* stream : {"fd0", "fd1", "fd2"}) EXPECT_EQ(report.at(stream), "/dev/null");
     }},
    {"StandardStreamsKept",
     [](const Context& c) {
       ProcessLaunch launch = Describe(c);
       launch.nullInput = true;
       return launch;
     },
     [](const Context& c, const LaunchResult& r) {
       EXPECT_EQ(r.exitCode, 0) << r.errorText;
       const Report report = ReadReport(c);
       EXPECT_EQ(report.at("fd0"), "/dev/null");
       // Target() runs in this process, so equal names mean that the child kept our own streams.
       // Only the input was redirected.
       EXPECT_EQ(report.at("fd1"), Target(1));
       EXPECT_EQ(report.at("fd2"), Target(2));
     }},
};

// GoogleTest finds this function by argument type and uses it in messages; without it a row would
// be shown as raw bytes.
void PrintTo(const LaunchRow& row, std::ostream* out) {
  *out << row.name;
}

// Gives each row a folder that other users can reach, and puts this process in a state that a
// careless start would pass on.
class ProcessLaunchTest : public ::testing::TestWithParam<LaunchRow> {
 protected:
  void SetUp() override {
    const std::string root = testsupport::Dirs().root;
    context_.folder = root + "/shared";
    mkdir(context_.folder.c_str(), 0777);
    // Another user must reach it.
    chmod(root.c_str(), 0711);
    // mkdir's mode is cut by the umask: with 022 the folder would be 0755 and another user could
    // not write the report there.
    chmod(context_.folder.c_str(), 0777);
    context_.out = context_.folder + "/report";
    // Neither may reach the program: a descriptor without close-on-exec and an ignored and a
    // blocked signal.
    leaked_ = open("/dev/null", O_RDONLY);
    // Ignored signals and the blocked mask survive execve, whereas handlers do not, so the start
    // has to reset both in the new program.
    ignored_ = signal(SIGHUP, SIG_IGN);
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    // The previous mask is saved here for TearDown, since the mask and the ignored SIGHUP would
    // otherwise carry over to later tests in this process.
    pthread_sigmask(SIG_BLOCK, &usr2, &mask_);
  }
  void TearDown() override {
    close(leaked_);
    signal(SIGHUP, ignored_);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

  Context context_;
  int leaked_ = -1;
  sighandler_t ignored_ = SIG_DFL;
  sigset_t mask_{};
};

TEST_P(ProcessLaunchTest, Starts) {
  const LaunchRow& row = GetParam();
  // GTEST_SKIP returns from the test, so neither `make` nor `check` runs for a skipped row.
  if (row.needsRoot && geteuid() != 0) GTEST_SKIP() << "only root starts programs as another user";
  const LaunchResult result = StartProcess(row.make(context_));
  row.check(context_, result);
  // Whatever ran got nothing of ours but the standard streams and the default signal handling.
  if (access(context_.out.c_str(), F_OK) == 0) {
    const Report report = ParseReport(ReadFile(context_.out));
    // Rows whose program never ran or wrote no report are left out of the leak checks.
    if (report.count("fds")) {
      EXPECT_EQ(report.at("fds"), "0,1,2");
      // The masks are hexadecimal with one bit per signal. On x86 and ARM a leaked block of
      // SIGUSR2, signal 12, would show as 800 at the end, and an ignored SIGHUP, signal 1, as a
      // final 1 in the line below.
      EXPECT_EQ(report.at("sigblk"), "0000000000000000");
      EXPECT_EQ(report.at("sigign"), "0000000000000000");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ProcessLaunchTest, ::testing::ValuesIn(kLaunchRows),
                         [](const ::testing::TestParamInfo<LaunchRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProcessLaunchRefusalTest, MalformedLaunchesStartNothing) {
  ProcessLaunch empty;
  // Without any argument there is no program name; the refusal must come as a result with EINVAL.
  EXPECT_EQ(StartProcess(empty).errorText, "no program to start: " + std::string(strerror(EINVAL)));
  ProcessLaunch badName;
  badName.argv = {"/bin/true"};
  // Written out as "A=B=x", this entry would be read as variable A with the value "B=x", so such a
  // name is refused.
  badName.environmentEdits = {{"A=B", "x"}};
  EXPECT_EQ(StartProcess(badName).error, EINVAL);
  ProcessLaunch nul;
  // Arguments are passed as C strings, so the program would see only "a". The explicit length
  // keeps the NUL in the test value.
  nul.argv = {"/bin/true", std::string("a\0b", 3)};
  EXPECT_EQ(StartProcess(nul).error, EINVAL);
}

// Both places of a detached start: a session of its own, nobody's child; a service keeps
// nothing of our place, the other keeps our standard streams and working folder.
TEST(StartDetachedTest, EachPlaceKeepsWhatItSays) {
  char ours[PATH_MAX] = "";
  ASSERT_NE(getcwd(ours, sizeof ours), nullptr);
  for (const DetachedPlace place : {DetachedPlace::kOurs, DetachedPlace::kService}) {
    const bool service = place == DetachedPlace::kService;
    SCOPED_TRACE(service ? "service" : "ours");
    const std::string root = testsupport::Dirs().root;
    // Each place has its own report file, so the second pass cannot read what the first one left.
    const Context context{root + (service ? "/detached-service" : "/detached-ours"), root};
    const LaunchResult started =
        StartDetached({ThisProgram(), "--velnor-child", "describe", context.out, "linger"}, place);
    ASSERT_TRUE(started.ok) << started.errorText;
    const Report report = ReadReport(context);
    EXPECT_EQ(report.at("pid"), std::to_string(started.pid));
    EXPECT_EQ(report.at("sid"), report.at("pid"));
    EXPECT_NE(ParentAndSession(started.pid).first, getpid());
    EXPECT_EQ(report.at("fds"), "0,1,2");
    EXPECT_EQ(report.at("cwd"), service ? std::string("/") : std::string(ours));
    for (int fd = 0; fd <= 2; ++fd) {
      // A service gets /dev/null for all three streams; the other place must show the same targets
      // as our own descriptors.
      EXPECT_EQ(report.at("fd" + std::to_string(fd)), service ? "/dev/null" : Target(fd)) << fd;
    }
    // The program lingers until it gets SIGTERM, so it is ended here before the next pass.
    kill(started.pid, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return GoneOrZombie(started.pid); }, 10s));
  }
}

// A child's standard output as a pipe: what it prints arrives there and nowhere else, its error
// output follows `nullOutput`, the pipe ends with the child, and the caller reaps it.
TEST(ProcessOutputPipeTest, ChildOutputComesThroughThePipe) {
  ProcessLaunch launch;
  // "err" goes to the error output and must not show up in the text. ls lists its own open
  // descriptors, and tr puts them on one line so that the result can be compared whole.
  launch.argv = {"/bin/sh", "-c", "echo out; echo err >&2; ls /proc/self/fd | tr '\\n' ' '"};
  launch.wait = LaunchWait::kChild;
  launch.pipeOutput = true;
  // The pipe takes precedence for standard output, so this setting affects only the error output.
  launch.nullOutput = true;
  const LaunchResult started = StartProcess(launch);
  ASSERT_TRUE(started.ok) << started.errorText;
  ASSERT_GE(started.output, 0);
  // Our end is closed on exec, so programs started later do not inherit it.
  EXPECT_EQ(fcntl(started.output, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::string text;
  char buffer[256];
  // read returns 0 only when every write end is closed. A copy of the write end left open in this
  // process would keep the loop from ending.
  for (ssize_t n; (n = read(started.output, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(started.output);
  // ls's own descriptors: the three streams and the folder it reads.
  EXPECT_EQ(text, "out\n0 1 2 3 ");
  int status = 0;
  // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
  ASSERT_EQ(waitpid(started.pid, &status, 0), started.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A program that cannot start leaves no pipe behind; a waited start cannot have one.
  const std::string before = OpenDescriptors();
  launch.argv = {"/nonexistent/velnor"};
  const LaunchResult missing = StartProcess(launch);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.output, -1);
  // Equal listings before and after show that the failed start closed both ends of its pipe.
  EXPECT_EQ(OpenDescriptors(), before);
  launch.argv = {"/bin/true"};
  launch.wait = LaunchWait::kWaitForExit;
  // Waiting for the exit combined with a pipe is refused as malformed, again without leaving a
  // descriptor open.
  EXPECT_EQ(StartProcess(launch).error, EINVAL);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
