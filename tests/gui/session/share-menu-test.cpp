// The share menu: its rows built from the sharing information (bold, badges, tooltips, the
// follow row), clicks and Ctrl-clicks on real rows (main share, extra shares, promotion, area
// shares), full resolution saved as a whole document and rolled back, the highlighter, and
// screenshots.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/capture/grab-manager.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/window-list.h"
#include "gui/session/screen-area-selector.h"
#include "gui/session/screen-highlighter.h"
#include "gui/session/share-count-badge.h"
#include "gui/session/share-menu.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "share-test-support.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"
#include "support/test-windows.h"

namespace {

using namespace sharetest;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// The badge a row shows: "-" for none, "v" for the check disc, else the number.
QString BadgeOf(QWidget* row) {
  // The badge label is recognised by its 40x32 size, so a change to that size in the rows makes
  // this function return an empty string.
  for (QLabel* label : row->findChildren<QLabel*>()) {
    if (label->size() != QSize(40, 32)) continue;
    if (label->pixmap().isNull()) return "-";
    const QImage shown = label->pixmap().toImage();
    // Pictures are compared, not a stored number, so the scheme must not change between building
    // the row and reading it.
    if (shown == ShareCountBadge::BadgePixmap(0, 16).toImage()) return "v";
    // Counts above 9 share one picture, so 10 stands for all of them and a "9+" badge is reported
    // as "10".
    for (int n = 1; n <= 10; ++n) {
      if (shown == ShareCountBadge::BadgePixmap(n, 16).toImage()) return QString::number(n);
    }
    // A picture that matches no count gives a mark no expected row contains, so the comparison
    // fails visibly.
    return "?";
  }
  // Reached when the row has no label of the badge's size, as with the "Open an app to share it."
  // line.
  return "";
}

// One line per row: "label|b (bold) or r|badge|tooltip".
QStringList Rows(QVBoxLayout* rows) {
  QStringList lines;
  for (int i = 0; i < rows->count(); ++i) {
    QWidget* row = rows->itemAt(i)->widget();
    // Items without a widget are left out, so a line's index equals the layout index only when
    // nothing before it was skipped.
    if (!row) continue;
    QString text;
    bool bold = false;
    for (QLabel* label : row->findChildren<QLabel*>()) {
      const QString shown = qobject_cast<ElidedLabel*>(label) ? label->text() : label->text();
      // Icon and badge labels carry no text. Of the labels that do, the last one found decides
      // both the text and the boldness.
      if (shown.isEmpty()) continue;
      text = shown;
      bold = label->font().bold();
    }
    // The four-argument arg() fills all places in one pass, so a percent sign in a window title is
    // not taken for another placeholder.
    lines << QStringLiteral("%1|%2|%3|%4")
                 .arg(text.trimmed(), bold ? "b" : "r", BadgeOf(row), row->toolTip());
  }
  return lines;
}

// Tooltips are compared word for word. In the rows table kAdd and kStop appear in just those cases
// where the hint is visible too.
const QString kAdd = "Ctrl-click to share it as well";
const QString kStop = "Ctrl-click to stop sharing it";
const QString kFollowTip = "The share switches to the screen your cursor stays on";

// Each test gets a new menu with a recorder attached before the first opening. Tests that start
// extra shares or open the menu several times clear the recorder first, so that the signals they
// compare belong to one opening.
class ShareMenuTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartDisplay({});
    menu_ = std::make_unique<ShareMenu>(false);
    recorder_.RecordEverySignal(menu_.get());
  }
  void TearDown() override {
    // Members are destroyed in reverse order, which would take the recorder before the menu it
    // listens to; resetting here makes the menu go first.
    menu_.reset();
    ShareTest::TearDown();
  }

  // Opens the menu at (300, 200), hands it `info` and runs `whileOpen` on its content.
  bool Open(const Json::Value& info, const std::function<void()>& whileOpen) {
    return WithMenuOpen(menu_.get(), [&] { menu_->Popup(QPoint(300, 200), 250, 230); }, [&] {
      // Has to come after Popup(): a menu that is not waiting for information ignores it and would
      // stay without rows.
      menu_->SetSharingInformation(info);
      // Gives the new rows time to be laid out and shown before they are read or clicked.
      ProcessEventsUntil([] { return false; }, 50ms);
      whileOpen();
    });
  }

  // The index must be valid, since itemAt() returns null past the end and the result is used
  // unchecked.
  QWidget* RowAt(QVBoxLayout* rows, int i) { return rows->itemAt(i)->widget(); }

  std::unique_ptr<ShareMenu> menu_;
  testsupport::SignalRecorder recorder_;
};

