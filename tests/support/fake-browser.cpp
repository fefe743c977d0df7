/*
 * Puts a shell script named xdg-open in front on PATH; each run appends its first argument to a
 * text file under the test root. Reading back opens that file afresh, so waiting is just counting
 * its lines again.
 */
#include "support/fake-browser.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/process-events.h"
#include "support/test-env.h"

namespace testsupport {

FakeBrowser::FakeBrowser() {
  const std::string folder = Dirs().root + "/fake-bin";
  std::filesystem::create_directories(folder);
  record_ = Dirs().root + "/browser.txt";
  const std::string script = folder + "/xdg-open";
  WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_ + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string current = path ? path : "";
  // Once on PATH is enough when a test makes several.
  if (current.rfind(folder + ":", 0) != 0) setenv("PATH", (folder + ":" + current).c_str(), 1);
}

std::vector<std::string> FakeBrowser::Opened() const {
  std::vector<std::string> lines;
  // While nothing has created the file, the stream fails to open and the list stays empty.
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool FakeBrowser::WaitForCount(size_t count) const {
  return ProcessEventsUntil([&] { return Opened().size() >= count; });
}

}  // namespace testsupport
