/*
 * Prepares what a benchmark runs on (a private folder, environment, certificate, display), starts
 * and stops the programs it measures, and times them. State passes mostly through the process
 * environment, which spawned programs inherit, so the functions that set variables must run before
 * the programs that need them are started. Spawn does not report a failed start. The starters
 * therefore poll for a file the program makes, or read its pipe, and a pid that is kept should end
 * in Stop, which also reaps the child.
 */
#include "bench-support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace benchsupport {

std::string BinFolder() {
  // The link is resolved first, then two levels are dropped: /x/build/bench/foo gives
  // /x/build/bin.
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
}

namespace {
std::vector<std::string>& MadeFolders() {
  static std::vector<std::string> folders;
  return folders;
}
}  // namespace

std::string MakeFolder(const std::string& name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer.
  const std::string folder = mkdtemp(pattern.data());
  // A bench's folder holds models, recordings and logs (over 100 MiB for some): gone at exit.
  if (MadeFolders().empty()) {
    // Registered once, with the first folder. The empty() call above has already built the list,
    // so at exit this handler runs before the list is destroyed. The variable is read at exit, and
    // even an empty value keeps the folders.
    std::atexit([] {
      if (std::getenv("VELNOR_KEEP_BENCH_DIRS")) return;
      std::error_code ignored;
      for (const std::string& made : MadeFolders()) std::filesystem::remove_all(made, ignored);
    });
  }
  MadeFolders().push_back(folder);
  setenv("VELNOR_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  std::filesystem::create_directories(folder + "/run");
  return folder;
}

bool TrustSelfSignedCertificate(const std::string& folder) {
  const std::string cert = folder + "/cert.pem";
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -days 1 -subj /CN=bench -addext subjectAltName=IP:127.0.0.1 -keyout " +
      folder + "/key.pem -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return false;
  setenv("VELNOR_EXTRA_CA_CERTS", cert.c_str(), 1);
  return true;
}

void PrivateHome(const std::string& folder) {
  for (const char* sub : {"system", "home", "xdg"}) std::filesystem::create_directories(folder + "/" + sub);
  // XDG_RUNTIME_DIR must be open to its owner alone, while create_directories leaves the mode to
  // the umask.
  std::filesystem::permissions(folder + "/xdg", std::filesystem::perms::owner_all);
  setenv("VELNOR_SYSTEM_DATA_DIR", (folder + "/system").c_str(), 1);
  setenv("HOME", (folder + "/home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder + "/xdg").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder + "/home/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder + "/home/state").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder + "/home/data").c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

int StartXvfb(pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Its complaints about the displays already taken are not the benchmark's output.
  *pid = Spawn({"/bin/sh", "-c",
                "exec Xvfb -displayfd " + std::to_string(fds[1]) +
                    " -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null"});
  // The child holds its own copy of the write end. Were this one left open, the read below would
  // never see the end of the pipe if Xvfb died, and would hang instead of giving -1.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? -1 : std::stoi(number);
}

std::optional<Desktop> StartDesktop(const std::string& folder) {
  Desktop desktop;
  desktop.display = StartXvfb(&desktop.xvfb);
  if (desktop.display < 0) return std::nullopt;
  setenv("DISPLAY", (":" + std::to_string(desktop.display)).c_str(), 1);
  // Through exec the shell becomes openbox, so the pid kept is openbox's own and Stop reaches it.
  // DISPLAY has to be set by now, as openbox inherits it.
  desktop.wm = Spawn(
      {"/bin/sh", "-c", "exec openbox --startup 'touch " + folder + "/wm-ready' >/dev/null 2>&1"});
  WaitForFile(folder + "/wm-ready");
  return desktop;
}

void StopDesktop(const Desktop& desktop) {
  Stop(desktop.wm);
  Stop(desktop.xvfb);
}

// args[0] must be a full path, since execv does not search PATH. A program that cannot be run
// still yields a valid pid, whose child exits with 127; only a failed fork gives -1, which Stop
// ignores.
pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the atexit handlers; with exit, the forked child would delete the parent's
    // folders.
    _exit(127);
  }
  return pid;
}