// One opening of the menu: the call state, the information handed over, the extra shares started
// before it, and what must then be seen. For the extra shares -1 means none, because 0 is a valid
// screen.
struct RowsCase {
  const char* name;
  PresenceState::InCallState call;
  Json::Value info;
  int extraScreen = -1;  // an extra share of that screen first
  int extraArea = -1;    // an extra area share of that screen first
  // Expected lines in the form Rows() makes; the follow row comes last among the screens.
  QStringList screens, areas, windows;
  // Whether the Ctrl-click hint shows: true in the cases where the host shares a screen or window,
  // false for the guest, voice only and the unknown mode.
  bool hint;
  bool voiceBold;
  QString title;  // CurrentSharingChanged's title
};

TEST_F(ShareMenuTest, RowsTable) {
  // Indices in the information count from 0: in "extras" the 0 makes "Screen 1" bold and the 2
  // makes "Window 3" bold, though without a badge because the mode is not "Window". Its badges
  // follow the order of starting: main share 1, extra screen 2, extra area 3. In "unknown" the
  // indices 5 and 9 match no row, so nothing is bold and the title is empty.
  const RowsCase cases[] = {
      {"host desktop", PresenceState::Host, Information("Desktop", 0, -1, -1), -1, -1,
       {"Screen 1|b|v|", "Screen 2|r|-|" + kAdd, "Any (follow the mouse)|r|-|" + kFollowTip},
       {"Portion of screen 1|r|-|" + kAdd, "Portion of screen 2|r|-|" + kAdd},
       {"Window 1|r|-|" + kAdd, "Window 2|r|-|" + kAdd, "Window 3|r|-|" + kAdd},
       true, false, "Screen 1"},
      {"guest not presenting", PresenceState::NativeClient, Information("Desktop", 1, -1, -1), -1,
       -1, {"Screen 1|r|-|", "Screen 2|b|-|", "Any (follow the mouse)|r|-|" + kFollowTip},
       {"Portion of screen 1|r|-|", "Portion of screen 2|r|-|"},
       {"Window 1|r|-|", "Window 2|r|-|", "Window 3|r|-|"}, false, false, "Screen 2"},
      {"voice only", PresenceState::Host, Information("None", -1, -1, -1), -1, -1,
       {"Screen 1|r|-|", "Screen 2|r|-|", "Any (follow the mouse)|r|-|" + kFollowTip},
       {"Portion of screen 1|r|-|", "Portion of screen 2|r|-|"},
       {"Window 1|r|-|", "Window 2|r|-|", "Window 3|r|-|"}, false, true, "Voice only"},
      {"following", PresenceState::Host, Information("Desktop", 0, -1, -1, true), -1, -1,
       {"Screen 1|r|-|", "Screen 2|r|-|" + kAdd, "Any (follow the mouse)|b|v|" + kFollowTip},
       {"Portion of screen 1|r|-|" + kAdd, "Portion of screen 2|r|-|" + kAdd},
       {"Window 1|r|-|" + kAdd, "Window 2|r|-|" + kAdd, "Window 3|r|-|" + kAdd}, true, false,
       "Any (follow the mouse)"},
      {"window, one bold outside its mode", PresenceState::Host, Information("Window", -1, -1, 1),
       -1, -1,
       {"Screen 1|r|-|" + kAdd, "Screen 2|r|-|" + kAdd, "Any (follow the mouse)|r|-|" + kFollowTip},
       {"Portion of screen 1|r|-|" + kAdd, "Portion of screen 2|r|-|" + kAdd},
       {"Window 1|r|-|" + kAdd, "Window 2|b|v|", "Window 3|r|-|" + kAdd}, true, false,
       "Window 2"},
      {"extras", PresenceState::Host, Information("Desktop", 0, -1, 2), 1, 0,
       {"Screen 1|b|1|" + kStop, "Screen 2|b|2|" + kStop,
        "Any (follow the mouse)|r|-|" + kFollowTip},
       {"Portion of screen 1|b|3|" + kStop, "Portion of screen 2|r|-|" + kAdd},
       {"Window 1|r|-|" + kAdd, "Window 2|r|-|" + kAdd, "Window 3|b|-|" + kAdd}, true, false,
       "Screen 1"},
      {"unknown", PresenceState::Host, Information("Unknown", 5, -1, 9), -1, -1,
       {"Screen 1|r|-|", "Screen 2|r|-|", "Any (follow the mouse)|r|-|" + kFollowTip},
       {"Portion of screen 1|r|-|", "Portion of screen 2|r|-|"},
       {"Window 1|r|-|", "Window 2|r|-|", "Window 3|r|-|"}, false, false, ""},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetCallState(c.call);
    ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
    // The extra shares live in a shared instance, so those of the previous case are ended before
    // this one starts its own.
    extras->StopAll();
    if (c.extraScreen >= 0) {
      ASSERT_TRUE(extras->ToggleScreen(c.extraScreen));
    }
    if (c.extraArea >= 0) {
      ASSERT_TRUE(extras->ShareArea(c.extraArea, QRect(10, 10, 400, 300)));
    }
    // Drops what the previous case and the starting of extra shares recorded, so that the indices
    // into the signal list below hold.
    recorder_.Clear();
    ASSERT_TRUE(Open(c.info, [&] {
      EXPECT_EQ(menu_->Pages()->currentIndex(), 1);
      EXPECT_EQ(Joined(Rows(menu_->ScreenRows())), Joined(c.screens));
      EXPECT_EQ(Joined(Rows(menu_->AreaRows())), Joined(c.areas));
      EXPECT_EQ(Joined(Rows(menu_->WindowRows())), Joined(c.windows));
      EXPECT_EQ(menu_->HintLabel()->isVisible(), c.hint);
      // The last label of the button is the one with the text; its font shows whether voice only
      // is the current choice.
      const QLabel* voice = menu_->VoiceOnlyButton()->findChildren<QLabel*>().last();
      EXPECT_EQ(voice->font().bold(), c.voiceBold);
      // The follow row is the last screen row and stands for index -2.
      EXPECT_EQ(RowAt(menu_->ScreenRows(), 2)->property("screen_index").toInt(), -2);
    }));
    const QStringList lines = Lines(recorder_);
    // Fatal, because the first two entries are read by index right after it.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "RequestSharingInformation()");
    EXPECT_TRUE(lines[1].startsWith("CurrentSharingChanged(")) << Joined(lines);
    // The quotes belong to the recorded form of a string. They keep a longer title from matching,
    // and for the empty title they make the check look for two quotes side by side.
    EXPECT_TRUE(lines[1].contains("\"" + c.title + "\"")) << lines[1].toStdString();
    EXPECT_EQ(lines.last(), "Closed()");
  }
}

