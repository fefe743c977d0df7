/*
 * Runs xev on a private display and answers from the file its output goes to. Start comes first:
 * it sets the path, waits for the window to be mapped and picks out its id. Output, Count and
 * WaitFor then read the whole file anew on each call.
 */
#include "support/xev.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test-env.h"
#include "support/wait-for.h"

namespace testsupport {

Xev::~Xev() {
  process_.Kill(SIGTERM);
  process_.Wait(std::chrono::seconds(5));
}

bool Xev::Start(const PrivateDisplay& display, int x, int y, int width, int height) {
  // The object's address keeps the files of Xev objects living at the same time apart.
  path_ = Dirs().root + "/xev-" + std::to_string(reinterpret_cast<uintptr_t>(this));
  testsupport::SpawnOptions options = display.ChildOptions();
  options.stdoutPath = path_;
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                               std::to_string(x) + "+" + std::to_string(y);
  // Line-buffered so that each event is in the file as soon as xev has it.
  if (!process_.Start("/usr/bin/stdbuf",
                      {"-oL", "xev", "-geometry", geometry, "-event", "keyboard", "-event",
                       "button", "-event", "structure"},
                      options)) {
    return false;
  }
  // xev prints its window ids before the first event, so after this wait the line searched for
  // below is in the file.
  if (!WaitFor("MapNotify")) return false;
  std::istringstream lines(Output());
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("Outer window is ");
    if (at != std::string::npos) {
      // The prefix has 16 characters; "Outer window is 0x200001, inner..." leaves "0x200001" once
      // cut at the comma.
      window_ = line.substr(at + 16);
      window_ = window_.substr(0, window_.find(','));
      break;
    }
  }
  return !window_.empty();
}

std::string Xev::Output() const {
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Xev::Count(const std::string& text) const {
  const std::string output = Output();
  int count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    ++count;
  }
  return count;
}

bool Xev::WaitFor(const std::string& text, int count, std::chrono::milliseconds deadline) const {
  // Counts from the start of the output, so earlier events count too; to await a new one, ask for
  // Count plus one.
  return testsupport::WaitFor([&] { return Count(text) >= count; }, deadline,
                              std::chrono::milliseconds(10));
}

}  // namespace testsupport