// Each round times a and then b, so a drift in the machine's speed falls on both, and the entries
// at one index come from the same round.
Alternated TimeAlternately(const std::function<void()>& a, const std::function<void()>& b,
                           int warmUp, int rounds) {
  const auto timed = [](const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  };
  for (int i = 0; i < warmUp; ++i) {
    a();
    b();
  }
  Alternated times;
  for (int i = 0; i < rounds; ++i) {
    times.a.push_back(timed(a));
    times.b.push_back(timed(b));
  }
  return times;
}

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FirstLine(const std::string& command) {
  std::string line;
  if (FILE* out = popen(command.c_str(), "r")) {
    // A first line longer than 255 characters is cut there.
    char text[256] = {};
    if (std::fgets(text, sizeof(text), out)) line = text;
    pclose(out);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// The condition is asked before the clock, so it runs at least once even with 0 seconds, and a
// slow condition can overrun the deadline.
bool WaitFor(const std::function<bool()>& condition, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// Reads the whole log again on each call, so an old line counts as much as a new one.
// VELNOR_RUNTIME_DIR must be set. A log that does not exist yet gives false, which lets WaitFor
// poll this.
bool CoreLogHas(const std::string& text) {
  std::ifstream log(std::string(std::getenv("VELNOR_RUNTIME_DIR")) + "/velnor-core.log");
  // The closing quote makes the match cover the whole message: "ab" does not match "abc".
  const std::string needle = "\"msg\":\"" + text + "\"";
  for (std::string line; std::getline(log, line);) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string DemoServerScript() {
  std::ifstream demo(std::string(VELNOR_TOOLS_DIR) + "/server-standin/demo-script.json");
  return std::string((std::istreambuf_iterator<char>(demo)), std::istreambuf_iterator<char>());
}

bool SignInThroughForm(const std::string& folder) {
  const std::string typed = folder + "/typed.txt";
  const auto type = [&](const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // xdotool reads it.
    std::ofstream(typed) << text;
    return Run("xdotool type --delay 10 --file " + typed);
  };
  // The order matters: xdotool types into whatever has the focus, so the form must exist and its
  // window be active before the first key. The first failing step ends the chain.
  return WaitFor([] { return CoreLogHas("SignInWidget: initialization of signin widget"); }, 60) &&
         WaitFor(
             [] {
               return Run("xdotool search --onlyvisible --name '^Velnor$' windowactivate --sync");
             },
             30) &&
         type("demo@velnor.example") && Run("xdotool key Tab") && type("demo-password") &&
         Run("xdotool key Return") &&
         WaitFor(
             [] {
               return CoreLogHas(
                   "StatusProfileWidget: user data receive, email is demo@velnor.example "
                   "username is Demo");
             },
             60);
}

bool WaitForFile(const std::string& path) {
  // 3000 waits of 10 ms make the 30 s. Only the file's existence is checked, not its contents.
  for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(path);
}

void Stop(pid_t pid) {
  // kill would take 0 as the caller's process group and -1 as every process it may signal, so the
  // pid of a failed start must stop here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::optional<ServerStandin> StartServerStandin(const std::string& folder,
                                                const std::string& script) {
  std::ofstream(folder + "/script.json") << script;
  ServerStandin server;
  server.pid = Spawn({BinFolder() + "/velnor-server-standin", "--cert", folder + "/cert.pem",
                      "--key", folder + "/key.pem", "--script", folder + "/script.json",
                      "--port-file", folder + "/port"});
  if (!WaitForFile(folder + "/port")) {
    Stop(server.pid);
    return std::nullopt;
  }
  std::string port;
  std::ifstream(folder + "/port") >> port;
  server.base = "https://127.0.0.1:" + port;
  return server;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    std::fprintf(stderr, "benchsupport: no values, so no figure (nan)\n");
    return std::nan("");
  }
  std::sort(values.begin(), values.end());
  // Adding 0.5 before the cut to an integer rounds to the nearest index: ten values at 0.95 give
  // 8.55 + 0.5 = 9.05, index 9, the largest.
  const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1) + 0.5;
  return values[std::min(values.size() - 1, static_cast<size_t>(at))];
}

// An even count gives the upper of the two middle values, not their mean: 10, 20, 30, 40 gives 30.
double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// The folder is not passed to the program, which inherits VELNOR_RUNTIME_DIR; it must therefore be
// the folder MakeFolder made last, or the wait looks in the wrong place.
pid_t StartCoreStandin(const std::string& folder, const std::vector<std::string>& extra) {
  std::vector<std::string> args{BinFolder() + "/velnor-core", "--no-gui"};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t core = Spawn(args);
  if (!WaitForFile(folder + "/run/Velnor_CoreStandin_Control_CP")) {
    std::fprintf(stderr, "the core stand-in did not start\n");
    Stop(core);
    return -1;
  }
  return core;
}

// The flag outlives the notification, so a Set that comes before Wait is not lost; two Sets before
// one Wait count as one.
void Done::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  changed_.notify_one();
}

void Done::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  // Cleared under the lock, so the same object can serve the next request.
  done_ = false;
}

}  // namespace benchsupport