// The sharing model's own document: the display's two screens, the second shared, and a window
// of another program among the windows.
TEST_F(ShareMenuTest, RowsFromTheSharingModelsInformation) {
  sharingtest::TestWindows editor;
  // The other program runs on the test's own display, where the enumerator can find its window.
  ASSERT_TRUE(editor.Start({sharingtest::WindowSpec("icon", "Editor window")}, display_.Name()));
  capturetest::CoreStandIn core(std::string(kGrabSegmentPrefix) + "menu");
  // The segment has to exist before the manager is initialised with the same name.
  ASSERT_TRUE(core.CreateSegment());
  GrabManager manager;
  // Screen index 1 is the second screen, the row expected to be bold below.
  ASSERT_TRUE(manager.Init(nullptr, GrabMode::kDesktop, 1, std::string(kGrabSegmentPrefix) + "menu"));
  GrabManagerShareGrabber grabber(&manager);
  WindowEnumerator windows;
  std::atomic<bool> available{true};
  // The objects are declared in the order they need each other, so destruction in reverse takes
  // this one away before the enumerator, the flag and the grabber it was given.
  SharingInfo info(&windows, &available);
  info.SetGrabber(&grabber);
  const Json::Value document = info.BuildAllSharingInformation(SharingInfo::kWidgetIconWidth);
  SetCallState(PresenceState::None);
  ASSERT_TRUE(Open(document, [&] {
    EXPECT_EQ(Joined(Rows(menu_->ScreenRows())),
              Joined({"Screen 1|r|-|", "Screen 2|b|-|", "Any (follow the mouse)|r|-|" + kFollowTip}));
    EXPECT_TRUE(menu_->HintLabel()->isHidden()) << "not in a call: one share at a time";
    QWidget* second = RowAt(menu_->ScreenRows(), 1);
    // The second screen begins where the 1920 px wide first one ends and is itself 1280x1024.
    EXPECT_EQ(second->property("screen_left").toInt(), 1920);
    EXPECT_EQ(second->property("screen_width").toInt(), 1280);
    EXPECT_EQ(second->property("screen_height").toInt(), 1024);
    bool listed = false;
    for (int i = 0; i < menu_->WindowRows()->count(); ++i) {
      QWidget* row = RowAt(menu_->WindowRows(), i);
      // The row is found by its window handle, since the position of a real window in the list is
      // not fixed.
      if (row->property("handle_window").toLongLong() != editor.Handle(0)) continue;
      listed = true;
      // The same index is used for the layout and for the list from Rows(), which agree as long as
      // each item before it holds a widget.
      EXPECT_TRUE(Rows(menu_->WindowRows())[i].startsWith("Editor window|r|-|"));
      // The second label of a window row holds its icon.
      const QImage icon = row->findChildren<QLabel*>().at(1)->pixmap().toImage();
      EXPECT_EQ(icon.width(), 18) << "scaled to the row";
      EXPECT_TRUE(Near(icon.pixelColor(9, icon.height() / 2), QColor(0x20, 0xC0, 0x40), 8));
    }
    // Without this the test would pass when no row had the handle, as the checks in the loop would
    // not have run.
    EXPECT_TRUE(listed);
  }));
  manager.ReleaseGrabber();
}

