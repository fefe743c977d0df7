/*
 * Checks the JSON documents and messages that SharingInfo builds about screens, windows and the
 * current share. Each test starts a child process on the fixture's private display; the child runs
 * one branch of RunInfoScenario against a fake grabber and writes a report, while a
 * ServiceRecorder in the parent stands in for the core and keeps what it receives. The parent then
 * compares both with literal documents whose placeholders, such as {alpha}, are filled from the
 * fixture. The windows must exist before the child starts, since their handles go into its
 * arguments and into those placeholders.
 */
#include <dirent.h>

#include <algorithm>

#include <QDir>

#include <gtest/gtest.h>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "common/foundation/runtime-places.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/window-list.h"
#include "sharing-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/test-windows.h"

using sharingtest::Compact;
using sharingtest::FakeShareGrabber;
using sharingtest::Substitute;
using testsupport::Parse;

namespace {

// Finds icon segments that still exist by their file names in the "shm" folder of the runtime
// directory. The scenarios count them after sending, and zero means that each segment was
// released.
std::vector<std::string> IconSegmentFiles() {
  std::vector<std::string> names;
  const QDir shm(QString::fromStdString(RuntimeDir() + "/shm"));
  for (const QString& name : shm.entryList(QDir::Files)) {
    if (name.startsWith(kWindowIconSegmentPrefix)) names.push_back(name.toStdString());
  }
  return names;
}

// The documents and messages of one scenario, built in a child on the test's own display.
// args: report path, scenario, the handle of window Alpha.
int RunInfoScenario(const std::vector<std::string>& args) {
  // Created before anything else so that it covers the whole scenario; its warnings and errors go
  // into the report at the end.
  testsupport::LogCapture log;
  const std::string scenario = args.at(1);
  const int64_t alpha = std::stoll(args.at(2));
  WindowEnumerator windows;
  // SharingInfo gets a pointer to this flag, so the "modes" scenario can change it between calls
  // without building a new object.
  std::atomic<bool> available{true};
  SharingInfo info(&windows, &available);
  FakeShareGrabber grabber;
  grabber.geometry = sharingtest::ThreeScreens();
  info.SetGrabber(&grabber);
  Json::Value report(Json::objectValue);

  if (scenario == "documents") {
    grabber.mode = GrabMode::kDesktop;
    grabber.sharedScreen = 1;
    grabber.follow = true;
    report["grab_info"] = info.BuildGrabInfo();
    Json::Value screens;
    report["screens_exist"] = info.BuildScreensJson(&screens);
    report["screens"] = screens;
    Json::Value list;
    // The number is the icon's edge length. This scenario uses 20, 128, 24 and 16 in different
    // calls, so a size taken from the wrong call would show in the comparison.
    report["windows_exist"] = info.BuildWindowsJson(20, SharingInfo::Audience::kLocal, &list);
    report["windows"] = list;
    report["state"] = info.BuildCurrentState(20, SharingInfo::Audience::kLocal);
    report["all"] = info.BuildAllSharingInformation(128);
    info.SendSharingStateChanged();
    info.SendSharingStateToPeer("token-1", 24);
    info.SendAllSharingInformationToPeer("token-1", 24);
    info.SendAllSharingInformationToPeer("token-2", 16);
    Json::Value values;
    values["session_id"] = "session-9";
    info.SendStatistic("share_nothing", values, "statistic failed");
    // Counted while the child is still running, so the result shows what the sends themselves left
    // behind.
    report["segments_left"] = static_cast<Json::UInt64>(IconSegmentFiles().size());
  } else if (scenario == "modes") {
    // One grabber state per row, with -1 for a kind of source that is not selected. Rows set every
    // field, so nothing carries over from the row before.
    struct Setting {
      const char* name;
      GrabMode mode;
      int64_t screen, area, window;
      bool follow;
      bool available;
    };
    // The missing cases need values that match nothing: screen 5 where the indexes end at 2, and
    // the handle 12345 for a window that is gone.
    const Setting settings[] = {
        {"none", GrabMode::kNone, -1, -1, -1, true, true},
        {"desktop_second", GrabMode::kDesktop, 1, -1, -1, false, true},
        {"desktop_missing", GrabMode::kDesktop, 5, -1, -1, false, true},
        {"desktop_unavailable", GrabMode::kDesktop, 0, -1, -1, true, false},
        {"area", GrabMode::kScreenArea, -1, 2, -1, true, true},
        {"window", GrabMode::kWindow, -1, -1, alpha, true, true},
        {"window_left", GrabMode::kWindow, -1, -1, -1, false, true},
        {"window_closed", GrabMode::kWindow, -1, -1, 12345, false, true},
    };
    for (const Setting& s : settings) {
      grabber.mode = s.mode;
      grabber.sharedScreen = s.screen;
      grabber.sharedArea = s.area;
      grabber.sharedWindow = s.window;
      grabber.follow = s.follow;
      available = s.available;
      report["states"][s.name] = info.BuildCurrentState(20, SharingInfo::Audience::kLocal);
    }
    available = true;
    // Mode unknown, type 0 and unreadable geometry together stand for a grabber without a backend.
    grabber.mode = kGrabModeUnknown;
    grabber.type = 0;
    grabber.geometryReadable = false;
    report["states"]["no_backend"] = info.BuildCurrentState(20, SharingInfo::Audience::kLocal);
    report["all_no_backend"] = info.BuildAllSharingInformation(20);
    // Without a grabber the state must come out the same as without a backend; the parent compares
    // both with one document.
    info.SetGrabber(nullptr);
    report["states"]["no_grabber"] = info.BuildCurrentState(20, SharingInfo::Audience::kLocal);
    // 7 lies outside the known types and checks the fallback name.
    for (int type : {0, 1, 2, 3, 7}) report["types"].append(SharingInfo::GrabTypeName(type));
  } else if (scenario == "cli") {
    // The first flag chooses between a reply about sources and one about the current share. The
    // second appears as "presenting" in share replies, the third as "picked_by_system" in source
    // replies.
    info.SendCliReport("r1", true, false, false);
    info.SendCliReport("r2", true, true, true);
    grabber.mode = GrabMode::kDesktop;
    grabber.sharedScreen = 1;
    grabber.follow = true;
    info.SendCliReport("r3", false, true, false);
    grabber.mode = GrabMode::kScreenArea;
    // The previous selection is reset at each change of mode, so a reply cannot pass by reading a
    // leftover index.
    grabber.sharedScreen = -1;
    grabber.sharedArea = 2;
    info.SendCliReport("r4", false, false, false);
    grabber.mode = GrabMode::kWindow;
    grabber.sharedArea = -1;
    grabber.sharedWindow = alpha;
    info.SendCliReport("r5", false, false, false);
    grabber.mode = GrabMode::kNone;
    grabber.sharedWindow = -1;
    info.SendCliReport("r6", false, false, false);
  } else if (scenario == "private") {
    // Only this scenario reads a fourth argument; the others get the default "0" there.
    const int64_t secret = std::stoll(args.at(3));
    // Ids are lower-cased file names; an application named "PrivateApp" has "privateapp".
    PrivateApps::Instance().SetPrivateAppIds({"privateapp", "someotherapp"});
    Json::Value list;
    info.BuildWindowsJson(20, SharingInfo::Audience::kLocal, &list);
    report["local"] = list;
    // The output value is reused, so it is emptied first and entries of the local list cannot show
    // up in the participants' list.
    list = Json::Value();
    info.BuildWindowsJson(20, SharingInfo::Audience::kParticipants, &list);
    report["participants"] = list;
    report["secret_private"] = SharingInfo::IsPrivateWindow(secret);
    report["alpha_private"] = SharingInfo::IsPrivateWindow(alpha);
    // Sharing the private window itself is the hardest case: the local state may name it, but the
    // messages to the core must not.
    grabber.mode = GrabMode::kWindow;
    grabber.sharedWindow = secret;
    report["state_local"] = info.BuildCurrentState(20, SharingInfo::Audience::kLocal);
    // Both messages have to go out before the application is revealed below, since the parent
    // expects them without the secret window.
    info.SendSharingStateChanged();
    info.SendAllSharingInformationToPeer("token-1", 20);
    PrivateApps::Instance().SetRevealedAppIds({"privateapp"});
    report["secret_private_revealed"] = SharingInfo::IsPrivateWindow(secret);
    list = Json::Value();
    info.BuildWindowsJson(20, SharingInfo::Audience::kParticipants, &list);
    report["revealed"] = list;
  } else if (scenario == "failures") {
    // The core closes the connection instead of answering: the segment goes all the same.
    info.SendAllSharingInformationToPeer("token-1", 20);
    report["segments_after_failed_send"] = static_cast<Json::UInt64>(IconSegmentFiles().size());
    // The next name is held by someone else: refused, and nothing is written into that segment.
    SharedMemory held;
    // The failed send above used number 1, so the next one will ask for the prefix followed by 2,
    // the name taken here. The pattern makes any write into the held segment visible.
    const std::string mark(4096, 'x');
    std::string after(4096, '\0');
    // The chain fixes the order: take the name, write the pattern, send, read back. The comma
    // operator lets the send sit in the middle and count as true, so only the segment's own steps
    // and the final comparison decide the result.
    report["held_segment_untouched"] =
        held.Init(std::string(kWindowIconSegmentPrefix) + "2", 4096, false, false) &&
        held.Write(0, mark.data(), mark.size()) &&
        (info.SendAllSharingInformationToPeer("token-held", 20), true) &&
        held.Read(0, after.data(), after.size()) && after == mark;
    held.Release();
    // No segment can be made: the message stays unsent.
    const std::string shm = RuntimeDir() + "/shm";
    QDir(QString::fromStdString(shm)).removeRecursively();
    // A plain file at the folder's path also keeps the folder from being created again.
    testsupport::WriteFile(shm, "not a folder");
    info.SendAllSharingInformationToPeer("token-2", 20);
  }
  // The "logs" member comes into being with the first warning, so its absence in the report means
  // that there were none.
  for (const std::string& line : log.AtLeast(kLogWarning)) report["logs"].append(line);
  // A report that could not be written turns into exit code 1, which Run notices in the parent.
  return sharingtest::WriteReport(args.at(0), report) ? 0 : 1;
}

// Provides a display with two icon windows, a recorder for the core's side and the table of
// placeholder values. A test calls Run once and then checks the returned report, the recorded
// messages or both.
class SharingInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start());
    // Alpha's full title has a suffix, while the expected documents say just "Alpha"; that covers
    // the shortening of titles.
    ASSERT_TRUE(windows_.Start({sharingtest::WindowSpec("icon", "Alpha - Editor"),
                                sharingtest::WindowSpec("icon", "Beta")},
                               display_.Name()));
    alpha_ = windows_.Handle(0);
    beta_ = windows_.Handle(1);
    // The later window lies on top: the lists run topmost first.
    std::vector<int64_t> stacking = sharingtest::XpropStacking(display_.Name());
    // The stacking list runs from bottom to top, so {alpha, beta} puts Beta first in the expected
    // window lists. It is asserted here because another order would make those comparisons fail
    // for an unrelated reason.
    ASSERT_EQ(stacking, (std::vector<int64_t>{alpha_, beta_}));
    const QImage icon = sharingtest::TestWindowIcon();
    // Keys are the placeholder names without braces. The icons come from SharingInfo's own
    // encoder, so the comparisons check which size is used and where it appears, not the encoding
    // itself.
    values_ = {{"alpha", std::to_string(alpha_)},
               {"beta", std::to_string(beta_)},
               {"icon16", SharingInfo::EncodeIcon(icon, 16)},
               {"icon20", SharingInfo::EncodeIcon(icon, 20)},
               {"icon24", SharingInfo::EncodeIcon(icon, 24)},
               {"icon128", SharingInfo::EncodeIcon(icon, 128)}};
  }

  // Runs one scenario in a child, waits for it to end and returns its report. Messages it sent may
  // still be arriving at that point, so tests wait on the recorder before counting. The checks are
  // EXPECT_ because ASSERT_ cannot be used in a function that returns a value.
  Json::Value Run(const std::string& scenario, const std::string& extra = "0") {
    const std::string path = testsupport::Dirs().root + "/" + scenario + ".json";
    testsupport::ChildProcess child;
    EXPECT_TRUE(child.StartChild("sharing_info", {path, scenario, std::to_string(alpha_), extra},
                                 display_.ChildOptions()));
    EXPECT_EQ(child.Wait(std::chrono::seconds(90)), 0);
    return sharingtest::ReadReport(path);
  }

  // Fills in the placeholders, then brings both sides into the same compact form. Json::Value
  // keeps object members sorted by name, so their order in the literals is free, while the order
  // of array elements counts.
  void ExpectJson(const Json::Value& actual, const std::string& expected) {
    EXPECT_EQ(Compact(actual), Compact(Parse(Substitute(expected, values_))));
  }

  // Declared before the windows and therefore destroyed after them, so the display outlasts the
  // program that draws on it.
  sharingtest::PrivateDisplay display_;
  sharingtest::TestWindows windows_;
  sharingtest::ServiceRecorder core_;
  int64_t alpha_ = 0;
  int64_t beta_ = 0;
  std::map<std::string, std::string> values_;
};

