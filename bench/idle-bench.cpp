// velnor-gui's start-up and idle beside a bare Qt tray program (bare-tray), in one run on a
// private Xvfb with openbox: "--init" to ready in interleaved rounds, then the CPU and wake-ups
// of the connection window's loading page (no server answers) 30 s after ready, on screen,
// covered by another window and minimised; then the signed-in main window (the server stand-in's
// demo account, signed in through the form as a user does) on screen and minimised. Wake-ups are
// the voluntary context switches of all threads; CPU is their scheduled run time.
//   build/bench/idle-bench [rounds, default 5] [--start-up-only | --pages] [--against OTHER-VELNOR-GUI]
// --against adds a second velnor-gui (another build of it) to the interleaved start-up rounds, so
// that two builds are compared in the same run; --start-up-only stops after the start-up rounds.
// --pages measures only the loading and sign-in pages on screen (with --against: both builds), and
// the sign-in page's RSS, with whether Mesa is mapped, beside bare-tray's window.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench-support.h"
#include "common/foundation/named-event.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSettleSeconds = 30;
constexpr int kSampleSeconds = 10;

struct Usage {
  double cpuSeconds = 0;
  long wakeups = 0;
  std::map<std::string, long> wakeupsByThread;  // by thread name
};

// Summed over the process's threads: run time (ns) from schedstat, voluntary switches from status.
Usage ReadUsage(pid_t pid) {
  Usage usage;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return usage;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    double runNs = 0;
    if (std::ifstream(task + "/schedstat") >> runNs) usage.cpuSeconds += runNs / 1e9;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      // Both kinds: a thread preempted on its way back to sleep was woken all the same.
      const bool voluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
      if (!voluntary && line.rfind("nonvoluntary_ctxt_switches:", 0) != 0) continue;
      const long switches = std::stol(line.substr(voluntary ? 24 : 27));
      usage.wakeups += switches;
      usage.wakeupsByThread[name] += switches;
    }
  }
  closedir(dir);
  return usage;
}

// At ready: the process's CPU time so far (all threads) and its minor page faults, from
// /proc/<pid>/stat (fields 10, 14 and 15).
struct AtReady {
  double cpuSeconds = 0;
  double minorFaults = 0;
};

AtReady ReadAtReady(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)),
                             std::istream_iterator<std::string>());
  // f[0] is field 3 (state).
  if (f.size() < 13) return {};
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {(std::stod(f[11]) + std::stod(f[12])) / tick, std::stod(f[7])};
}

// utime + stime of the whole process, threads that have ended included.
double ProcessCpuSeconds(pid_t pid) { return ReadAtReady(pid).cpuSeconds; }

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct Idle {
  double cpuPercent = 0;
  double wakeupsPerSecond = 0;
  std::string busiest;  // the threads that wake most, for the reading of a miss
};

std::string Busiest(const Usage& before, const Usage& after, double seconds) {
  std::vector<std::pair<double, std::string>> rates;
  for (const auto& [name, switches] : after.wakeupsByThread) {
    auto earlier = before.wakeupsByThread.find(name);
    const long from = earlier == before.wakeupsByThread.end() ? 0 : earlier->second;
    rates.emplace_back((switches - from) / seconds, name);
  }
  std::sort(rates.rbegin(), rates.rend());
  std::string text;
  for (std::size_t i = 0; i < rates.size() && i < 4 && rates[i].first >= 1; ++i) {
    char part[64];
    std::snprintf(part, sizeof(part), "%s%s %.0f/s", i ? ", " : "", rates[i].second.c_str(),
                  rates[i].first);
    text += part;
  }
  return text;
}

Idle SampleIdle(pid_t pid) {
  const Usage before = ReadUsage(pid);
  const double cpuBefore = ProcessCpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kSampleSeconds));
  const Usage after = ReadUsage(pid);
  const double cpuAfter = ProcessCpuSeconds(pid);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {100 * (cpuAfter - cpuBefore) / seconds,
          (after.wakeups - before.wakeups) / seconds, Busiest(before, after, seconds)};
}

