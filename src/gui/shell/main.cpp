#include <QString>

#include <iostream>
#include <string>
#include <vector>

#include "common/foundation/local-log-file.h"
#include "common/foundation/log-forwarder.h"
#include "gui/shell/app-launcher-linux.h"

namespace {

// The prefix of velnor-gui's own log files, kept when there is no core to take the records.
constexpr const char kLocalLogPrefix[] = "VelnorGui";

// One line on standard error: a failed start must not look like a quiet success.
void TellFailure(const AppLauncher& launcher) {
  if (launcher.FailureTold()) return;
  const std::string log = LogForwarder::Instance()->LocalLogPath();
  // A log that lost its lines (a full disk) is not pointed at: what happened to it is said.
  const std::string problem = LogForwarder::Instance()->LocalLogProblem();
  std::string line = "velnor-gui: ";
  if (!launcher.FailureText().empty()) {
    line += launcher.FailureText();
    if (!problem.empty()) {
      line += " (" + problem + ")";
    } else if (!log.empty()) {
      line += " (log: " + log + ")";
    }
  } else {
    line += "could not start; ";
    if (!problem.empty()) {
      line += problem;
    } else {
      line += log.empty() ? std::string("velnor-core's log says why") : "the log says why: " + log;
    }
  }
  std::cerr << line << std::endl;
}

}  // namespace

// velnor-gui in both of its roles: the launcher picks the mode from the words of the command
// line, and in the interface role runs the event loop until the application quits.
int main(int argc, char** argv) {
  // The records go to the core's log; while there is no core to take them (a plain start
  // comes before it, a failed start may never reach it) they stay in a file of our own.
  LogForwarder::Instance()->KeepLocalLogFile(UserLogsFolder(), kLocalLogPrefix);
  SetLogSink(&ForwardLogStatement);

  // The words are the arguments after the program's name, read as UTF-8; an empty command line
  // is one empty word.
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(QString::fromUtf8(argv[i]).toStdString());
  if (words.empty()) words.emplace_back();

  AppLauncherLinux launcher;
  bool runInterface = false;
  if (!launcher.Launch(words, &runInterface)) {
    TellFailure(launcher);
    return 1;
  }
  if (runInterface) launcher.Exec();
  launcher.Stop();
  return 0;
}