// The expected geometry of the three fake screens, one of them left of the origin. Titles count
// from one and indexes from zero, so index 2 is "Screen 3". The shared index 1 fits only the
// "documents" scenario.
constexpr const char* kScreens = R"({"screens":[
  {"index":0,"left":0,"top":0,"width":1920,"height":1080,
   "title":{"short_title":"Screen 1","index_screen":0,"type":"screen"},
   "area_title":{"short_title":"Screen portion","index_screen":0,"type":"screen"}},
  {"index":1,"left":1920,"top":0,"width":1280,"height":1024,
   "title":{"short_title":"Screen 2","index_screen":1,"type":"screen"},
   "area_title":{"short_title":"Screen portion","index_screen":1,"type":"screen"}},
  {"index":2,"left":-1280,"top":56,"width":1280,"height":1024,
   "title":{"short_title":"Screen 3","index_screen":2,"type":"screen"},
   "area_title":{"short_title":"Screen portion","index_screen":2,"type":"screen"}}],
  "shared_screen_index":1,"shared_screen_area_index":-1})";

// Builds the expected window list, topmost first. The icon argument is a placeholder name:
// "icon20" is written as {icon20}, and ExpectJson later puts the encoded image there.
std::string Windows(const std::string& icon, const std::string& shared = "-1") {
  return R"({"windows":[
    {"title":{"short_title":"Beta","type":"window"},"handle":{beta},"icon":"{)" +
         icon + R"(}"},
    {"title":{"short_title":"Alpha","type":"window"},"handle":{alpha},"icon":"{)" +
         icon +
         R"(}"}],
    "shared_window_index":)" +
         shared + "}";
}

}  // namespace