bool WaitReadyEvent() {
  NamedEvent ready;
  return ready.Create(kGuiReadyEvent, false) && ready.Wait(60000);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void PrintIdle(const char* label, const Idle& idle, const char* goal) {
  std::printf("  %-32s %6.2f %% of a core  %7.1f wake-ups/s   %s\n", label, idle.cpuPercent,
              idle.wakeupsPerSecond, goal);
  if (!idle.busiest.empty()) std::printf("      most wake-ups: %s\n", idle.busiest.c_str());
}

const char* Verdict(bool met) { return met ? "met" : "not met"; }

bool Minimise(pid_t pid) {
  const std::string window =
      benchsupport::FirstLine("xdotool search --onlyvisible --pid " + std::to_string(pid));
  return !window.empty() && benchsupport::Run("xdotool windowminimize " + window);
}

struct SignedIn {
  bool reached = false;
  Idle shown, hidden;
  bool minimised = false;
};

// velnor-gui signed in to the server stand-in's demo account, through the sign-in form.
SignedIn MeasureSignedIn(const std::string& folder) {
  SignedIn result;
  const std::string tools = VELNOR_TOOLS_DIR;
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return result;
  const std::string script = benchsupport::DemoServerScript();
  const std::optional<benchsupport::ServerStandin> server =
      benchsupport::StartServerStandin(folder, script);
  if (!server) return result;
  const std::string bin = benchsupport::BinFolder();
  const pid_t core = benchsupport::Spawn(
      {bin + "/velnor-core", "--no-gui", "--script", tools + "/core-standin/demo-script.jsonl",
       "--config-set", "server/url=\"" + server->base + "/eventbus\""});
  benchsupport::WaitForFile(PipePath(kServicePipe));
  const pid_t gui = benchsupport::Spawn({bin + "/velnor-gui", "--init"});
  result.reached = WaitReadyEvent() && benchsupport::SignInThroughForm(folder);
  if (result.reached) {
    benchsupport::Run("xdotool mousemove 1900 1060");  // the pointer off the window: no hover
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    result.shown = SampleIdle(gui);
    result.minimised = Minimise(gui);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    result.hidden = SampleIdle(gui);
  }
  benchsupport::Stop(gui);
  benchsupport::Stop(core);
  benchsupport::Stop(server->pid);
  return result;
}

// The connection window's two pages a newcomer sits on, for each build given, in interleaved
// rounds: the loading page (no server answers) and the sign-in page (the server stand-in
// answers). Each sample follows kPagesSettleSeconds on the page with the pointer off the window.
constexpr int kPagesSettleSeconds = 8;

struct PageFigures {
  std::vector<double> cpu, wakeups, rssKiB;
  std::string busiest;
  std::string rssParts;  // the last sample's RSS by mapping
  int withDriver = 0;  // samples with an OpenGL driver mapped
};

// True when the process has an OpenGL driver (Mesa's) mapped.
bool GlDriverMapped(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* name : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libgallium", "libLLVM"}) {
      if (line.find(name) != std::string::npos) return true;
    }
  }
  return false;
}

// The process's RSS by what is mapped (from /proc/<pid>/smaps): its anonymous memory (heap,
// thread stacks, the X server's shared images), then the files with the most resident pages.
std::string RssParts(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> kib;
  std::string mapping;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      if (path.empty() || path[0] == '[') {
        mapping = "anonymous";
      } else if (path.find("SYSV") != std::string::npos || path.find("/dev/shm/") == 0 ||
                 path.find("/memfd:") == 0) {
        mapping = "shared memory";
      } else if (path.find("/fonts/") != std::string::npos) {
        mapping = "font files";
      } else {
        mapping = path.substr(path.rfind('/') + 1);
        mapping = mapping.substr(0, mapping.find(".so"));
      }
      continue;
    }
    long value = 0;
    if (std::sscanf(line.c_str(), "Rss: %ld kB", &value) == 1) kib[mapping] += value;
  }
  std::vector<std::pair<long, std::string>> parts;
  for (const auto& [name, size] : kib) parts.emplace_back(size, name);
  std::sort(parts.rbegin(), parts.rend());
  std::string text;
  for (size_t i = 0; i < parts.size() && i < 8; ++i) {
    char part[96];
    std::snprintf(part, sizeof(part), "%s%s %.1f", i ? ", " : "", parts[i].second.c_str(),
                  parts[i].first / 1024.0);
    text += part;
  }
  return text + " (MiB)";
}

void AddSample(PageFigures* figures, const Idle& idle) {
  figures->cpu.push_back(idle.cpuPercent);
  figures->wakeups.push_back(idle.wakeupsPerSecond);
  figures->busiest = idle.busiest;
}

