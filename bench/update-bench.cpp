// The update page's two heavy steps on a 300 MB installer, each beside its everyday peer in the
// same run: the installer's SHA-256 check (InstallerMatchesSha256File, as the page verifies)
// against sha256sum, and its download by FileDownloader from the server stand-in over HTTPS
// against curl, with the download's memory growth (peak resident set over the start).
//   update-bench [megabytes] [rounds]   (default 300 MB, 5 rounds)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "bench-support.h"
#include "gui/menu/file-downloader.h"
#include "gui/menu/installer-check.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// kB from /proc/self/status.
long StatusKb(const char* field) {
  // The colon in the prefix keeps one field name from matching a longer one that begins with it.
  // atol skips the blanks after it and stops at the unit, so "VmRSS:   51200 kB" gives 51200. A
  // field that is not found gives -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Writing 5 sets the kernel's VmHWM back to the current resident set. Without it the peak of an
// earlier round would count in the next one. The temporary stream is flushed and closed at the end
// of the statement, so the reset is done on return.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Blocks until the child ends. A child killed by a signal counts as failed, just like a nonzero
// exit status.
bool RunQuietly(const std::vector<std::string>& args) {
  const pid_t pid = benchsupport::Spawn(args);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MakeFile(const std::string& path, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  // The fixed seed gives the same bytes on every run.
  std::mt19937_64 random(7);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (long i = 0; i < megabytes; ++i) {
    for (uint64_t& word : block) word = random();
    // 131072 words of 8 bytes make exactly 1048576 bytes, so the file's length equals the size
    // that main computes by shifting megabytes left by 20.
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  QCoreApplication application(argc, argv);
  const std::string folder = benchsupport::MakeFolder("update-bench");
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;
  const std::string installer = folder + "/installer.exe";
  MakeFile(installer, megabytes);
  const qint64 size = qint64(megabytes) << 20;

  // The check: the same file, warm in the page cache for both.
  FILE* sum = popen(("sha256sum '" + installer + "'").c_str(), "r");
  char line[256] = {};
  if (!sum || !fgets(line, sizeof line, sum)) return 1;
  pclose(sum);
  // The line goes in as sha256sum printed it, digest and path, and is what the check below reads.
  std::ofstream(installer + ".sha256") << line;
  std::vector<double> ours, theirs;
  // Round -1 is a warm-up whose times are dropped: 5 rounds run the loop six times and leave five
  // values for the median.
  for (int round = -1; round < rounds; ++round) {
    auto start = Clock::now();
    QString digest;
    if (!InstallerMatchesSha256File(installer, installer + ".sha256", &digest)) return 1;
    const double check = Seconds(start);
    start = Clock::now();
    // The peer's time includes starting the shell and sha256sum, while our check runs inside this
    // process.
    if (!RunQuietly({"/bin/sh", "-c", "sha256sum '" + installer + "' >/dev/null"})) return 1;
    if (round >= 0) {
      ours.push_back(check);
      theirs.push_back(Seconds(start));
    }
  }
  const double checkOurs = benchsupport::Median(ours), checkTheirs = benchsupport::Median(theirs);

  auto server = benchsupport::StartServerStandin(
      folder, R"({"rules":[{"method":"GET","target":"/installer","file":")" + installer + R"("}]})");
  if (!server) return 1;
  const std::string url = server->base + "/installer";
  ours.clear();
  theirs.clear();
  double growth = 0;
  for (int round = -1; round < rounds; ++round) {
    // A fresh downloader each round: the last round's body is gone before the start is taken.
    auto owned = std::make_unique<FileDownloader>();
    FileDownloader& downloader = *owned;
    const long before = StatusKb("VmRSS");
    ResetPeak();
    auto start = Clock::now();
    QEventLoop loop;
    // Only DownloadedSignal sets this; both signals end the loop, so after exec it tells success
    // from failure. The lambdas refer to locals of this round, and the connections end with the
    // loop, their context object, which is destroyed before the downloader.
    bool ok = false;
    QObject::connect(&downloader, &FileDownloader::DownloadedSignal, &loop, [&] {
      ok = true;
      loop.quit();
    });
    QObject::connect(&downloader, &FileDownloader::ErrorSignal, &loop, [&](const QString& text) {
      std::fprintf(stderr, "update-bench: download failed: %s\n", qPrintable(text));
      loop.quit();
    });
    downloader.SetUrl(QString::fromStdString(url));
    downloader.Download();
    loop.exec();
    const double download = Seconds(start);
    if (!ok || downloader.DownloadedData().size() != size) {
      std::fprintf(stderr, "update-bench: %lld of %lld bytes\n",
                   static_cast<long long>(downloader.DownloadedData().size()),
                   static_cast<long long>(size));
      benchsupport::Stop(server->pid);
      return 1;
    }
    // For a 300 MB installer, a peak 614400 kB above the start gives 614400 * 1024 / 314572800 =
    // 2.0.
    const double grown = double(StatusKb("VmHWM") - before) * 1024.0 / double(size);
    start = Clock::now();
    // With -f an HTTP error status makes curl exit nonzero, so an error page is not timed as a
    // download.
    if (!RunQuietly({"/usr/bin/curl", "-sf", "--cacert", folder + "/cert.pem", "-o", "/dev/null", url})) {
      std::fprintf(stderr, "update-bench: curl failed\n");
      benchsupport::Stop(server->pid);
      return 1;
    }
    if (round >= 0) {
      ours.push_back(download);
      theirs.push_back(Seconds(start));
      // The worst round is kept, not the median, since the goal is an upper limit.
      growth = std::max(growth, grown);
    }
  }
  benchsupport::Stop(server->pid);
  const double getOurs = benchsupport::Median(ours), getTheirs = benchsupport::Median(theirs);
  std::printf("installer of %ld MB, %d rounds (medians)\n", megabytes, rounds);
  std::printf("SHA-256 check   %.3f s   sha256sum %.3f s   ratio %.2fx   goal <= 1.25x\n",
              checkOurs, checkTheirs, checkOurs / checkTheirs);
  std::printf("download        %.3f s   curl      %.3f s   ratio %.2fx   goal <= 1.5x\n", getOurs,
              getTheirs, getOurs / getTheirs);
  std::printf("memory growth   %.2fx the installer (largest round)        goal <= 2.2x\n", growth);
  std::filesystem::remove_all(folder);
  return 0;
}