// Entry point of the child that Run starts under this name; the returned value becomes the exit
// code checked there.
VELNOR_CHILD(sharing_info) {
  return RunInfoScenario(args);
}

TEST_F(SharingInfoTest, DocumentsOfThreeScreensAndTwoWindows) {
  const Json::Value report = Run("documents");
  const std::string grabInfo =
      R"({"grab_mode":"Desktop","grab_type":"Default","source_available":true,"follow_mouse":true})";
  ExpectJson(report["grab_info"], grabInfo);
  ExpectJson(report["screens"], kScreens);
  ExpectJson(report["windows"], Windows("icon20"));
  ExpectJson(report["state"], R"({"grab_info":)" + grabInfo + R"(,"shared_screen_index":1,
      "shared_screen_title":{"short_title":"Screen 2","index_screen":1,"type":"screen"}})");
  ExpectJson(report["all"], R"({"grab_info":)" + grabInfo + R"(,"desktop_geometry":)" + kScreens +
                                R"(,"windows_list":)" + Windows("icon128") + "}");

  // What reached the core. One connection each: their order across types is not kept, and
  // the last may still be on its way when the child has ended.
  for (const char* type : {"sharing_state_changed", "send_sharing_state_to_peer",
                           "send_all_sharing_information_to_peer", "send_statistics"}) {
    core_.WaitForCount(type, std::string(type) == "send_all_sharing_information_to_peer" ? 2 : 1);
  }
  // One state change, one state for a peer, two full sets and one statistic make five. The waits
  // above come first so that this total is not taken too early.
  EXPECT_EQ(core_.Received().size(), 5u);
  const std::vector<Json::Value> changed = core_.OfType("sharing_state_changed");
  ASSERT_EQ(changed.size(), 1u);
  ExpectJson(changed[0], R"({"type":"sharing_state_changed","current_state":{
      "grab_info":{"grab_mode":"Desktop","grab_type":"Default","source_available":true,
                   "follow_mouse":true},
      "shared_screen_index":1,
      "shared_screen_title":{"short_title":"Screen 2","index_screen":1,"type":"screen"}}})");
  const std::vector<Json::Value> toPeer = core_.OfType("send_sharing_state_to_peer");
  ASSERT_EQ(toPeer.size(), 1u);
  ExpectJson(toPeer[0], R"({"type":"send_sharing_state_to_peer","to":"token-1",
      "current_state":{"grab_info":)" +
                            grabInfo + R"(,"shared_screen_index":1,
      "shared_screen_title":{"short_title":"Screen 2","index_screen":1,"type":"screen"}}})");
  // In this message the window entries carry no icons: their encoded lengths are listed in
  // "icons_sizes" and the bytes travel in the named segment. The number at the end of the name
  // goes up with each message.
  const auto allInformation = [&](const std::string& to, const std::string& icon, int segment) {
    // Both windows show the same icon, so a single length serves for both entries.
    const std::string size = std::to_string(values_[icon].size());
    return R"({"type":"send_all_sharing_information_to_peer","to":")" + to + R"(","grab_info":)" +
           grabInfo + R"(,"desktop_geometry":)" + kScreens +
           R"(,"windows_list":{"shared_window_index":-1,"windows":[
             {"handle":{beta},"title":{"short_title":"Beta","type":"window"}},
             {"handle":{alpha},"title":{"short_title":"Alpha","type":"window"}}]},
           "icons_sizes":[)" +
           size + "," + size + R"(],
           "shared_memory_name":")" +
           kWindowIconSegmentPrefix + std::to_string(segment) + R"("})";
  };
  // These wait for the core's answer, so they arrive in order.
  const std::vector<Json::Value> all = core_.OfType("send_all_sharing_information_to_peer");
  const std::vector<sharingtest::ServiceRecorder::Segment> segments = core_.Segments();
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(segments.size(), 2u);
  // token-1 asked for size 24 and token-2 for 16; the segment numbers 1 and 2 follow the order of
  // sending.
  ExpectJson(all[0], allInformation("token-1", "icon24", 1));
  ExpectJson(all[1], allInformation("token-2", "icon16", 2));
  // The core found the icons back to back in the segment, in window order.
  ASSERT_TRUE(segments[0].opened);
  EXPECT_EQ(segments[0].bytes, values_["icon24"] + values_["icon24"]);
  ASSERT_TRUE(segments[1].opened);
  EXPECT_EQ(segments[1].bytes, values_["icon16"] + values_["icon16"]);
  const std::vector<Json::Value> statistics = core_.OfType("send_statistics");
  ASSERT_EQ(statistics.size(), 1u);
  // The statistic's name becomes the inner "type", and the values passed with it become the inner
  // "data".
  ExpectJson(statistics[0], R"({"type":"send_statistics","data":{"type":"share_nothing",
      "data":{"session_id":"session-9"}}})");
  // Released once the core had answered.
  EXPECT_EQ(report["segments_left"].asUInt(), 0u);
  EXPECT_FALSE(report.isMember("logs")) << Compact(report["logs"]);
}

