// velnor-updater runs as a service without a display: it must not load the GUI or X libraries.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/child-process.h"
#include "support/test-env.h"

namespace {

// The names of the shared libraries the dynamic loader resolves for `program`.
std::vector<std::string> LinkedLibraries(const std::string& program) {
  const std::string listing = testsupport::Dirs().root + "/ldd.txt";
  testsupport::ChildProcess ldd;
  testsupport::SpawnOptions options;
  options.stdoutPath = listing;
  EXPECT_TRUE(ldd.Start("/usr/bin/ldd", {program}, options));
  const auto code = ldd.Wait(std::chrono::seconds(30));
  EXPECT_TRUE(code && *code == 0) << "ldd " << program;
  std::vector<std::string> names;
  std::istringstream lines(testsupport::ReadFile(listing));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    // "libfoo.so.1 => /path (0x...)", or a path alone for the loader itself.
    if (words >> name) names.push_back(name.substr(name.find_last_of('/') + 1));
  }
  return names;
}

TEST(UpdaterLibrariesTest, NoGuiOrXLibraryIsLoaded) {
  const std::vector<std::string> names = LinkedLibraries(testsupport::BinPath("velnor-updater"));
  // The listing must be real: the updater does load jsoncpp and the C library.
  bool jsoncpp = false;
  bool libc = false;
  for (const std::string& name : names) {
    jsoncpp = jsoncpp || name.rfind("libjsoncpp.so", 0) == 0;
    libc = libc || name.rfind("libc.so", 0) == 0;
  }
  EXPECT_TRUE(jsoncpp && libc);
  const char* forbidden[] = {"libQt6Gui", "libQt6Widgets", "libQt6Svg", "libX11",
                             "libxcb",    "libGL",         "libEGL"};
  for (const std::string& name : names) {
    for (const char* prefix : forbidden) {
      EXPECT_NE(name.rfind(prefix, 0), 0u) << "velnor-updater loads " << name;
    }
  }
}

}  // namespace
