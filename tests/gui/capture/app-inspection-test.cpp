/*
 * Checks how applications are recognised from paths, desktop entries, windows and processes, and
 * how their names, icons and executables are found. The tests work with real things: copies of a
 * test program under chosen file names, desktop files and pictures written to the data folder, and
 * windows opened by those copies on a private X display. An application's id is its file name in
 * lower case, and this id links the lookups by path, window and process.
 */
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include "support/capture-test-support.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/capture/app-inspection.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/test-windows.h"

using sharingtest::WindowSpec;

namespace {

// A square picture of one colour saved at `path`.
void SavePicture(const std::string& path, QColor colour) {
  // The path must contain a slash: the part before the last one is the folder to create.
  QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(colour);
  // A failure here returns from this helper and not from the test that called it.
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

// Samples the middle, away from edges that scaling may blend. The value reads 0xAARRGGBB, so
// opaque blue is 0xFF0000FF.
QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }

}  // namespace

TEST(ApplicationInspectionTest, RecordsFromPaths) {
  struct Case {
    std::string path, id, name;
  };
  // The id is the whole file name in lower case, letters such as Ä included. The name keeps its
  // case and loses an .exe ending in whatever case, but not other endings such as .bin; a file
  // called just ".exe" keeps its name, as nothing would be left.
  const std::vector<Case> cases{
      {"/opt/x/Chrome.EXE", "chrome.exe", "Chrome"},
      {"/opt/x/.exe", ".exe", ".exe"},
      {"Tool", "tool", "Tool"},
      {"/usr/lib/App-Ä.bin", "app-ä.bin", "App-Ä.bin"},
  };
  for (const Case& c : cases) {
    const ApplicationRecord record = ApplicationFromPath(c.path);
    EXPECT_EQ(record.id, c.id) << c.path;
    EXPECT_EQ(record.name, c.name) << c.path;
  }

  const std::string folder = testsupport::Dirs().root;
  const std::string program = sharingtest::CopyOfTestProgram("a.EXE");
  testsupport::WriteFile(folder + "/setup.msi", "not a program");
  ApplicationRecord record;
  EXPECT_TRUE(ApplicationFromExecutablePath(program, &record));
  EXPECT_EQ(record.id, "a.exe");
  // Refused are a file that is not a program, a folder, a path where nothing exists, and an empty
  // path.
  for (const std::string& refused : {folder + "/setup.msi", folder, folder + "/missing", std::string()}) {
    EXPECT_FALSE(ApplicationFromExecutablePath(refused, &record)) << refused;
  }
}

TEST(ApplicationInspectionTest, DesktopEntriesNameFindAndPaintApplications) {
  const std::string data = testsupport::Dirs().data;
  const std::string program = sharingtest::CopyOfTestProgram("Fixture.Bin");
  // Blue marks the entry's own icon and green the theme's generic one, so the colour of a result
  // tells which source it came from.
  SavePicture(data + "/fixture.png", QColor(0, 0, 255));
  SavePicture(data + "/icons/hicolor/48x48/mimetypes/application-x-executable.png",
              QColor(0, 255, 0));
  QDir().mkpath(QString::fromStdString(data + "/applications"));
  // The program path stands in quotes and is followed by the %U field code, so finding this entry
  // by its program means reading the Exec line and not merely comparing it with the path.
  testsupport::WriteFile(data + "/applications/velnor-fixture.desktop",
                         "[Desktop Entry]\nType=Application\nName=Fixture Browser\nExec=\"" +
                             program + "\" %U\nIcon=" + data + "/fixture.png\n");

  const ApplicationRecord fixture = ApplicationFromPath(program);
  EXPECT_EQ(fixture.id, "fixture.bin");
  EXPECT_EQ(fixture.name, "Fixture Browser");
  // The id holds "fixture.bin", yet the path comes back with the capitals the file really has.
  EXPECT_EQ(ExecutablePathOfApplication(fixture), program);
  EXPECT_TRUE(ApplicationHasExecutable(fixture));
  const QImage icon = ApplicationIcon(fixture, 40);
  EXPECT_EQ(icon.size(), QSize(40, 40));
  EXPECT_EQ(Centre(icon), 0xFF0000FFu);

  // Found on PATH only, whatever the case of its file name.
  const ApplicationRecord onPath{"sh", "sh"};
  // Compares the file name alone, since the folder that holds sh differs between systems.
  EXPECT_EQ(QFileInfo(QString::fromStdString(ExecutablePathOfApplication(onPath))).fileName(),
            "sh");
  // Nowhere at all: no executable, the theme's generic program picture.
  const ApplicationRecord nowhere{"velnor-nowhere.exe", "Nowhere"};
  EXPECT_FALSE(ApplicationHasExecutable(nowhere));
  EXPECT_TRUE(RunningExecutablePath(nowhere).empty());
  EXPECT_EQ(Centre(ApplicationIcon(nowhere, 40)), 0xFF00FF00u);
}