// Information arriving while the menu is closed, or twice in one run, builds nothing more.
TEST_F(ShareMenuTest, InformationOnlyWhileAwaited) {
  menu_->SetSharingInformation(Information("Desktop", 0, -1, -1));
  EXPECT_EQ(menu_->ScreenRows()->count(), 0);
  // The last argument asks for no windows at all, which gives the single placeholder row.
  ASSERT_TRUE(Open(Information("Desktop", 0, -1, -1, false, 0), [&] {
    EXPECT_FALSE(menu_->AwaitingInformation());
    EXPECT_EQ(Joined(Rows(menu_->WindowRows())), Joined(QStringList({"Open an app to share it.|r||"})));
    menu_->SetSharingInformation(Information("Desktop", 0, -1, -1));
    // The second document lists three windows, so a count still at 1 proves that it was ignored.
    EXPECT_EQ(menu_->WindowRows()->count(), 1);
  }));
}

// The steps build on each other's extra shares. Their number goes from 1 to 0 with the plain
// click, to 1 with the added screen, to 2 with the area, back to 1 by promotion, to 3 with two
// more areas, to 1 when those are stopped, and stays 1 after voice only. Moving or removing a step
// changes what the later ones expect.
TEST_F(ShareMenuTest, ClicksOnRows) {
  SetCallState(PresenceState::Host);
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  // A plain click on the second screen: extra shares stop, the main share changes.
  ASSERT_TRUE(extras->ToggleScreen(0));
  recorder_.Clear();
  ASSERT_TRUE(Open(Information("Window", 0, -1, 0), [&] {
    ASSERT_TRUE(ClickOn(RowAt(menu_->ScreenRows(), 1)));
    // Waits inside the callback until the click has closed the menu, so its effects are complete
    // when Open() returns.
    ProcessEventsUntil([&] { return !menu_->isVisible(); });
  }));
  EXPECT_EQ(extras->Count(), 0);
  // The first two entries are the request and the current sharing, recorded at each opening; the
  // rest comes from the click. Choosing another share reports no Closed().
  EXPECT_EQ(Joined(Lines(recorder_).mid(2)), Joined(QStringList({"ChangeSharedScreenIndex(1)"})));

  // Ctrl-click on the second screen adds it as an extra share; the main share stays.
  recorder_.Clear();
  ASSERT_TRUE(Open(Information("Desktop", 0, -1, -1), [&] {
    ASSERT_TRUE(ClickOn(RowAt(menu_->ScreenRows(), 1), /*control=*/true));
    ProcessEventsUntil([&] { return !menu_->isVisible(); });
  }));
  EXPECT_EQ(extras->Count(), 1);
  // The main share counts as number 1, so the first extra one is number 2.
  EXPECT_EQ(extras->ScreenShareOrdinal(1), 2);
  // An empty remainder shows that adding an extra share asks for no change of the main one.
  EXPECT_EQ(Joined(Lines(recorder_).mid(2)), Joined(QStringList()));

  // An area added too; then Ctrl-click on the main row promotes the newest extra share.
  ASSERT_TRUE(extras->ShareArea(1, QRect(1930, 20, 500, 400)));
  recorder_.Clear();
  ASSERT_TRUE(Open(Information("Desktop", 0, -1, -1), [&] {
    QWidget* main = RowAt(menu_->ScreenRows(), 0);
    EXPECT_TRUE(main->property("main_beside_extras").toBool());
    ASSERT_TRUE(ClickOn(main, /*control=*/true));
    ProcessEventsUntil([&] { return !menu_->isVisible(); });
  }));
  // The area was added after the screen, so it is the one promoted. The rectangle is in desktop
  // coordinates: 1930 lies 10 px into the screen that starts at 1920.
  EXPECT_EQ(Joined(Lines(recorder_).mid(2)), Joined(QStringList({"ChangeSharedScreenArea(1,QRect(1930,20 500x400))"})));
  EXPECT_EQ(extras->Count(), 1);
  // Ordinal 0 means no area of that screen is shared; the extra left over is the second screen.
  EXPECT_EQ(extras->AreaShareOrdinal(1), 0);

  // Ctrl-click on a portion row whose screen has extra areas stops them and opens nothing.
  ASSERT_TRUE(extras->ShareArea(0, QRect(0, 0, 400, 300)));
  ASSERT_TRUE(extras->ShareArea(0, QRect(500, 0, 400, 300)));
  ASSERT_TRUE(Open(Information("Desktop", 1, -1, -1), [&] {
    ASSERT_TRUE(ClickOn(RowAt(menu_->AreaRows(), 0), /*control=*/true));
    ProcessEventsUntil([&] { return !menu_->isVisible(); });
  }));
  // One click ends both areas of the screen, not just the newest.
  EXPECT_EQ(extras->AreaShareOrdinal(0), 0);
  EXPECT_EQ(menu_->OpenSelector(), nullptr);

  // "Voice only" changes the main share and the menu reports its end; extras stay.
  recorder_.Clear();
  ASSERT_TRUE(Open(Information("Desktop", 1, -1, -1), [&] {
    ASSERT_TRUE(ClickOn(menu_->VoiceOnlyButton()));
    ProcessEventsUntil([&] { return !menu_->isVisible(); });
  }));
  // Unlike the choice of a screen, voice only is followed by Closed().
  EXPECT_EQ(Joined(Lines(recorder_).mid(2)), Joined(QStringList({"SwitchToShareNothingMode()", "Closed()"})));
  EXPECT_EQ(extras->Count(), 1);
}

