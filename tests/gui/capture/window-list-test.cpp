/*
 * Checks how shareable windows are chosen, titled and given icons. Title shortening and the filter
 * are tested directly with tables of cases. The full listing runs in a child process on a private
 * X display: the parent opens windows there, the child lists them and writes a JSON report, and
 * the parent compares it with what wmctrl and xprop say. The last two tests cover threads: a
 * listing must finish both while the enumerator's owner thread is blocked and when that thread
 * itself asks for it.
 */
#include <algorithm>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include "gui/capture/window-list.h"
#include "sharing-test-support.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/test-windows.h"

using sharingtest::WindowSpec;

namespace {

// A null image has no pixel to read, so it is reported as 0.
QRgb CentrePixel(const QImage& image) {
  return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

// Runs one listing and turns it into JSON that the parent process can check. The three lengths are
// noted separately, because the loop below goes by the number of handles and would not reveal a
// difference.
Json::Value ListingReport(WindowEnumerator& enumerator, int64_t shared, bool prefilled) {
  std::vector<QImage> icons;
  std::vector<Json::Value> titles;
  std::vector<int64_t> handles;
  // One recognisable entry in each sequence, so the parent can tell whether the listing appends or
  // overwrites.
  if (prefilled) {
    icons.emplace_back();
    titles.push_back(Json::Value("already there"));
    handles.push_back(7);
  }
  Json::Value report(Json::objectValue);
  report["ok"] = enumerator.ListWindows(shared, icons, titles, handles);
  report["handles"] = Json::Value(Json::arrayValue);
  report["titles"] = Json::Value(Json::arrayValue);
  report["icons"] = Json::Value(Json::arrayValue);
  report["lengths"] = Json::Value(Json::arrayValue);
  report["lengths"].append(static_cast<Json::UInt64>(icons.size()));
  report["lengths"].append(static_cast<Json::UInt64>(titles.size()));
  report["lengths"].append(static_cast<Json::UInt64>(handles.size()));
  for (size_t i = 0; i < handles.size(); ++i) {
    report["handles"].append(static_cast<Json::Int64>(handles[i]));
    report["titles"].append(titles[i]);
    Json::Value icon(Json::objectValue);
    icon["width"] = icons[i].width();
    icon["height"] = icons[i].height();
    icon["centre"] = static_cast<Json::UInt>(CentrePixel(icons[i]));
    report["icons"].append(icon);
  }
  return report;
}

}  // namespace

// args: report path, the minimised window to pass as the shared one. Lists from a worker
// thread while the main thread runs its event loop, as the sharing model does.
VELNOR_CHILD(list_windows) {
  // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both are locals
  // that outlive it.
  int argc = 1;
  char name[] = "capture_tests";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  // A window of the listing process itself, which the listing has to leave out.
  QWindow own;
  own.setTitle("Own Window");
  own.resize(200, 100);
  own.show();
  const int64_t ownId = static_cast<int64_t>(own.winId());
  const std::string display = qgetenv("DISPLAY").toStdString();
  // The listing must not start before the window manager knows the own window: until then its
  // absence from the result would prove nothing.
  const auto managed = [&] {
    const std::vector<int64_t> stacking = sharingtest::XpropStacking(display);
    return std::find(stacking.begin(), stacking.end(), ownId) != stacking.end();
  };
  while (!managed()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

  // Created on the main thread, which thereby is its owner; the listings come from the worker.
  WindowEnumerator enumerator;
  Json::Value report(Json::objectValue);
  report["own"] = static_cast<Json::Int64>(ownId);
  // The main thread reads only this flag while the worker fills the report, and touches the report
  // again after join().
  std::atomic<bool> done{false};
  std::thread worker([&] {
    report["unshared"] = ListingReport(enumerator, -1, false);
    // The handle arrives as decimal text from the parent, and the same window is missing from the
    // other two calls, which pass -1.
    report["shared"] = ListingReport(enumerator, std::stoll(args.at(1)), false);
    report["prefilled"] = ListingReport(enumerator, -1, true);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  worker.join();
  // A report that could not be written becomes exit code 1, which the parent's check for 0
  // catches.
  return sharingtest::WriteReport(args.at(0), report) ? 0 : 1;
}

TEST(ShortWindowTitleTest, FollowsTheTitleRules) {
  const std::string folder = testsupport::Dirs().root;
  const std::string file = folder + "/notes.txt";
  // The file has to exist, since a path is shortened to its file name only if it names a real
  // file.
  testsupport::WriteFile(file, "x");
  // With exactly one separator the first part is taken, or the second if the first is empty; if
  // both are empty the title stays whole. Two separators leave the title untouched. The rules
  // combine: the path followed by " - Editor" is first cut to the path and then to notes.txt.
  const struct {
    std::string title;
    std::string expected;
  } cases[] = {
      {"Report.odt - LibreOffice Writer", "Report.odt"},
      {" - Only The Second", "Only The Second"},
      {" - ", " - "},
      {"one - two - three", "one - two - three"},
      {"No separator", "No separator"},
      {"Case-sensitive-dash", "Case-sensitive-dash"},
      {file, "notes.txt"},
      {file + " - Editor", "notes.txt"},
      {folder, folder},                                    // a folder is not a file
      {folder + "/missing.txt", folder + "/missing.txt"},  // nor is a missing one
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortWindowTitle(c.title), c.expected) << "title \"" << c.title << "\"";
  }
}

TEST(WindowFilterTest, RejectsWhatCannotBeShared) {
  TopLevelWindowInfo plain;
  plain.handle = 100;
  plain.title = "Editor";
  plain.visible = true;
  // The own window has handle 200 and the ordinary one 100, so the cases choose by handle whether
  // a window is ours or the shared one.
  const std::vector<int64_t> own{200};

  struct Case {
    const char* what;
    TopLevelWindowInfo window;
    int64_t shared;
    bool listed;
  };
  // Most cases start again from the ordinary window and change one property. Where w is not reset,
  // the case builds on the one before it.
  std::vector<Case> cases;
  cases.push_back({"an ordinary window", plain, -1, true});
  TopLevelWindowInfo w = plain;
  w.handle = 200;
  cases.push_back({"one of our own windows", w, -1, false});
  w = plain;
  // The process id alone is enough to reject the window, even though its handle 100 is not in the
  // own list.
  w.pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
  cases.push_back({"a window of our process not yet in the own list", w, -1, false});
  w = plain;
  w.title.clear();
  cases.push_back({"an untitled window", w, -1, false});
  w = plain;
  w.minimised = true;
  cases.push_back({"a minimised window", w, -1, false});
  // Same window as in the case above; it passes only because its handle equals the shared one.
  cases.push_back({"the minimised shared window", w, 100, true});
  // Still minimised and still shared: the exception for the shared window does not extend to one
  // that is not visible.
  w.visible = false;
  cases.push_back({"a minimised shared window, not shown", w, 100, false});
  w = plain;
  w.visible = false;
  cases.push_back({"a hidden window", w, -1, false});
  w = plain;
  w.owned = true;
  cases.push_back({"an owned window", w, -1, false});
  // The window is still owned here; the application flag outweighs that.
  w.app_window = true;
  cases.push_back({"an owned window of its own", w, -1, true});
  w = plain;
  w.shell_window = true;
  cases.push_back({"the desktop or a panel", w, -1, false});

  for (const Case& c : cases) {
    EXPECT_EQ(IsShareableWindow(c.window, own, c.shared), c.listed) << c.what;
  }
}

TEST(WindowListTest, ListsWhatTheWindowManagerShows) {
  sharingtest::PrivateDisplay display;
  ASSERT_TRUE(display.Start());

  // An application with a desktop entry naming its window class and its icon.
  const std::string data = testsupport::Dirs().data;
  QDir().mkpath(QString::fromStdString(data + "/applications"));
  // The picture is 64 pixels wide and the listing is expected to deliver 128, so the check also
  // covers scaling up.
  QImage blue(64, 64, QImage::Format_ARGB32);
  blue.fill(QColor(0, 0, 255));
  const std::string iconPath = data + "/classy.png";
  ASSERT_TRUE(blue.save(QString::fromStdString(iconPath)));
  testsupport::WriteFile(data + "/applications/velnor-classy.desktop",
                         "[Desktop Entry]\nType=Application\nName=Classy\nExec=classy\n"
                         "StartupWMClass=VelnorClassy\nIcon=" +
                             iconPath + "\n");

  sharingtest::TestWindows windows;
  // The position in this list is the index for windows.Handle() below. The last title has 600
  // characters to exceed the length that is read.
  ASSERT_TRUE(windows.Start({WindowSpec("icon", "Plain One - Editor"),      // 0
                             WindowSpec("normal", "Second"),                // 1
                             WindowSpec("normal", ""),                      // 2 untitled
                             WindowSpec("dialog", "A Dialog"),              // 3 owned dialog
                             WindowSpec("secondary", "Secondary Window"),   // 4 owned, normal
                             WindowSpec("dock", "A Panel"),                 // 5
                             WindowSpec("icon", "Minimised One"),           // 6
                             WindowSpec("classy:VelnorClassy", "Classy"),   // 7
                             WindowSpec("normal", std::string(600, 'L'))},  // 8
                            display.Name()));
  const int64_t minimised = windows.Handle(6);
  display.Run("xdotool windowminimize " + std::to_string(minimised));
  // The window manager minimises in its own time, so the lister may start only once the state is
  // visible on the window.
  ASSERT_TRUE(testsupport::WaitFor([&] {
    return display.Run("xprop -id " + std::to_string(minimised) + " _NET_WM_STATE")
               .find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  }));

  const std::string reportPath = testsupport::Dirs().root + "/listing.json";
  testsupport::ChildProcess lister;
  ASSERT_TRUE(lister.StartChild("list_windows", {reportPath, std::to_string(minimised)},
                                display.ChildOptions()));
  // The report is read after the child has ended with code 0, so it is complete.
  ASSERT_EQ(lister.Wait(std::chrono::seconds(60)), 0);
  const Json::Value report = sharingtest::ReadReport(reportPath);
  const int64_t own = report["own"].asInt64();

  // What the window manager shows, topmost first, through the list's rules.
  const std::vector<sharingtest::WmctrlWindow> shown = sharingtest::WmctrlList(display.Name());
  std::vector<int64_t> stacking = sharingtest::XpropStacking(display.Name());
  // The window manager's stacking list runs from bottom to top, whereas the listing starts with
  // the topmost window.
  std::reverse(stacking.begin(), stacking.end());
  // Our own window, the untitled one, the owned dialog and the panel. The secondary window is
  // owned too but is not excluded, as it is a normal window.
  const std::vector<int64_t> excluded{own, windows.Handle(2), windows.Handle(3), windows.Handle(5)};
  const auto expected = [&](bool withMinimised) {
    std::vector<int64_t> handles;
    for (int64_t handle : stacking) {
      if (std::find(excluded.begin(), excluded.end(), handle) != excluded.end()) continue;
      // The minimised window stays in the stacking list, so it has to be dropped here unless it
      // was passed as the shared one.
      if (handle == minimised && !withMinimised) continue;
      handles.push_back(handle);
    }
    return handles;
  };
  const auto listed = [](const Json::Value& listing) {
    std::vector<int64_t> handles;
    for (const Json::Value& h : listing["handles"]) handles.push_back(h.asInt64());
    return handles;
  };
  ASSERT_TRUE(report["unshared"]["ok"].asBool());
  EXPECT_EQ(listed(report["unshared"]), expected(false));
  EXPECT_EQ(listed(report["shared"]), expected(true));

  // Exactly the test's windows (the display is ours alone), with wmctrl's titles shortened.
  std::vector<int64_t> mine = listed(report["shared"]);
  std::sort(mine.begin(), mine.end());
  // Named by hand instead of taken from the stacking list, so a window missing from both that list
  // and the listing is still noticed. Order was checked above and is sorted away here.
  std::vector<int64_t> wanted{windows.Handle(0), windows.Handle(1), windows.Handle(4),
                              windows.Handle(6), windows.Handle(7), windows.Handle(8)};
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(mine, wanted);
  const Json::Value& shared = report["shared"];
  for (Json::ArrayIndex i = 0; i < shared["handles"].size(); ++i) {
    const int64_t handle = shared["handles"][i].asInt64();
    const auto found =
        std::find_if(shown.begin(), shown.end(), [&](const auto& w) { return w.handle == handle; });
    // Fatal, because the title is read through this iterator right after.
    ASSERT_NE(found, shown.end()) << "wmctrl does not show " << handle;
    // Titles are read up to 499 characters.
    EXPECT_EQ(shared["titles"][i]["short_title"].asString(),
              ShortWindowTitle(found->title.substr(0, 499)));
    EXPECT_EQ(shared["titles"][i].size(), 1u);
  }

  // Icons: the window's own picture, the application's (scaled to 128), else the default.
  for (Json::ArrayIndex i = 0; i < shared["handles"].size(); ++i) {
    const int64_t handle = shared["handles"][i].asInt64();
    const Json::Value& icon = shared["icons"][i];
    // Being minimised does not cost window 6 its own icon.
    if (handle == windows.Handle(0) || handle == windows.Handle(6)) {
      EXPECT_EQ(icon["width"].asInt(), 48);
      EXPECT_EQ(icon["centre"].asUInt(), sharingtest::kTestIconColour);
    } else if (handle == windows.Handle(7)) {
      EXPECT_EQ(icon["width"].asInt(), 128);
      EXPECT_EQ(icon["height"].asInt(), 128);
      // Opaque blue, the colour of the picture named by the desktop entry.
      EXPECT_EQ(icon["centre"].asUInt(), 0xFF0000FFu);
    } else {
      // The default picture is not fixed by the test; it merely must not be empty.
      EXPECT_GT(icon["width"].asInt(), 0) << "no default icon for " << handle;
    }
  }

  // Entries go after what the caller passed, the three sequences aligned.
  const Json::Value& prefilled = report["prefilled"];
  // The entry passed in keeps its place, and the listing adds as many entries as it did without
  // it.
  EXPECT_EQ(prefilled["handles"][0].asInt64(), 7);
  EXPECT_EQ(prefilled["handles"].size(), report["unshared"]["handles"].size() + 1);
  EXPECT_EQ(prefilled["lengths"][0], prefilled["lengths"][1]);
  EXPECT_EQ(prefilled["lengths"][1], prefilled["lengths"][2]);
}

TEST(WindowListTest, ListingGoesOnWhileTheOwnerThreadIsBlocked) {
  WindowEnumerator enumerator;
  // Declared outside the block on purpose. The destructor of a future from std::async waits for
  // its task, so if the assertion below leaves the test early, the owner thread's block is lifted
  // first and the wait comes after.
  std::future<void> listing;
  {
    WindowEnumerator::OwnerThreadBlock block(&enumerator);
    listing = std::async(std::launch::async, [&] {
      std::vector<QImage> icons;
      std::vector<Json::Value> titles;
      std::vector<int64_t> handles;
      enumerator.ListWindows(-1, icons, titles, handles);
    });
    // This thread runs no event loop meanwhile: the listing must not wait for it.
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }
}

TEST(WindowListTest, ListingOnTheOwnerThreadRefreshesInPlace) {
  WindowEnumerator enumerator;
  std::vector<QImage> icons;
  std::vector<Json::Value> titles;
  std::vector<int64_t> handles;
  // A deferred task does not get a thread: it runs inside get(), on the thread that calls it.
  auto listing = std::async(std::launch::deferred,
                            [&] { return enumerator.ListWindows(-1, icons, titles, handles); });
  listing.get();  // on this, the enumerator's thread: returns instead of waiting for itself
  // Whatever the listing finds, even nothing, the three sequences must have equal lengths.
  EXPECT_EQ(icons.size(), handles.size());
  EXPECT_EQ(titles.size(), handles.size());
}