TEST_F(SharingInfoTest, CurrentStateOfEveryMode) {
  const Json::Value report = Run("modes");
  const Json::Value& states = report["states"];
  const auto grabInfo = [](const std::string& mode, bool follow = false, bool available = true) {
    return R"({"grab_mode":")" + mode + R"(","grab_type":"Default","source_available":)" +
           (available ? "true" : "false") + R"(,"follow_mouse":)" + (follow ? "true" : "false") +
           "}";
  };
  // Without a share the state is just "grab_info", with no index or title. The row sets follow to
  // true, yet false is reported.
  ExpectJson(states["none"], R"({"grab_info":)" + grabInfo("None") + "}");
  ExpectJson(states["desktop_second"], R"({"grab_info":)" + grabInfo("Desktop") + R"(,
      "shared_screen_index":1,
      "shared_screen_title":{"short_title":"Screen 2","index_screen":1,"type":"screen"}})");
  // For a screen that does not exist the index member is left out altogether, whereas a missing
  // window is reported below with index -1.
  ExpectJson(states["desktop_missing"], R"({"grab_info":)" + grabInfo("Desktop") + R"(,
      "shared_screen_title":{"short_title":""}})");
  // An unavailable source changes only its flag; the screen's index and title are still reported.
  ExpectJson(states["desktop_unavailable"],
             R"({"grab_info":)" + grabInfo("Desktop", true, false) + R"(,
      "shared_screen_index":0,
      "shared_screen_title":{"short_title":"Screen 1","index_screen":0,"type":"screen"}})");
  // Following the mouse counts only for a whole screen.
  ExpectJson(states["area"], R"({"grab_info":)" + grabInfo("ScreenArea") + R"(,
      "shared_screen_area_index":2,
      "shared_screen_area_title":{"short_title":"Screen portion","index_screen":2,
                                  "type":"screen"}})");
  // The index is the position in the topmost-first list, not the handle: Beta is 0 and Alpha 1.
  ExpectJson(states["window"], R"({"grab_info":)" + grabInfo("Window") + R"(,
      "shared_window_index":1,"shared_window_icon":"{icon20}",
      "shared_window_title":{"short_title":"Alpha","type":"window"}})");
  // Window mode with no window chosen is reported as "None", but the window members stay, with
  // empty values.
  ExpectJson(states["window_left"], R"({"grab_info":)" + grabInfo("None") + R"(,
      "shared_window_index":-1,"shared_window_icon":"",
      "shared_window_title":{"short_title":""}})");
  // A handle that no longer matches a window keeps the mode "Window"; apart from that it looks
  // like the case above.
  ExpectJson(states["window_closed"], R"({"grab_info":)" + grabInfo("Window") + R"(,
      "shared_window_index":-1,"shared_window_icon":"",
      "shared_window_title":{"short_title":""}})");
  const std::string unknown =
      R"({"grab_info":{"grab_mode":"Unknown","grab_type":"None","source_available":true,
                       "follow_mouse":false}})";
  ExpectJson(states["no_backend"], unknown);
  ExpectJson(states["no_grabber"], unknown);
  // Unreadable geometry drops "desktop_geometry" from the document, while the window list remains
  // because it does not depend on the grabber.
  ExpectJson(report["all_no_backend"],
             R"({"grab_info":{"grab_mode":"Unknown","grab_type":"None","source_available":true,
                              "follow_mouse":false},"windows_list":)" +
                 Windows("icon20") + "}");
  ExpectJson(report["types"], R"(["None","Default","Windows 8 Duplication API",
      "Windows 10 Graphics Capture API","Unknown"])");
}