// A portion chosen by a plain click becomes the main share; one chosen by Ctrl-click an extra
// share; every close of the selector is reported.
TEST_F(ShareMenuTest, PortionSelectorAsMainAndAsExtra) {
  SetCallState(PresenceState::Host);
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  // Started once for both rounds: the plain choice has to stop it, which leaves the Ctrl round
  // without extras and makes its new area number 2. The order of the rounds therefore matters.
  ASSERT_TRUE(extras->ToggleScreen(0));
  for (bool control : {false, true}) {
    SCOPED_TRACE(control);
    recorder_.Clear();
    ASSERT_TRUE(Open(Information("Desktop", 0, -1, -1), [&] {
      ASSERT_TRUE(ClickOn(RowAt(menu_->AreaRows(), 1), control));
      EXPECT_TRUE(ProcessEventsUntil([&] { return !menu_->isVisible(); })) << "the click closes the menu";
    }));
    // The selector is asked for after the menu has closed, since it outlasts the menu that opened
    // it.
    ScreenAreaSelectorWidget* selector = menu_->OpenSelector();
    ASSERT_NE(selector, nullptr) << Joined(Lines(recorder_));
    ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(selector); }));
    EXPECT_EQ(selector->geometry(), kRightMonitor);
    // The starting selection leaves an eighth of the 1280x1024 screen free on each side: 1280 / 8
    // = 160 and 1024 / 8 = 128, with 960x768 between.
    EXPECT_EQ(selector->Selection(), QRect(160, 128, 960, 768));
    // The selector may be deleted once a choice is made; the guarded pointer then turns null and
    // can still be tested.
    const QPointer<ScreenAreaSelectorWidget> shown(selector);
    ASSERT_TRUE(ClickOn(selector->ShareButton()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return menu_->OpenSelector() == nullptr; }));
    // Gone from the screen with the choice, not at its later deletion: the next round's
    // menu must get its own clicks.
    EXPECT_TRUE(!shown || shown->isHidden());
    // The share uses desktop coordinates, 1920 + 160 = 2080, while the saved rectangle below keeps
    // the position within its screen, 160, together with the screen's index.
    const QString area = "QRect(2080,128 960x768)";
    const QString rects =
        R"(SaveScreenAreaRects([{"height":768,"left":160,"screen_index":1,"top":128,"width":960}]))";
    if (!control) {
      // The order is part of the check: the rectangle is saved before the share changes, and the
      // selector is reported gone last.
      EXPECT_EQ(Joined(Lines(recorder_).mid(2)), Joined(QStringList({"SelectorWidgetVisibilityChanged(true)", rects,
                             "ChangeSharedScreenArea(1," + area + ")",
                             "SelectorWidgetVisibilityChanged(false)"})));
      EXPECT_EQ(extras->Count(), 0) << "the plain choice stops the extra shares";
    } else {
      // No ChangeSharedScreenArea() here: with Ctrl the main share stays and the area is added
      // beside it.
      EXPECT_EQ(Joined(Lines(recorder_).mid(2)), Joined(QStringList({"SelectorWidgetVisibilityChanged(true)", rects,
                             "SelectorWidgetVisibilityChanged(false)"})));
      EXPECT_EQ(extras->AreaShareOrdinal(1), 2);
    }
  }
}

