// The windows manager: which shares get a window, their titles, closing and staying closed, as
// presenters, the core stand-in's screens and the user come and go; the 40 ms pull run by its
// steps. Windows as the window manager lists them (wmctrl), envelopes as the encoder makes them.
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QScreen>

#include "common/foundation/pipe-frame.h"
#include "common/session/session-command.h"
#include "gui/toolkit/indicators.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/session-bar-frame.h"
#include "share-window-test-bar.h"
#include "share-window-test-support.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;
using testsupport::CoreControl;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

namespace sharetest {
namespace {

// The list is taken by value, so the caller's copy keeps its order. Listed sorts both sides with
// it, because the stacking or creation order in which the windows come back is not part of what is
// tested.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The pull has no timer here: a test calls Pull itself, so between two calls it decides which
// frames and registrations the manager has seen. What the manager sends ends up as text in
// envelopes_, what it signals in recorder_.
class ManagerTest : public ShareDisplayTest {
 public:
  void SetUp() override {
    ShareDisplayTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be asked for here before windows are built without a usable display.
    if (IsSkipped() || HasFatalFailure()) return;
    // Each pull reads the replies of its own requests, however slow the stand-in.
    ScreenShareSource::SetReplyDeadline(std::chrono::seconds(2));
    // This setting and the reply deadline are static and outlive the test object, which is why
    // TearDown puts the defaults back for the tests that follow.
    ScreenShareRenderer::SetPassWait(std::chrono::seconds(2));
    // Commands are kept as compact JSON text rather than as values, so that a step can compare
    // them with plain string literals and a mismatch prints readably.
    encoder_ = std::make_unique<SessionCommandEncoder>(
        [this](const Json::Value& command) { envelopes_.push_back(WriteCompactJson(command)); });
    manager_ = std::make_unique<ScreenShareWindows>();
    // The manager gets a bare pointer: encoder_ must stay alive as long as manager_ does. It is
    // declared before manager_, so it is also destroyed after it. No view is given in these tests.
    manager_->SetEncoderAndView(encoder_.get(), nullptr);
    recorder_.RecordEverySignal(manager_.get());
  }
  void TearDown() override {
    manager_.reset();
    renderer_.Stop();
    core_.Stop();
    ScreenShareSource::SetReplyDeadline(ScreenShareSource::kReplyDeadline);
    ScreenShareRenderer::SetPassWait(ScreenShareRenderer::kPassWait);
  }

  void StartCore() {
    renderer_.Start();
    ASSERT_TRUE(core_.Start());
  }
  // A screen of the stand-in with a 64 x 32 frame, announced to the renderer.
  static void AddScreen(int id, const std::string& token, const std::string& shareId,
                        const std::string& name) {
    // The frame is set before the screen is registered, so that there is a picture to fetch as
    // soon as the renderer learns of the screen. The ids tie the two requests together and have to
    // be equal.
    ASSERT_EQ(CoreControl(Parse(R"({"type":"screen_frame","id":)" + std::to_string(id) +
                                R"(,"width":64,"height":32})"))["status"],
              "ok");
    // Token, share id and name are pasted into the JSON unescaped, so they must hold no quotes or
    // backslashes. A failed ASSERT leaves this helper only; the caller goes on unless it checks
    // HasFatalFailure.
    ASSERT_EQ(CoreControl(Parse(R"({"type":"screen_register","id":)" + std::to_string(id) +
                                R"(,"session_token":")" + token + R"(","share_id":")" + shareId +
                                R"(","display_name":")" + name + R"("})"))["reply"]["status"],
              "ok");
  }
  // The manager hears nothing of this by itself: its window changes with the next Pull, when the
  // source is missing from the list handed to SyncWithSources.
  static void RemoveScreen(int id) {
    CoreControl(Parse(R"({"type":"screen_unregister","id":)" + std::to_string(id) + "}"));
  }
  // The viewer application's 40 ms pull, step by step.
  void Pull() {
    // Frames are handed over first, which is what opens a window for a new extra share. The list
    // of sources is then read after that pass, and a share missing from it can lose its window.
    renderer_.ForEachReadySource([this](ScreenShareSource& source) { manager_->OnFrame(source); });
    manager_->SyncWithSources(renderer_.Sources());
  }
  // Titles of the windows the window manager lists, once they match.
  bool Listed(std::vector<std::string> titles) {
    titles = Sorted(titles);
    std::vector<std::string> now;
    // The whole list has to match, so a surplus window fails as surely as a missing one. The wait
    // ends at the first match and keeps processing events until then, since windows are mapped and
    // renamed by another process.
    const bool same = ProcessEventsUntil([&] {
      now = Sorted(ListedTitles());
      return now == titles;
    });
    if (!same) ADD_FAILURE() << "wmctrl lists " << testing::PrintToString(now);
    return same;
  }
  // The envelopes so far (those of `command` only, when given), forgotten then.
  std::vector<std::string> TakeEnvelopes(const std::string& command = "") {
    std::vector<std::string> taken;
    for (const std::string& envelope : envelopes_) {
      // The search for the quoted key and value works because the compact writer puts no spaces
      // between them. The closing quote keeps a command from matching a longer one that begins
      // with the same word.
      if (command.empty() || envelope.find(R"("command":")" + command + "\"") != std::string::npos) {
        taken.push_back(envelope);
      }
    }
    // Envelopes of other commands are dropped too, not kept for a later call: asking for
    // send_screen_quality also discards the focus losses collected so far.
    envelopes_.clear();
    return taken;
  }
  // In Qt a widget is visible only if its ancestors are shown too, so true also means that the
  // window itself is up. A key without a window gives false.
  bool SpinnerShown(const QString& key) {
    ScreenShareWindow* window = manager_->WindowOf(key);
    return window && window->Spinner()->isVisible();
  }

