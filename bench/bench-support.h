#pragma once

// What the benchmarks that run the stand-ins share: starting programs, waiting for the files
// they make, a private folder with a trusted self-signed certificate, and medians.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace benchsupport {

// build/bin, beside the benchmark's own folder.
std::string BinFolder();
// A fresh folder /tmp/<name>-XXXXXX with "run" inside it as VELNOR_RUNTIME_DIR, removed at exit
// (kept with VELNOR_KEEP_BENCH_DIRS set).
std::string MakeFolder(const std::string& name);
// A self-signed certificate for 127.0.0.1 in `folder` ("cert.pem", "key.pem"), trusted through
// VELNOR_EXTRA_CA_CERTS. False when openssl fails.
bool TrustSelfSignedCertificate(const std::string& folder);

// HOME, the XDG folders and the system data folder of velnor's programs inside `folder`, and
// no session bus: the programs started from here meet nothing of the machine's.
void PrivateHome(const std::string& folder);
// Xvfb (1920 x 1080) on a free display, given back through -displayfd; its number, or -1.
int StartXvfb(pid_t* pid);

// Xvfb with openbox on it, DISPLAY naming it, for the benchmarks that show windows.
struct Desktop {
  pid_t xvfb = -1;
  pid_t wm = -1;
  int display = -1;
};
// Waits for openbox to have started (a file in `folder`); nothing when Xvfb did not start.
std::optional<Desktop> StartDesktop(const std::string& folder);
void StopDesktop(const Desktop& desktop);  // openbox, then Xvfb

pid_t Spawn(const std::vector<std::string>& args);
// A shell command with its output and complaints dropped; true when it exited 0.
bool Run(const std::string& command);
// The first line a shell command prints, without its trailing spaces.
std::string FirstLine(const std::string& command);
// Asks every 200 ms, up to `seconds`.
bool WaitFor(const std::function<bool()>& condition, int seconds);
// The core stand-in's log (the interface's lines too) holds `text` as a line's message.
bool CoreLogHas(const std::string& text);
// The server stand-in's demo script, as the tools folder has it.
std::string DemoServerScript();
// velnor-gui, once ready, signed in to the demo account through its sign-in form (typed with
// xdotool through a file in `folder`); true once the core stand-in's log shows the account.
bool SignInThroughForm(const std::string& folder);
// Up to 30 s.
bool WaitForFile(const std::string& path);
void Stop(pid_t pid);  // SIGTERM and wait

// The server stand-in over HTTPS on loopback with `folder`'s certificate and the script text;
// its origin ("https://127.0.0.1:<port>"), or nothing when it did not start.
struct ServerStandin {
  pid_t pid = -1;
  std::string base;
};
std::optional<ServerStandin> StartServerStandin(const std::string& folder,
                                                const std::string& script);

// The core stand-in ("velnor-core --no-gui" and `extra`) for the benchmark's folder, waited for
// until its control pipe exists; its pid, or -1 (said on standard error) when it did not start.
pid_t StartCoreStandin(const std::string& folder, const std::vector<std::string>& extra = {});

// The nearest-rank value at `p` (0..1); with no values a line on standard error and NaN.
double Percentile(std::vector<double> values, double p);

// `a` and `b` in turn: `warmUp` times each unmeasured, then `rounds` times each, timed in
// microseconds.
struct Alternated {
  std::vector<double> a, b;
};
Alternated TimeAlternately(const std::function<void()>& a, const std::function<void()>& b,
                           int warmUp, int rounds);

// The middle value; with no values a line on standard error and NaN, which every figure built
// on it then shows.
double Median(std::vector<double> values);

// One finished request, waited for by the benchmark's thread.
class Done {
 public:
  void Set();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

}  // namespace benchsupport