TEST_F(ShareMenuTest, FullResolutionSavedAsWholeDocumentAndRolledBack) {
  testsupport::LogCapture log;
  // A setting from another section, put there to show that a save sends more than the value that
  // changed.
  SetConfig("screen_portion", "saved_rects", Parse("[]"));
  // Starts switched off, so the first click turns it on and the second off again.
  SetConfig("screen_sharing", "full_resolution_capture", false);
  // No screen above ratio 1 here: the section is hidden.
  ASSERT_TRUE(Open(Information("Desktop", 0, -1, -1), [&] {
    EXPECT_TRUE(menu_->FullResolutionSection()->isHidden());
  }));
  // click() works without the pointer, so the section being hidden does not matter.
  menu_->FullResolutionButton()->click();
  menu_->FullResolutionButton()->click();
  std::vector<Json::Value> saves = service_.OfType("update_config_file");
  ASSERT_EQ(saves.size(), 2u);
  for (size_t i = 0; i < saves.size(); ++i) {
    const Json::Value& document = saves[i]["config_file"];
    // The first save carries true and the second false, in the order of the clicks.
    EXPECT_EQ(document["screen_sharing"]["full_resolution_capture"], Json::Value(i == 0));
    EXPECT_TRUE(document["screen_portion"]["saved_rects"].isArray()) << "the whole document";
    EXPECT_EQ(saves[i]["need_confirmation"], Json::Value(false));
  }
  EXPECT_EQ(ConfigManager::Instance()->Setting("screen_sharing", "full_resolution_capture"),
            Json::Value(false));

  // Without a core the change does not stay, and the check mark follows the mirror.
  service_.Stop();
  // With the service stopped the save must fail. The setting was false, so the click tries true
  // and has to return to false.
  menu_->FullResolutionButton()->click();
  EXPECT_EQ(ConfigManager::Instance()->Setting("screen_sharing", "full_resolution_capture"),
            Json::Value(false));
  EXPECT_TRUE(log.Has("ShareMenu: saving the full resolution failed", kLogError));
  // The first label of the button is its check mark, and a null pixmap means unchecked.
  const QLabel* check = menu_->FullResolutionButton()->findChildren<QLabel*>().first();
  EXPECT_TRUE(check->pixmap().isNull());
}