  // Destruction runs from the bottom up: the recorder, the manager, the encoder, then the list the
  // encoder's callback writes to. Moving envelopes_ below encoder_ would leave that callback with
  // a dead list for a moment.
  testsupport::LogCapture log_;
  ScreenShareRenderer renderer_;
  testsupport::CoreStandin core_;
  std::vector<std::string> envelopes_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::unique_ptr<ScreenShareWindows> manager_;
  testsupport::SignalRecorder recorder_;
};

// The text is compared literally, so the keys stand in the sorted order in which the JSON object
// is written: command, payload, type, and within the payload quality before session_token.
const char kBestImageAbc[] =
    R"({"command":"send_screen_quality","payload":{"quality":"best_image","session_token":"abc"},"type":"session_command"})";

// One session, step by step: presenters, the stand-in's screens, frames, unregistrations and
// the user.
TEST_F(ManagerTest, SessionSequence) {
  StartCore();
  struct Step {
    const char* name;
    std::function<void(ManagerTest&)> act;
    std::vector<std::string> windows;    // titles listed by wmctrl
    std::vector<std::string> envelopes;  // sent during the step
    std::vector<std::string> logLines;   // of the manager's, written during the step
  };
  const Step steps[] = {
      {"the tokens 0 and empty are no presenters",
       [](ManagerTest& t) { t.manager_->SetPresenters(Parse(
                                R"([{"session_token":"0","username":"Host"},{"session_token":""}])")); },
       {}, {}, {}},
      {"a presenter gets its window at once",
       [](ManagerTest& t) { t.manager_->SetPresenters(Parse(
                                R"([{"session_token":"abc","username":"Ann"}])")); },
       {"Ann's screen"}, {kBestImageAbc}, {"ScreenShareWindows: showing the share of abc"}},
      {"an extra share opens with its first frame",
       [](ManagerTest& t) {
         // The share id contains "-screen-", so the key is abc/s1-screen-w2 and not the
         // presenter's own abc. With no description known yet, the part w2 alone gives the title
         // "Ann's app".
         t.AddScreen(7, "abc", "s1-screen-w2", "Ann");
         t.Pull();
       },
       {"Ann's screen", "Ann's app"}, {},
       {"ScreenShareWindows: showing the share of abc/s1-screen-w2"}},
      {"its description names the window",
       [](ManagerTest& t) { t.manager_->SetScreenShares("abc", Parse(
                                R"([{"share_id":"w2","kind":"window","label":"Notes"}])")); },
       {"Ann's screen", "Ann's Notes window"}, {}, {}},
      {"the main share's frames come from the registration without -screen-",
       [](ManagerTest& t) {
         // The id s1 has no "-screen-" and so belongs to the key abc, whose window is already
         // open: no second window and no log line, but the title takes the name of this
         // registration, "Ann B".
         t.AddScreen(8, "abc", "s1", "Ann B");
         t.Pull();
       },
       {"Ann B's screen", "Ann's Notes window"}, {}, {}},
      {"the user closes the extra window; frames do not reopen it",
       [](ManagerTest& t) {
         ASSERT_TRUE(t.Run("wmctrl -c \"Ann's Notes window\"").empty());
         // The close request travels through the window manager and back. Pulling before the
         // manager has let go of the window would find it still open and show nothing about
         // reopening.
         ASSERT_TRUE(ProcessEventsUntil([&] { return !t.manager_->WindowOf("abc/s1-screen-w2"); }));
         t.Pull();
         t.Pull();
       },
       {"Ann B's screen"}, {}, {}},
      {"showing the screen reopens it",
       [](ManagerTest& t) { EXPECT_TRUE(t.manager_->ShowScreen("abc/s1-screen-w2")); },
       {"Ann B's screen", "Ann's Notes window"}, {},
       {"ScreenShareWindows: showing the share of abc/s1-screen-w2"}},
      {"an unknown key opens nothing",
       [](ManagerTest& t) { EXPECT_FALSE(t.manager_->ShowScreen("zzz")); },
       {"Ann B's screen", "Ann's Notes window"}, {}, {}},
      {"no longer listed, the main window stays while its source is registered",
       [](ManagerTest& t) { t.manager_->SetPresenters(Parse("[]")); },
       {"Ann B's screen", "Ann's Notes window"}, {}, {}},
      {"its source unregistered, it closes",
       [](ManagerTest& t) {
         // The previous step took abc off the presenters' list, and this takes away its source, so
         // nothing holds the main window any more. The extra window has its own source, screen 7,
         // and stays.
         t.RemoveScreen(8);
         t.Pull();
       },
       {"Ann's Notes window"}, {}, {"ScreenShareWindows: share of abc is gone, closing its window"}},
      {"listed again: open, waiting",
       [](ManagerTest& t) { t.manager_->SetPresenters(Parse(
                                R"([{"session_token":"abc","username":"Ann"}])")); },
       {"Ann's screen", "Ann's Notes window"}, {kBestImageAbc},
       {"ScreenShareWindows: showing the share of abc"}},
      {"the extra share's source unregistered while the presenter is listed: it closes",
       [](ManagerTest& t) {
         // For an extra share the presenter being listed is not enough: without its source the
         // window closes. The main window, opened for the presenter, stays and waits.
         t.RemoveScreen(7);
         t.Pull();
       },
       {"Ann's screen"}, {},
       {"ScreenShareWindows: share of abc/s1-screen-w2 is gone, closing its window"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Clearing before the action ties the log lines collected below to this step alone; the
    // envelopes are emptied at the end of each step by TakeEnvelopes.
    log_.Clear();
    step.act(*this);
    // An ASSERT inside a step's lambda, or in AddScreen, returns from that function only. Without
    // this check the later steps would run on a state that was never reached.
    if (HasFatalFailure()) return;
    // This comes before the envelopes and log lines are compared because its wait processes
    // events, which gives the step's delayed effects time to happen.
    EXPECT_TRUE(Listed(step.windows));
    // Windows taking the activation from each other send focus losses too: not counted here.
    EXPECT_EQ(TakeEnvelopes("send_screen_quality"), step.envelopes);
    std::vector<std::string> lines;
    for (const std::string& line : log_.At(kLogInfo)) {
      // The rfind with position 0 is a starts-with test. Lines about activation are left out
      // because they depend on which window the window manager focuses, and not on the step.
      if (line.rfind("ScreenShareWindows: ", 0) == 0 && line.find(" active") == std::string::npos &&
          line.find(" inactive") == std::string::npos) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines, step.logLines);
  }
  // The main window was opened again after screen 8 had gone, so no frame has reached it and it
  // must still show that it waits.
  EXPECT_TRUE(SpinnerShown("abc"));
}

TEST_F(ManagerTest, AMainSourceGoneWhileListedLeavesTheWindowWaiting) {
  StartCore();
  manager_->SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
  // An empty share id has no "-screen-" and therefore feeds the main window abc, as s1 does in the
  // sequence above.
  AddScreen(3, "abc", "", "Ann");
  Pull();
  ASSERT_FALSE(SpinnerShown("abc"));
  // The signals of opening and of the first frame are forgotten here, so the two checks that
  // follow see those of the second and third pull only.
  recorder_.Clear();
  // The same ids again: nothing happens.
  Pull();
  EXPECT_TRUE(recorder_.Lines().isEmpty());
  RemoveScreen(3);
  Pull();
  EXPECT_TRUE(Listed({"Ann's screen"}));
  EXPECT_TRUE(SpinnerShown("abc"));
  // One signal for the lost source and no more: the presenter is still listed, so the window
  // neither closes nor opens again.
  EXPECT_EQ(recorder_.Lines(), QStringList({"PresentersChanged()"}));
}

// Sources as the renderer hands them; no frame is needed for the keys.
std::unique_ptr<ScreenShareSource> Source(const char* id, const char* token, const char* shareId,
                                          const char* name = "") {
  return std::make_unique<ScreenShareSource>(id, token, shareId, "unused", name);
}

TEST(ScreenShareKeys, KeysOfSourcesAndTheirParts) {
  struct Case {
    const char* token;
    const char* shareId;
    const char* key;
    const char* screenPart;
  };
  // The key is the token alone unless the share id contains "-screen-" with both dashes: screen-1
  // does not. The screen part follows the last such mark, so a-screen-b-screen-c gives c, and it
  // is empty when nothing follows.
  const Case cases[] = {
      {"abc", "s1-screen-w2", "abc/s1-screen-w2", "w2"},
      {"abc", "s1", "abc", ""},
      {"abc", "-screen-", "abc/-screen-", ""},
      {"abc", "screen-1", "abc", ""},
      {"abc", "a-screen-b-screen-c", "abc/a-screen-b-screen-c", "c"},
      {"0", "x-screen-a1", "0/x-screen-a1", "a1"},
  };
  for (const Case& c : cases) {
    const QString key = ScreenShareWindows::SourceKey(*Source("1", c.token, c.shareId));
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(ScreenShareWindows::ScreenPartOfKey(key), c.screenPart) << c.key;
    EXPECT_EQ(ScreenShareWindows::SessionTokenOfKey(key), c.token);
    EXPECT_EQ(ScreenShareWindows::IsExtraScreenKey(key), QString(c.key).contains('/'));
  }
}

TEST_F(ManagerTest, FindShareKeyAndTitlesOfExtraShares) {
  struct Case {
    const char* shareId;
    const char* shares;  // the presenter's "screen_shares"
    const char* title;
  };
  // Without a description the first letter of the screen part decides: w gives app, a gives screen
  // portion, s gives screen. A description's kind goes before the letter, as s3 with the kind area
  // shows.
  const Case cases[] = {
      {"s1-screen-w2", "[]", "Ann's app"},
      {"s1-screen-w3", R"([{"share_id":"w3","kind":"window","label":"Notes"}])",
       "Ann's Notes window"},
      {"s1-screen-a1", "[]", "Ann's screen portion"},
      {"s1-screen-s1", "[]", "Ann's screen"},
      {"s1-screen-s2", R"([{"share_id":"s2","label":"2"}])", "Ann's screen 2"},
      {"s1-screen-s3", R"([{"share_id":"s3","kind":"area","label":"x"}])", "Ann's screen portion"},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shareId);
    // The description is set before the frame, since the window is opened, and its title read,
    // with what is known at that moment. Each call passes a new list for the same presenter.
    manager_->SetScreenShares("abc", Parse(c.shares));
    manager_->OnFrame(*Source(std::to_string(id++).c_str(), "abc", c.shareId, "Ann"));
    ScreenShareWindow* window = manager_->WindowOf(QString("abc/") + c.shareId);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), c.title);
  }
  // These two are near misses of abc and w2: a token that begins with abc and a screen part that
  // begins with w2. A lookup by prefix or by substring would confuse them with the first case's
  // share.
  manager_->OnFrame(*Source("20", "abcd", "s1-screen-w2", "Bob"));
  manager_->OnFrame(*Source("21", "abc", "s1-screen-w23", "Ann"));
  struct Find {
    const char* token;
    const char* shareId;
    const char* key;
  };
  // Both parts have to match whole: w and ab are mere beginnings of existing ones and give an
  // empty key, as does s9, which was never shared.
  const Find finds[] = {
      {"abc", "w2", "abc/s1-screen-w2"},   {"abcd", "w2", "abcd/s1-screen-w2"},
      {"abc", "w23", "abc/s1-screen-w23"}, {"abc", "w", ""},
      {"ab", "w2", ""},                    {"abc", "s9", ""},
  };
  for (const Find& f : finds) {
    EXPECT_EQ(manager_->FindShareKey(f.token, f.shareId), f.key) << f.token << " " << f.shareId;
  }
}