TEST_F(SharingInfoTest, ShareReportsForTheCommandLineTool) {
  // The report is not needed here, as the results are the messages that reach the core.
  Run("cli");
  core_.WaitForCount("cli_reply", 6);
  std::vector<Json::Value> replies = core_.OfType("cli_reply");
  ASSERT_EQ(replies.size(), 6u);
  // One connection each: ordered by their ids here.
  std::sort(replies.begin(), replies.end(), [](const Json::Value& a, const Json::Value& b) {
    return a["id"].asString() < b["id"].asString();
  });
  const std::string screens = R"([
      {"index":0,"title":"Screen 1","width":1920,"height":1080,"primary":true},
      {"index":1,"title":"Screen 2","width":1280,"height":1024,"primary":false},
      {"index":2,"title":"Screen 3","width":1280,"height":1024,"primary":false}])";
  ExpectJson(replies[0], R"({"type":"cli_reply","id":"r1","result":{"ok":true,"sources":{
      "screens":)" + screens +
                             R"(,
      "windows":[{"id":{beta},"title":"Beta"},{"id":{alpha},"title":"Alpha"}],
      "picked_by_system":false}}})");
  // The system's own picker chooses: no windows are offered.
  ExpectJson(replies[1], R"({"type":"cli_reply","id":"r2","result":{"ok":true,"sources":{
      "screens":)" + screens +
                             R"(,"windows":[],"picked_by_system":true}}})");
  ExpectJson(replies[2], R"({"type":"cli_reply","id":"r3","result":{"ok":true,"share":{
      "main":{"kind":"screen","source":1,"title":"Screen 2","follow_mouse":true},
      "presenting":true}}})");
  // The follow flag is still set from r3, but replies about an area, a window or no share do not
  // mention it.
  ExpectJson(replies[3], R"({"type":"cli_reply","id":"r4","result":{"ok":true,"share":{
      "main":{"kind":"area","source":2,"title":"Screen portion"},"presenting":false}}})");
  // For a window the source is its handle, not a list position as in "shared_window_index".
  ExpectJson(replies[4], R"({"type":"cli_reply","id":"r5","result":{"ok":true,"share":{
      "main":{"kind":"window","source":{alpha},"title":"Alpha"},"presenting":false}}})");
  ExpectJson(replies[5], R"({"type":"cli_reply","id":"r6","result":{"ok":true,"share":{
      "main":{"kind":"none"},"presenting":false}}})");
}