// A private application's windows are greyed out until it is revealed for the session, without
// the menu closing.
TEST_F(ShareMenuTest, PrivateApplicationRevealedFromTheMenu) {
  sharingtest::TestWindows vault;
  // A program name no other test runs: the application inspection scans every process.
  ASSERT_TRUE(vault.Start({sharingtest::WindowSpec("normal", "Vault window")}, display_.Name(),
                          sharingtest::CopyOfTestProgram("Vault.EXE")));
  PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
  // The id is in lower case while the program is "Vault.EXE", so the match must not depend on
  // case.
  registry.SetPrivateAppIds({"vault.exe"});
  Json::Value info = Information("Desktop", 0, -1, -1, false, 2);
  // The second listed window gets the handle of a real one, so that its program can be found. It
  // has to be replaced before the menu builds its rows.
  info["windows_list"]["windows"][1]["handle"] = Json::Int64(vault.Handle(0));
  // As host with a shared screen the menu offers extra shares, so the revealed row gets the
  // Ctrl-click tooltip checked below.
  SetCallState(PresenceState::Host);
  ASSERT_TRUE(Open(info, [&] {
    ASSERT_FALSE(menu_->PrivateAppsSection()->isHidden());
    ASSERT_EQ(menu_->PrivateAppRows()->count(), 1);
    QWidget* app = RowAt(menu_->PrivateAppRows(), 0);
    // The first letter is left out, so the check holds whichever case the menu gives it.
    EXPECT_TRUE(app->findChild<QLabel*>("name")->text().contains("ault"));
    EXPECT_FALSE(app->findChild<QLabel*>("icon")->pixmap().isNull()) << "hidden: checked";
    QWidget* window = RowAt(menu_->WindowRows(), 1);
    EXPECT_FALSE(window->isEnabled());
    EXPECT_EQ(window->toolTip(), "Show this app below to share it.");
    // The effect is what greys the row; its removal is checked after the reveal.
    ASSERT_NE(window->graphicsEffect(), nullptr);
    EXPECT_TRUE(RowAt(menu_->WindowRows(), 0)->isEnabled());

    ASSERT_TRUE(ClickOn(app));
    ASSERT_TRUE(ProcessEventsUntil([&] { return registry.IsRevealed("vault.exe"); }));
    EXPECT_TRUE(menu_->isVisible()) << "the menu stays open";
    // The pointer was taken before the click, so the row must be updated in place and not built
    // anew.
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->toolTip(), kAdd);
    EXPECT_EQ(window->graphicsEffect(), nullptr);
    EXPECT_TRUE(app->findChild<QLabel*>("icon")->pixmap().isNull());
  }));
  // The registry is shared by the whole process, so both the revealed state and the list of ids
  // are cleared for later tests.
  registry.ClearRevealed();
  registry.SetPrivateAppIds({});
}