TEST_F(ManagerTest, ShareKeysListPresentersThenSourcesInIdOrder) {
  manager_->SetPresenters(
      Parse(R"([{"session_token":"b","username":"Bea"},{"session_token":"a","username":"Al"}])"));
  // Ids are ordered as text, so 10 comes before 11 and 11 before 9. That puts c, with id 9, last
  // in the expected rows although its frame came second. Source 12 adds no row, as its key a is
  // already there as a presenter.
  manager_->OnFrame(*Source("10", "a", "x-screen-1", "Al"));
  manager_->OnFrame(*Source("9", "c", "y-screen-2", "Cy"));
  manager_->OnFrame(*Source("11", "d", "", "Di"));
  manager_->OnFrame(*Source("12", "a", "", "Al"));
  QStringList rows;
  for (const ShareKeyRecord& r : manager_->ShareKeys()) {
    // Key and title go in with one arg call, so a percent sign in a title could not be taken for a
    // placeholder. The two flags print as 1 or 0.
    rows << QString("%1|%2|%3|%4").arg(r.key, r.title).arg(r.windowOpen).arg(r.extraShare);
  }
  // A presenter known only by his screen's frames is named by the name they came with.
  EXPECT_EQ(rows, QStringList({"a|Al|1|0", "b|Bea|1|0", "a/x-screen-1|Al's screen|1|1",
                               "d|Di|1|0", "c/y-screen-2|Cy's screen|1|1"}));
}