TEST_F(SharingInfoTest, FailedSendsAreLoggedAndTheSegmentReleased) {
  // Has to be set before the child starts, because its first message goes out right away.
  core_.SetAnswering(false);
  const Json::Value report = Run("failures");
  EXPECT_EQ(report["segments_after_failed_send"].asUInt(), 0u);
  EXPECT_TRUE(report["held_segment_untouched"].asBool());
  // The first message reached the core (which closed without answering); the second was never
  // sent.
  EXPECT_EQ(core_.OfType("send_all_sharing_information_to_peer").size(), 1u);
  std::vector<std::string> logs;
  for (const Json::Value& line : report["logs"]) logs.push_back(line.asString());
  const std::vector<std::string> expected{
      "SharedResourceManager: connection to Velnor_Service_CP pipe: failed in get all sharing "
      "information and send to peer",
      "Creating windows list shared memory has failed."};
  // Looks for each line separately, so further warnings and a different order do not matter.
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << "missing log: " << line;
  }
}

TEST_F(SharingInfoTest, PrivateApplicationsAreLeftOutForParticipants) {
  sharingtest::TestWindows secretWindows;
  // A running program is identified by its file name, so a copy under this name gets the id
  // "privateapp", which the scenario marks as private.
  const std::string program = sharingtest::CopyOfTestProgram("PrivateApp");
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(secretWindows.Start({sharingtest::WindowSpec("icon", "Secret Notes")},
                                  display_.Name(), program));
  // Started after the fixture's windows, this one lies on top and comes first in the lists. Its
  // handle serves as a placeholder here and as the child's extra argument below.
  values_["secret"] = std::to_string(secretWindows.Handle(0));
  const Json::Value report = Run("private", values_["secret"]);

  EXPECT_TRUE(report["secret_private"].asBool());
  EXPECT_FALSE(report["alpha_private"].asBool());
  EXPECT_FALSE(report["secret_private_revealed"].asBool());
  // The local share menu sees every window, the participants only those they may be shown.
  const std::string secretEntry =
      R"({"title":{"short_title":"Secret Notes","type":"window"},"handle":{secret},
          "icon":"{icon20}"})";
  const std::string others = R"(
      {"title":{"short_title":"Beta","type":"window"},"handle":{beta},"icon":"{icon20}"},
      {"title":{"short_title":"Alpha","type":"window"},"handle":{alpha},"icon":"{icon20}"})";
  ExpectJson(report["local"],
             R"({"windows":[)" + secretEntry + "," + others + R"(],"shared_window_index":-1})");
  // The private window is missing from the list, and the remaining entries keep their order.
  ExpectJson(report["participants"], R"({"windows":[)" + others + R"(],"shared_window_index":-1})");
  // Revealed for the session (and shared meanwhile), it is listed again.
  ExpectJson(report["revealed"],
             R"({"windows":[)" + secretEntry + "," + others + R"(],"shared_window_index":0})");
  ExpectJson(report["state_local"]["shared_window_title"],
             R"({"short_title":"Secret Notes","type":"window"})");

  // What the core hands on carries neither its title nor its icon.
  ASSERT_TRUE(core_.WaitForCount("sharing_state_changed", 1));
  // The message still says that a window is shared, but its index, title and icon are the same as
  // for a closed window.
  ExpectJson(core_.OfType("sharing_state_changed")[0], R"({"type":"sharing_state_changed",
      "current_state":{"grab_info":{"grab_mode":"Window","grab_type":"Default",
      "source_available":true,"follow_mouse":false},"shared_window_index":-1,
      "shared_window_icon":"","shared_window_title":{"short_title":""}}})");
  // This has to be an ASSERT_: taking element [0] of an empty list would be undefined.
  ASSERT_TRUE(core_.WaitForCount("send_all_sharing_information_to_peer", 1));
  const Json::Value all = core_.OfType("send_all_sharing_information_to_peer")[0];
  ExpectJson(all["windows_list"], R"({"shared_window_index":-1,"windows":[
      {"handle":{beta},"title":{"short_title":"Beta","type":"window"}},
      {"handle":{alpha},"title":{"short_title":"Alpha","type":"window"}}]})");
  // Two sizes for three open windows: the hidden one is not given away by an extra entry either.
  EXPECT_EQ(all["icons_sizes"].size(), 2u);
}