// Resting on a screen row shows "Screen N" 10 px into that screen; elsewhere it hides.
TEST_F(ShareMenuTest, HighlighterFollowsTheHoveredScreenRow) {
  ASSERT_TRUE(Open(Information("Desktop", 0, -1, -1), [&] {
    ScreenHighlighter* highlighter = menu_->Highlighter();
    QWidget* second = RowAt(menu_->ScreenRows(), 1);
    ASSERT_TRUE(MoveTo(second->mapToGlobal(second->rect().center())));
    ASSERT_TRUE(ProcessEventsUntil([&] { return highlighter->isVisible(); }));
    // The second screen starts at x = 1920, so 10 px into it is (1930, 10).
    EXPECT_EQ(highlighter->pos(), QPoint(1930, 10));
    EXPECT_EQ(highlighter->Label()->text(), "Screen 2");
    EXPECT_EQ(menu_->HoveredEntry(), second);
    EXPECT_TRUE(second->testAttribute(Qt::WA_UnderMouse));
    QWidget* area = RowAt(menu_->AreaRows(), 0);
    ASSERT_TRUE(MoveTo(area->mapToGlobal(area->rect().center())));
    // The highlighter is already visible from the step before, so the wait goes by its new
    // position. A portion row highlights the screen it belongs to.
    ASSERT_TRUE(ProcessEventsUntil([&] { return highlighter->pos() == QPoint(10, 10); }));
    EXPECT_EQ(highlighter->Label()->text(), "Screen 1");
    QWidget* window = RowAt(menu_->WindowRows(), 0);
    ASSERT_TRUE(MoveTo(window->mapToGlobal(window->rect().center())));
    // A window row belongs to no screen, so the highlighter has to go.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !highlighter->isVisible(); }));
    EXPECT_FALSE(second->testAttribute(Qt::WA_UnderMouse));
    // Takes the whole display, since the menu is a window of its own. The cut leaves 100 px on
    // either side of the menu, which spans x from 300 to 550.
    const QImage shot = testsupport::RootImage();
    EXPECT_TRUE(testsupport::SaveScreenshot(shot.copy(200, 150, 450, 500), "share-menu-hover"));
  }));
  // Open() has returned, so the menu is closed and no highlighter may be left behind.
  EXPECT_FALSE(menu_->Highlighter()->isVisible());
}

TEST_F(ShareMenuTest, Screenshots) {
  SetCallState(PresenceState::Host);
  // With a second share running, the pictures include numbered badges.
  ASSERT_TRUE(ExtraScreenGrabs::Instance()->ToggleScreen(1));
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    ResetScheme(scheme);
    // The menu is opened again for each scheme, so its rows and badges are drawn in the new
    // colors.
    ASSERT_TRUE(Open(Information("Window", 0, -1, 1), [&] {
      ProcessEventsUntil([] { return false; }, 200ms);
      const QImage shot = menu_->grab().toImage();
      const std::string name = scheme == ColorManager::kLight ? "light" : "dark";
      EXPECT_TRUE(testsupport::SaveScreenshot(shot, "share-menu-" + name));
    }));
  }
  // Puts the shared color manager back to light for the tests that follow.
  ResetScheme(ColorManager::kLight);
}

// At ratio 1.5 the full-resolution switch shows and takes room.
class ShareMenuScaledTest : public ShareTest {};

// Built on ShareTest directly, because ShareMenuTest starts the default display in SetUp() and
// this test needs its own monitor and ratio.
TEST_F(ShareMenuScaledTest, FullResolutionShownAboveRatioOne) {
  ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1920, 1080)},
                              .devicePixelRatio = 1.5,
                              .exportDisplay = true}));
  // The application comes after the display, because Qt connects to the display and reads the
  // scaling when the application is created.
  testsupport::App();
  // Set by hand, since this test starts the display without StartDisplay().
  displayStarted_ = true;
  ShareMenu menu(false);
  // Changed after the menu was built, so the check mark has to follow the setting's present value
  // and not the one at construction.
  SetConfig("screen_sharing", "full_resolution_capture", true);
  ASSERT_TRUE(WithMenuOpen(&menu, [&] { menu.Popup(QPoint(100, 100), 250, 230); }, [&] {
    EXPECT_FALSE(menu.FullResolutionSection()->isHidden());
    // Popup() is given a height of 230; the visible section must add its own height instead of
    // taking room from the rows.
    EXPECT_EQ(menu.height(), 230 + menu.FullResolutionSection()->sizeHint().height());
    const QLabel* check = menu.FullResolutionButton()->findChildren<QLabel*>().first();
    EXPECT_FALSE(check->pixmap().isNull());
  }));
}

}  // namespace