TEST_F(ManagerTest, NewWindowsAreCentredOnTheScreenOfThePlacement) {
  // The rectangle only selects the monitor: it lies on the right one, and the window is expected
  // around that monitor's centre, not around the rectangle's.
  manager_->SetPlacementProvider([] { return QRect(2000, 100, 400, 300); });
  manager_->SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
  ScreenShareWindow* window = manager_->WindowOf("abc");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(toolkittest::WaitExposed(window));
  const QRect area = window->screen()->availableGeometry();
  EXPECT_EQ(area, kRightMonitor);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    // Before it is mapped the window has no frame yet: the window manager's decoration moves
    // the centre by its own size.
    return (window->frameGeometry().center() - area.center()).manhattanLength() <= 40;
  })) << window->frameGeometry().x() << "," << window->frameGeometry().y();
  // xwininfo agrees: the client area inside the frame lies around the right monitor's centre.
  const std::string info = Run("xwininfo -id " + Id(window));
  // Finds the label and reads the number behind it; stoi skips the blanks between them and stops
  // at the line's end. A missing label gives -1, which fails the comparison with the monitor's
  // left edge.
  const auto field = [&](const std::string& name) {
    const size_t at = info.find(name);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
  };
  const int x = field("Absolute upper-left X:");
  EXPECT_GT(x, kRightMonitor.left());
  EXPECT_LT(x + window->width(), kRightMonitor.right());
  // Without a rectangle the window system places it.
  manager_->SetPlacementProvider([] { return QRect(); });
  // abc already has its window, so def is the one that opens under the provider that returns an
  // empty rectangle.
  manager_->SetPresenters(Parse(R"([{"session_token":"abc"},{"session_token":"def"}])"));
  ASSERT_NE(manager_->WindowOf("def"), nullptr);
}