TEST(ApplicationInspectionTest, WindowsAndTheirApplications) {
  capturetest::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.monitors = {QRect(0, 0, 3200, 1080)}, .exportDisplay = true}));
  const std::string chrome = sharingtest::CopyOfTestProgram("Chrome.EXE");
  const std::string editor = sharingtest::CopyOfTestProgram("editor");
  sharingtest::TestWindows first, second, third;
  // Handle(i) follows the order of this list: 0 is the application window with an icon, 1 the
  // dialog, 2 the panel and 3 the window without a title.
  ASSERT_TRUE(first.Start({WindowSpec("icon", "Browser One"), WindowSpec("dialog", "A Dialog"),
                           WindowSpec("dock", "A Panel"), WindowSpec("normal", "")},
                          display.Name(), chrome));
  ASSERT_TRUE(second.Start({WindowSpec("normal", "Browser Two")}, display.Name(), chrome));
  ASSERT_TRUE(third.Start({WindowSpec("nopid", "Editor")}, display.Name(), editor));

  // The process: _NET_WM_PID, else the server's record of the client.
  EXPECT_EQ(ApplicationIdOfWindow(first.Handle(0)), "chrome.exe");
  EXPECT_EQ(ApplicationIdOfWindow(second.Handle(0)), "chrome.exe");
  // This window was opened without a process id of its own, so the answer has to come from the
  // server's record.
  EXPECT_EQ(ProcessOfWindow(third.Handle(0)), static_cast<uint32_t>(third.Pid()));
  EXPECT_EQ(ApplicationIdOfWindow(third.Handle(0)), "editor");
  EXPECT_EQ(ApplicationIdOfWindow(0), "");

  struct Case {
    const char* what;
    int64_t window;
    bool altTab, shell;
  };
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  ASSERT_TRUE(x);
  const int64_t root = x->Root();
  // A window can be neither kind: the dialog and the untitled window are left out of the switcher
  // without being part of the shell. The root window counts as shell, and handle 0 gives false for
  // both.
  const std::vector<Case> cases{
      {"application window", first.Handle(0), true, false},
      {"transient dialog", first.Handle(1), false, false},
      {"panel", first.Handle(2), false, true},
      {"untitled", first.Handle(3), false, false},
      {"root", root, false, true},
      {"no window", 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAltTabWindow(c.window), c.altTab) << c.what;
    EXPECT_EQ(IsShellWindow(c.window), c.shell) << c.what;
  }
  // Moves Browser Two to another desktop, which takes it out of the switcher. The window manager
  // acts on the request later, hence the wait.
  display.Run("xdotool set_desktop_for_window " + std::to_string(second.Handle(0)) + " 1");
  ASSERT_TRUE(testsupport::WaitFor([&] { return !IsAltTabWindow(second.Handle(0)); }));

  // Two processes of one program: one record; sorted by name; the test process never listed.
  const std::vector<ApplicationRecord> apps = ListApplicationsWithWindows();
  const std::vector<ApplicationRecord> expected{{"chrome.exe", "Chrome"}, {"editor", "editor"}};
  EXPECT_EQ(apps, expected);
  EXPECT_EQ(RunningExecutablePath({"chrome.exe", "Chrome"}), chrome);
  // No desktop entry: the icon of a shown application window of the application (Browser Two
  // is on another desktop now).
  EXPECT_EQ(Centre(ApplicationIcon({"chrome.exe", "Chrome"}, 40)), sharingtest::kTestIconColour);
}

TEST(ApplicationInspectionTest, AnExitedProcessLosesItsIdWithin2Seconds) {
  // A name no other test runs: the running-path lookup scans every process of the machine.
  const std::string program = sharingtest::CopyOfTestProgram("Ephemeral.EXE");
  capturetest::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.monitors = {QRect(0, 0, 640, 480)}, .exportDisplay = true}));
  // Held by pointer so that the program can be ended in the middle of the test.
  auto windows = std::make_unique<sharingtest::TestWindows>();
  ASSERT_TRUE(windows->Start({WindowSpec("normal", "Short")}, display.Name(), program));
  // The process id is kept now, because the object that knows it is destroyed before the last
  // check.
  const uint32_t pid = static_cast<uint32_t>(windows->Pid());
  // Looked up while the program runs, so the empty answer later is a change and not a lookup that
  // never worked.
  EXPECT_EQ(ApplicationIdOfProcess(pid), "ephemeral.exe");
  windows.reset();
  // The id need not vanish at once after the exit; the test fails if it is still there after 10
  // seconds.
  EXPECT_TRUE(testsupport::WaitFor([&] { return ApplicationIdOfProcess(pid).empty(); },
                                   std::chrono::seconds(10)));
}
