// The desktop entry: `cmake --install` puts velnor-gui, its desktop entry and its icon into the
// XDG folders, and xdg-open hands a "velnor:" link to the installed velnor-gui, which acts on it
// as on a link from its command line (here: it starts velnor-core with the command).

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;
using testsupport::Dirs;

namespace {

int RunToEnd(const std::string& program, const std::vector<std::string>& args,
        testsupport::SpawnOptions options = {}) {
  testsupport::ChildProcess child;
  if (options.stdoutPath.empty()) options.stdoutPath = Dirs().root + "/run-output";
  if (!child.Start(program, args, options)) return -1;
  return child.Wait(120s).value_or(-1);
}

TEST(DesktopEntry, XdgOpenHandsAVelnorLinkToTheInstalledProgram) {
  const std::string prefix = Dirs().root + "/prefix";
  ASSERT_EQ(RunToEnd(VELNOR_CMAKE_COMMAND, {"--install", VELNOR_BUILD_DIR, "--prefix", prefix}), 0)
      << testsupport::ReadFile(Dirs().root + "/run-output");
  const std::string entry = prefix + "/share/applications/velnor-gui.desktop";
  const std::string text = testsupport::ReadFile(entry);
  EXPECT_NE(text.find("\nExec=" + prefix + "/bin/velnor-gui %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/velnor;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=velnor\n"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix +
                                               "/share/icons/hicolor/scalable/apps/velnor.svg"));

  // velnor-core beside the installed program records how it was started.
  const std::string recorded = Dirs().root + "/core-args";
  const std::string core = prefix + "/bin/velnor-core";
  testsupport::WriteFile(core, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recorded + "'\n");
  ASSERT_EQ(chmod(core.c_str(), 0755), 0);

  testsupport::SpawnOptions open;
  open.env["XDG_DATA_DIRS"] = prefix + "/share:/usr/share";
  // No desktop environment: xdg-open's own generic way, as on a bare X session.
  open.env["XDG_CURRENT_DESKTOP"] = "";
  open.env["DESKTOP_SESSION"] = "";
  ASSERT_EQ(RunToEnd("/usr/bin/xdg-open", {"velnor:add?email=ann@example.com"}, open), 0)
      << testsupport::ReadFile(Dirs().root + "/run-output");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return !testsupport::ReadFile(recorded).empty(); }, 30s));
  EXPECT_EQ(testsupport::ReadFile(recorded), "--no-service\n--command=\"add?email=ann@example.com\"\n");
}

}  // namespace