TEST_F(ManagerTest, ADockedBarDrivesItsWindowAndHearsBack) {
  TestShareBar* bar = nullptr;
  QStringList asked;
  // The provider is called while the window is being opened and connects the bar before returning
  // it, so what the window passes on afterwards already reaches the bar. Docking gives the bar a
  // parent, and Qt deletes it with that parent.
  manager_->SetBarProvider([&](const QString& token, const QString& key,
                               ScreenShareWindow* window) {
    asked << token + " " + key;
    bar = new TestShareBar();
    ConnectBarToWindow(bar, window);
    return bar;
  });
  manager_->SetShareInfo("abc", Parse(R"({"mode":"draw"})"));
  manager_->SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
  EXPECT_EQ(asked, QStringList({"abc abc"}));
  ASSERT_NE(bar, nullptr);
  ScreenShareWindow* window = manager_->WindowOf("abc");
  SessionBarFrame* frame = manager_->BarFrameOf("abc");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parentWidget(), window);
  EXPECT_EQ(bar->parentWidget(), frame);
  // Drops what opening the window sent, so that the later comparison sees the envelope of the
  // bar's own quality request alone.
  TakeEnvelopes();
  // The restriction known before the window opened reached the bar through the window; the
  // restriction widget shows what the bar's owner sets, not this.
  EXPECT_EQ(bar->calls, QStringList({R"(restriction {"mode":"draw"})"}));
  emit bar->WindowOriginalSizeSignal(150);
  EXPECT_TRUE(window->OriginalSizeShown());
  EXPECT_EQ(window->Zoom(), 150);
  emit bar->WindowScaleToFitSignal();
  EXPECT_FALSE(window->OriginalSizeShown());
  emit bar->WindowInteractionModeSignal(Parse(R"({"type":"spotlight"})"));
  EXPECT_EQ(window->InteractionMode(), Parse(R"({"type":"spotlight"})"));
  recorder_.Clear();
  emit bar->WindowQualitySignal("low");
  EXPECT_EQ(TakeEnvelopes(),
            std::vector<std::string>({R"({"command":"send_screen_quality","payload":{"quality":"low","session_token":"abc"},"type":"session_command"})"}));
  EXPECT_EQ(recorder_.Lines(), QStringList({R"(PresenterQualityAsked("abc","low"))"}));
  manager_->ShowQuality("abc", "high");
  manager_->ShowQuality("other", "none");
  // The first entry is the restriction checked above. The bar's own request came back to it as
  // "quality low"; the call for the key other, which has no window, left no trace.
  EXPECT_EQ(bar->calls.mid(1), QStringList({"quality low", "quality high"}));
  // The tool bar's visibility follows.
  ASSERT_TRUE(toolkittest::WaitExposed(window));
  EXPECT_TRUE(frame->isVisible());
  manager_->SetToolBarShown(false);
  EXPECT_FALSE(frame->isVisible());
  emit bar->WindowFullscreenSignal();
  // Full screen is granted by the window manager and arrives as an event, so it is waited for,
  // unlike the tool bar's visibility, which changes within the call.
  EXPECT_TRUE(ProcessEventsUntil([&] { return window->isFullScreen(); }));
}

TEST_F(ManagerTest, VisibleWindowsAndOwnedHandles) {
  manager_->SetPresenters(Parse(R"([{"session_token":"b"},{"session_token":"a"}])"));
  QList<ScreenShareWindow*> visible = manager_->VisibleWindows();
  ASSERT_EQ(visible.size(), 2);
  // The windows come in the order of their keys, not in that of the presenters' list, which names
  // b first.
  EXPECT_EQ(visible[0], manager_->WindowOf("a"));
  EXPECT_TRUE(manager_->OwnsWindowHandle(visible[1]->windowHandle()));
  QWidget other;
  // Showing the widget gives it a native window, so the next check passes a real handle that
  // belongs to someone else, and not a null one.
  other.show();
  EXPECT_FALSE(manager_->OwnsWindowHandle(other.windowHandle()));
  EXPECT_FALSE(manager_->OwnsWindowHandle(nullptr));
}

}  // namespace
}  // namespace sharetest