int MeasurePages(const std::string& folder, const std::vector<std::string>& builds, int rounds) {
  const std::string bin = benchsupport::BinFolder();
  const std::string tools = VELNOR_TOOLS_DIR;
  std::vector<PageFigures> loading(builds.size()), signIn(builds.size());
  std::vector<double> bareRss;
  std::string bareParts;
  const auto order = [&](int round) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < builds.size(); ++i) indices.push_back(i);
    if (round % 2) std::reverse(indices.begin(), indices.end());
    return indices;
  };
  const auto loadNow = [] {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
  };
  const std::string loadBefore = loadNow();

  // Port 9 on loopback refuses: no server ever answers.
  pid_t core = benchsupport::Spawn({bin + "/velnor-core", "--no-gui", "--config-set",
                                    "server/url=\"https://127.0.0.1:9\""});
  benchsupport::WaitForFile(PipePath(kServicePipe));
  benchsupport::Run("xdotool mousemove 1900 1060");
  for (int round = 0; round < rounds; ++round) {
    for (const std::size_t i : order(round)) {
      const pid_t gui = benchsupport::Spawn({builds[i], "--init"});
      if (!WaitReadyEvent()) std::fprintf(stderr, "%s never ready\n", builds[i].c_str());
      std::this_thread::sleep_for(std::chrono::seconds(kPagesSettleSeconds));
      AddSample(&loading[i], SampleIdle(gui));
      benchsupport::Stop(gui);
    }
  }
  benchsupport::Stop(core);

  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;
  const std::string script = benchsupport::DemoServerScript();
  const std::optional<benchsupport::ServerStandin> server =
      benchsupport::StartServerStandin(folder, script);
  if (!server) return 1;
  core = benchsupport::Spawn(
      {bin + "/velnor-core", "--no-gui", "--script", tools + "/core-standin/demo-script.jsonl",
       "--config-set", "server/url=\"" + server->base + "/eventbus\""});
  benchsupport::WaitForFile(PipePath(kServicePipe));
  const std::string log = std::string(std::getenv("VELNOR_RUNTIME_DIR")) + "/velnor-core.log";
  for (int round = 0; round < rounds; ++round) {
    for (const std::size_t i : order(round)) {
      std::ofstream(log, std::ios::trunc).flush();  // each start finds its own sign-in line
      const pid_t gui = benchsupport::Spawn({builds[i], "--init"});
      const bool reached =
          WaitReadyEvent() &&
          benchsupport::WaitFor(
              [] {
                return benchsupport::CoreLogHas("SignInWidget: initialization of signin widget");
              },
              60);
      if (!reached) std::fprintf(stderr, "%s: no sign-in page\n", builds[i].c_str());
      std::this_thread::sleep_for(std::chrono::seconds(kPagesSettleSeconds));
      if (reached) {
        signIn[i].rssKiB.push_back(static_cast<double>(RssKiB(gui)));
        if (GlDriverMapped(gui)) ++signIn[i].withDriver;
        signIn[i].rssParts = RssParts(gui);
        AddSample(&signIn[i], SampleIdle(gui));
      }
      benchsupport::Stop(gui);
    }
    // The floor: bare-tray's one window, as long on screen.
    const std::string readyFile = folder + "/bare-ready";
    std::filesystem::remove(readyFile);
    const pid_t floor = benchsupport::Spawn({bin + "/../bench/bare-tray", readyFile});
    if (benchsupport::WaitForFile(readyFile)) {
      std::this_thread::sleep_for(std::chrono::seconds(kPagesSettleSeconds));
      bareRss.push_back(static_cast<double>(RssKiB(floor)));
      bareParts = RssParts(floor);
    }
    benchsupport::Stop(floor);
  }
  benchsupport::Stop(core);
  benchsupport::Stop(server->pid);

  std::printf("Connection window pages, %d interleaved rounds, %d s on the page, %d s samples, "
              "load %s before, %s after\n",
              rounds, kPagesSettleSeconds, kSampleSeconds, loadBefore.c_str(), loadNow().c_str());
  std::printf("(whole process: utime + stime; wake-ups: voluntary + nonvoluntary switches of "
              "all threads; medians)   goal <= 2 %% and <= 120 wake-ups/s\n");
  for (std::size_t i = 0; i < builds.size(); ++i) {
    for (const auto& [name, figures] :
         {std::pair<const char*, const PageFigures*>{"loading page", &loading[i]},
          {"sign-in page", &signIn[i]}}) {
      if (figures->cpu.empty()) {
        std::printf("  %-20s %s: no sample\n", name, builds[i].c_str());
        continue;
      }
      const double cpu = benchsupport::Median(figures->cpu);
      const double wakeups = benchsupport::Median(figures->wakeups);
      std::printf("  %-13s %6.2f %% of a core  %7.1f wake-ups/s  %-7s %s\n", name, cpu, wakeups,
                  Verdict(cpu <= 2 && wakeups <= 120), builds[i].c_str());
      if (!figures->busiest.empty()) std::printf("      most wake-ups: %s\n", figures->busiest.c_str());
    }
    if (!signIn[i].rssKiB.empty() && !bareRss.empty()) {
      const double rss = benchsupport::Median(signIn[i].rssKiB);
      const double ratio = rss / benchsupport::Median(bareRss);
      std::printf("  sign-in page RSS %.0f KiB, %.2fx bare-tray's window (%.0f KiB)  goal <= 2.5x  "
                  "%s; GL driver mapped in %d of %zu samples\n",
                  rss, ratio, benchsupport::Median(bareRss), Verdict(ratio <= 2.5),
                  signIn[i].withDriver, signIn[i].rssKiB.size());
      std::printf("      by mapping: %s\n", signIn[i].rssParts.c_str());
      std::printf("      bare-tray's: %s\n", bareParts.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool startUpOnly = false;
  bool pagesOnly = false;
  std::string against;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--start-up-only") {
      startUpOnly = true;
    } else if (word == "--pages") {
      pagesOnly = true;
    } else if (word == "--against" && i + 1 < argc) {
      against = argv[++i];
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  const std::string folder = benchsupport::MakeFolder("idle-bench");
  benchsupport::PrivateHome(folder);

  const std::optional<benchsupport::Desktop> desktop = benchsupport::StartDesktop(folder);
  if (!desktop) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const int display = desktop->display;

  const std::string bin = benchsupport::BinFolder();
  if (pagesOnly) {
    std::vector<std::string> builds{bin + "/velnor-gui"};
    if (!against.empty()) builds.push_back(against);
    const int status = MeasurePages(folder, builds, rounds);
    benchsupport::StopDesktop(*desktop);
    std::filesystem::remove_all(folder);
    return status;
  }
  const std::string bare = bin + "/../bench/bare-tray";
  // Port 9 on loopback refuses: no server ever answers.
  const pid_t core = benchsupport::Spawn({bin + "/velnor-core", "--no-gui", "--config-set",
                                          "server/url=\"https://127.0.0.1:9\""});
  benchsupport::WaitForFile(PipePath(kServicePipe));

  std::vector<double> guiStart, bareStart, otherStart;
  std::vector<double> guiCpu, guiFaults, otherCpu, otherFaults, bareCpu, bareFaults;
  pid_t gui = -1, floor = -1;
  for (int round = 0; round < rounds; ++round) {
    const bool last = round == rounds - 1 && !startUpOnly;
    const auto runOther = [&] {
      if (against.empty()) return;
      const auto start = Clock::now();
      const pid_t other = benchsupport::Spawn({against, "--init"});
      if (!WaitReadyEvent()) std::fprintf(stderr, "%s never ready\n", against.c_str());
      otherStart.push_back(Seconds(start));
      const AtReady at = ReadAtReady(other);
      otherCpu.push_back(at.cpuSeconds);
      otherFaults.push_back(at.minorFaults);
      benchsupport::Stop(other);
    };
    // The other build goes first on even rounds, last on odd ones (unless the round's
    // velnor-gui stays for the idle figures): neither build always follows the same program.
    if (round % 2 == 0 || last) runOther();
    const std::string readyFile = folder + "/bare-ready";
    std::filesystem::remove(readyFile);
    auto start = Clock::now();
    floor = benchsupport::Spawn({bare, readyFile});
    if (!benchsupport::WaitForFile(readyFile)) std::fprintf(stderr, "bare-tray never ready\n");
    bareStart.push_back(Seconds(start));
    const AtReady bareAt = ReadAtReady(floor);
    bareCpu.push_back(bareAt.cpuSeconds);
    bareFaults.push_back(bareAt.minorFaults);
    if (!last) benchsupport::Stop(floor);

    start = Clock::now();
    gui = benchsupport::Spawn({bin + "/velnor-gui", "--init"});
    if (!WaitReadyEvent()) std::fprintf(stderr, "velnor-gui never ready\n");
    guiStart.push_back(Seconds(start));
    const AtReady guiAt = ReadAtReady(gui);
    guiCpu.push_back(guiAt.cpuSeconds);
    guiFaults.push_back(guiAt.minorFaults);
    if (!last) benchsupport::Stop(gui);
    if (round % 2 == 1 && !last) runOther();
  }
  const auto loadNow = [] {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
  };
  const auto atReady = [](const char* name, const std::vector<double>& cpu,
                          const std::vector<double>& faults) {
    std::printf("  %-40s at ready: CPU %.3f s, %.0f minor page faults (medians)\n", name,
                benchsupport::Median(cpu), benchsupport::Median(faults));
  };
  // The start-up figures, the same in both modes.
  const auto reportStartUp = [&] {
    const double guiMedian = benchsupport::Median(guiStart);
    const double bareMedian = benchsupport::Median(bareStart);
    const double ratio = guiMedian / bareMedian;
    std::printf("velnor-gui against bare-tray on Xvfb %d, %d interleaved rounds, load %s\n",
                display, rounds, loadNow().c_str());
    std::printf("Start-up (--init to ready, medians)\n");
    std::printf("  velnor-gui %.3f s   bare-tray %.3f s   ratio %.2fx   goal <= 3x  %s\n",
                guiMedian, bareMedian, ratio, Verdict(ratio <= 3));
    atReady("bare-tray", bareCpu, bareFaults);
    atReady("velnor-gui", guiCpu, guiFaults);
    if (!against.empty()) {
      atReady(against.c_str(), otherCpu, otherFaults);
      const double otherMedian = benchsupport::Median(otherStart);
      std::printf("  %s %.3f s   ratio %.2fx to bare-tray, %.2fx to velnor-gui\n",
                  against.c_str(), otherMedian, otherMedian / bareMedian, otherMedian / guiMedian);
    }
  };
  if (startUpOnly) {
    benchsupport::Stop(core);
    reportStartUp();
    benchsupport::StopDesktop(*desktop);
    std::filesystem::remove_all(folder);
    return 0;
  }

  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  const long guiRss = RssKiB(gui), bareRss = RssKiB(floor);
  const Idle bareIdle = SampleIdle(floor);
  benchsupport::Stop(floor);
  const Idle shown = SampleIdle(gui);
  const pid_t cover = benchsupport::Spawn({bare, "", "--cover"});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Idle covered = SampleIdle(gui);
  benchsupport::Stop(cover);
  const bool minimised = Minimise(gui);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Idle hidden = SampleIdle(gui);
  benchsupport::Stop(gui);
  benchsupport::Stop(core);

  const SignedIn signedIn = MeasureSignedIn(folder);

  reportStartUp();
  std::printf("  RSS at idle: velnor-gui %ld KiB   bare-tray %ld KiB   (%.1fx)\n", guiRss, bareRss,
              bareRss ? static_cast<double>(guiRss) / bareRss : 0.0);
  std::printf("Idle, %d s after ready, %d s each (goal <= 0.5 %% and <= 20 wake-ups/s)\n",
              kSettleSeconds, kSampleSeconds);
  PrintIdle("bare-tray, window shown (floor)", bareIdle, "");
  const auto verdict = [](const Idle& idle) {
    return Verdict(idle.cpuPercent <= 0.5 && idle.wakeupsPerSecond <= 20);
  };
  PrintIdle("loading page on screen", shown, verdict(shown));
  PrintIdle("loading page covered", covered, verdict(covered));
  PrintIdle(minimised ? "loading page minimised" : "loading page (minimise failed)", hidden,
            verdict(hidden));
  if (signedIn.reached) {
    PrintIdle("signed-in window on screen", signedIn.shown, verdict(signedIn.shown));
    PrintIdle(signedIn.minimised ? "signed-in window minimised" : "signed-in (minimise failed)",
              signedIn.hidden, verdict(signedIn.hidden));
  } else {
    std::printf("  signed-in window: not reached (the sign-in through the stand-ins failed)\n");
  }

  benchsupport::StopDesktop(*desktop);
  std::filesystem::remove_all(folder);
  return 0;
}
