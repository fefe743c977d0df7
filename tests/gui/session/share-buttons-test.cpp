// The share buttons: what they show for each sharing state, their count badge and its picture,
// the menus they own, and their looks in both schemes.

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/session/share-buttons.h"
#include "gui/session/share-count-badge.h"
#include "gui/session/share-menu.h"
#include "gui/session/split-share-button.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/push-button.h"
#include "share-test-support.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"

namespace {

using namespace sharetest;
using testsupport::Parse;

// Hands back the label's pixmap at its full device-pixel size, so comparing it with Expected() is
// a pixel-by-pixel match.
QImage Picture(const QLabel* label) { return label->pixmap().toImage(); }

// Draws the resource icon at 16x16 in the given palette color, at the application's device pixel
// ratio. With another ratio the image would differ in size from the label's picture and no
// comparison could match. The color comes in as an int and is cast back to the enum here.
QImage Expected(const QString& path, int paletteColor) {
  return TintableIcon(path, QSize(16, 16))
      .ToThemedIcon(static_cast<PaletteColor>(paletteColor))
      .pixmap(QSize(16, 16), qApp->devicePixelRatio())
      .toImage();
}

class ShareButtonsTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    // A skip or fatal failure inside the base SetUp() ends just that function, so it has to be
    // checked here before widgets are made without a display.
    if (IsSkipped() || HasFatalFailure()) return;
    StartDisplay({});
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 100, 420, 120);
    // The three buttons are children of window_, which owns them; the raw pointers are valid until
    // window_ is reset.
    select_ = new SelectShareButton(false, window_.get());
    select_->setGeometry(20, 20, 44, 28);
    dropdown_ = new DropdownShareButton(false, window_.get());
    dropdown_->setGeometry(90, 16, 220, 36);
    // The first argument differs from the other two buttons: MenusAndHiding expects a voice-only
    // button in the menus of those built with false and none in this one's, built with true.
    split_ = new SplitShareButton(true, window_.get());
    split_->move(330, 22);
    // Menu positions and grabs depend on a window that is really on the screen, so a failed wait
    // stops the test before its body runs.
    ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
  }
  void TearDown() override {
    // Deletes the window and its buttons before the base fixture takes its own setup apart.
    window_.reset();
    ShareTest::TearDown();
  }

  std::unique_ptr<QWidget> window_;
  SelectShareButton* select_ = nullptr;
  DropdownShareButton* dropdown_ = nullptr;
  SplitShareButton* split_ = nullptr;
};

// The badge's picture: an accent disc with a white check, a number or "9+".
TEST(ShareCountBadgeTest, PictureByCount) {
  // A plain TEST has no fixture to set up an application, and Qt needs one before pixmaps can be
  // painted.
  testsupport::OffscreenApp();
  // The scheme is set before the accent is read, since the expected color is taken from the
  // current scheme.
  ResetScheme(ColorManager::kLight);
  const QColor accent(ColorManager::Instance()->Color(Accent));
  struct Case {
    int count, diameter;
    QPoint whiteAt;  // a pixel the mark covers
  };
  // The point for -3 is the one for 0 scaled from a 16 px to a 12 px disc: 7 * 12 / 16 = 5.25 and
  // 10 * 12 / 16 = 7.5, hence (5, 8). The point given for 11 is not used, because the loop skips
  // that check above 9.
  const Case cases[] = {{0, 16, {7, 10}}, {-3, 12, {5, 8}}, {2, 12, {6, 6}}, {11, 16, {0, 0}}};
  for (const Case& c : cases) {
    const QImage picture = ShareCountBadge::BadgePixmap(c.count, c.diameter).toImage();
    SCOPED_TRACE(c.count);
    // Fatal, because the pixel reads below rely on the picture having this size.
    ASSERT_EQ(picture.size(), QSize(c.diameter, c.diameter));
    // In a 16 px picture the corner pixel's centre lies about 10.6 px from the middle, beyond the
    // radius of 8.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << "the corners stay clear";
    // Top centre, one pixel in: (8, 1) at 16 px. It lies inside the disc but above the mark, so it
    // shows the bare accent.
    const QColor rim = picture.pixelColor(c.diameter / 2, 1);
    EXPECT_TRUE(Near(rim, accent)) << rim.name().toStdString();
    if (c.count > 9) continue;
    // The wide tolerance allows for antialiased strokes that do not reach pure white.
    EXPECT_TRUE(Near(picture.pixelColor(c.whiteAt), Qt::white, 60))
        << picture.pixelColor(c.whiteAt).name().toStdString();
  }
  // "9+" and "2" differ from the check and from each other; every count above 9 is "9+".
  const QImage nine = ShareCountBadge::BadgePixmap(10, 16).toImage();
  EXPECT_EQ(nine, ShareCountBadge::BadgePixmap(57, 16).toImage());
  EXPECT_NE(nine, ShareCountBadge::BadgePixmap(9, 16).toImage());
  EXPECT_NE(ShareCountBadge::BadgePixmap(0, 16).toImage(),
            ShareCountBadge::BadgePixmap(1, 16).toImage());
}

// Both buttons go through the states one after the other and keep what earlier rows left, so the
// order of the rows matters. The unknown mode expects the same mode, title and icon as the row
// before it, and the undecodable window icon expects the picture of the "Editor" row.
TEST_F(ShareButtonsTest, SharingStateTable) {
  testsupport::LogCapture log;
  struct Case {
    const char* state;
    const char* grabMode;  // the buttons' mode afterwards
    const char* title;     // the dropdown's title afterwards
    const char* icon;      // "" for the window's own picture
  };
  const std::string red = testsupport::PngBase64(32, 32, Qt::red);
  const Case cases[] = {
      {R"({"grab_info":{"grab_mode":"Desktop","follow_mouse":false},
           "shared_screen_title":{"short_title":"Screen 2"}})",
       "Desktop", "Screen 2", ":/share/screen"},
      {R"({"grab_info":{"grab_mode":"Desktop","follow_mouse":true},
           "shared_screen_title":{"short_title":"Screen 2"}})",
       "Desktop", "Any (follow the mouse)", ":/share/screen"},
      {R"({"grab_info":{"grab_mode":"ScreenArea"},
           "shared_screen_area_title":{"short_title":"Screen portion"}})",
       "ScreenArea", "Screen portion", ":/share/selector"},
      {R"({"grab_info":{"grab_mode":"ScreenArea"}})", "ScreenArea", "Screen area",
       ":/share/selector"},
      {R"({"grab_info":{"grab_mode":"Unknown"},"shared_window_title":{"short_title":"x"}})",
       "ScreenArea", "Screen area", ":/share/selector"},
      {R"({"grab_info":{"grab_mode":"None"}})", "None", "Voice only", ":/share/headphone"},
      {R"({"grab_info":{"grab_mode":"Window"},"shared_window_title":{"short_title":"Editor"},
           "shared_window_icon":"ICON"})",
       "Window", "Editor", ""},
      // A window icon that does not decode leaves the last picture.
      {R"({"grab_info":{"grab_mode":"Window"},"shared_window_title":{"short_title":"Term"},
           "shared_window_icon":"%%%"})",
       "Window", "Term", ""},
  };
  // Lives outside the loop so that the picture of the first window row can be compared with that
  // of the second.
  QImage windowPicture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::string text = c.state;
    // The search is case-sensitive: the key "shared_window_icon" does not match, just the
    // placeholder value in the "Editor" row.
    const size_t at = text.find("ICON");
    if (at != std::string::npos) text.replace(at, 4, red);
    const Json::Value state = Parse(text);
    select_->SetCurrentSharingState(state);
    dropdown_->SetCurrentSharingState(state);
    EXPECT_EQ(select_->GrabMode(), c.grabMode);
    EXPECT_EQ(dropdown_->Title(), c.title);
    EXPECT_EQ(dropdown_->TitleLabel()->text(), c.title);
    EXPECT_TRUE(select_->Badge()->isHidden());
    // An empty string has the terminating zero as its first character, so this is false for the
    // window rows.
    if (*c.icon) {
      EXPECT_EQ(Picture(select_->IconLabel()), Expected(c.icon, TextPrimary));
      // The same resource is tinted differently on the two buttons: TextPrimary on the select
      // button, Icon on the dropdown.
      EXPECT_EQ(Picture(dropdown_->IconLabel()), Expected(c.icon, Icon));
    } else {
      const QImage shown = Picture(select_->IconLabel());
      // The first window row sets the reference and so matches itself; the comparison has force
      // from the second window row on.
      if (windowPicture.isNull()) windowPicture = shown;
      EXPECT_EQ(shown, windowPicture);
      EXPECT_TRUE(Near(shown.pixelColor(8, 8), Qt::red, 8)) << shown.pixelColor(8, 8).name().toStdString();
    }
  }
  // One row of the table has the unknown mode, so each button must log its error exactly once.
  EXPECT_EQ(log.Count("SelectShareButton: grab mode Unknown", kLogError), 1);
  EXPECT_EQ(log.Count("DropdownShareButton: grab mode Unknown", kLogError), 1);
}

// Extra shares beside the main one: the notched screen picture and the number of shares; the
// headphone without a badge while only the voice is shared.
TEST_F(ShareButtonsTest, CountBadgeFollowsExtraShares) {
  // The main share has to exist first, since the badge counts it together with the extra ones.
  select_->SetCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"ScreenArea"}})"));
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  ASSERT_TRUE(extras->ToggleScreen(1));
  // Nothing tells the button about the new share; it has to notice the change itself, which may
  // take a few events.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return select_->Badge()->isVisible(); }));
  EXPECT_EQ(select_->Badge()->Count(), 2);
  const QImage notched = Picture(select_->IconLabel());
  // The 12 px badge starts at (8, 8) of the icon, so its centre is at 8 + 6 = 14 both ways, well
  // inside the cleared notch.
  EXPECT_EQ(notched.pixelColor(14, 14).alpha(), 0) << "the badge's corner is cleared";
  EXPECT_NE(notched, Expected(":/share/selector", TextPrimary));
  // The badge covers the icon's lower-right quarter and reaches 4 px beyond it.
  EXPECT_EQ(select_->Badge()->geometry().topLeft(),
            select_->IconLabel()->mapTo(select_->InnerButton(), QPoint(8, 8)));
  // Grabbing the whole window draws the badge over the icon, which the labels' own pixmaps cannot
  // show.
  const QImage shown = window_->grab().toImage();
  const QPoint badgeCentre = select_->Badge()->mapTo(window_.get(), QPoint(6, 6));
  EXPECT_TRUE(Near(shown.pixelColor(select_->Badge()->mapTo(window_.get(), QPoint(6, 1))),
                   QColor(ColorManager::Instance()->Color(Accent))));
  EXPECT_TRUE(Near(shown.pixelColor(badgeCentre), Qt::white, 90)) << "the digit";

  // Twelve shares in all show "9+".
  for (int i = 0; i < 10; ++i) {
    // The left edge moves by 10 px each time, so the ten areas are all different. With the main
    // share and the extra screen that makes 1 + 1 + 10 = 12.
    ASSERT_TRUE(extras->ShareArea(0, QRect(10 * i, 10, 300, 200)));
  }
  // Count() gives the true number; the cap at "9+" belongs to the picture alone.
  EXPECT_EQ(select_->Badge()->Count(), 12);
  EXPECT_EQ(select_->Badge()->pixmap().toImage(), ShareCountBadge::BadgePixmap(12, 12).toImage());

  // Eleven extra shares are still running here, so the badge must go because of this call and not
  // because the count fell.
  select_->ShowNothingShared();
  EXPECT_TRUE(select_->Badge()->isHidden());
  EXPECT_EQ(Picture(select_->IconLabel()), Expected(":/share/headphone", TextPrimary));
  // The extra shares belong to a shared instance that outlives the window, so they are stopped
  // before the next test.
  extras->StopAll();
}

TEST_F(ShareButtonsTest, MenusAndHiding) {
  EXPECT_NE(select_->Menu()->VoiceOnlyButton(), nullptr);
  EXPECT_NE(dropdown_->Menu()->VoiceOnlyButton(), nullptr);
  // Menu() is used here before the split button was ever opened, so it has to make the menu by
  // itself.
  EXPECT_EQ(split_->Menu()->VoiceOnlyButton(), nullptr);
  EXPECT_EQ(split_->size(), QSize(55, 24));

  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(select_);
  ASSERT_TRUE(WithMenuOpen(select_->Menu(), [&] { select_->OpenMenu(); }, [&] {
    // Centred under the button, 8 px below it, 250 wide.
    const QPoint corner = select_->mapToGlobal(QPoint(0, 0));
    // With the 44x28 button of SetUp() the menu starts 22 - 125 = -103 px from the button's left
    // edge and 28 + 8 = 36 px below its top.
    EXPECT_EQ(select_->Menu()->geometry().topLeft(),
              QPoint(corner.x() + select_->width() / 2 - 125, corner.y() + select_->height() + 8));
    EXPECT_EQ(select_->Menu()->width(), 250);
    // A hidden select button closes its menu.
    select_->hide();
  }));
  EXPECT_FALSE(select_->Menu()->IsOpen());
  // Hiding the button must report the close once: a second MenuClosed() would fail this exact
  // match.
  EXPECT_EQ(Joined(Lines(recorder)), Joined(QStringList({"RequestSharingInformation()", "MenuClosed()"})));
  select_->show();

  // Hiding the split button leaves its menu open.
  ASSERT_TRUE(WithMenuOpen(split_->Menu(), [&] { split_->OpenMenu(); }, [&] {
    split_->hide();
    // The condition is never true, so the full 200 ms pass and a delayed close would have time to
    // happen.
    testsupport::ProcessEventsUntil([] { return false; }, 200ms);
    EXPECT_TRUE(split_->IsMenuVisible());
  }));
}

// The split button makes its menu when it first opens: before that, sharing information (which
// only an open menu awaits) and a selector to close make none, and a screen-area setting waits
// for the menu.
TEST_F(ShareButtonsTest, TheSplitButtonMakesItsMenuWhenFirstOpened) {
  split_->SetSharingInformation(Information("Desktop", 0, -1, -1));
  split_->CloseScreenAreaSelector();
  split_->SetScreenAreaEnabled(false);
  EXPECT_FALSE(split_->IsMenuVisible());
  EXPECT_FALSE(split_->IsMenuMade());
  // Looks among the children instead of calling Menu(), which would make the very menu whose
  // absence is checked.
  EXPECT_EQ(split_->findChild<ShareMenu*>(), nullptr);

  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(split_);
  bool shown = false;
  QList<bool> areaRowsEnabled;
  // OpenMenu() keeps control until the menu closes, so the work on the open menu is queued
  // beforehand and runs from the event loop inside that call.
  QTimer::singleShot(0, [&] {
    shown = testsupport::ProcessEventsUntil([&] {
      auto* menu = split_->findChild<ShareMenu*>();
      return menu && testsupport::Exposed(menu);
    });
    ShareMenu* menu = split_->findChild<ShareMenu*>();
    if (!menu) return;
    // The area rows are built from this information, which the menu accepts now that it is open
    // and waiting.
    split_->SetSharingInformation(Information("Desktop", 0, -1, -1));
    for (int i = 0; i < menu->AreaRows()->count(); ++i) {
      // A layout item can be a spacer or a nested layout, for which widget() is null.
      if (QWidget* row = menu->AreaRows()->itemAt(i)->widget()) {
        areaRowsEnabled << row->isEnabled();
      }
    }
    // Lets OpenMenu() return; while the menu stays open the test cannot go on.
    menu->close();
  });
  split_->OpenMenu();
  EXPECT_TRUE(shown);
  ASSERT_TRUE(split_->IsMenuMade());
  EXPECT_EQ(split_->findChildren<ShareMenu*>().size(), 1);
  // Menu() must hand back the menu already made rather than add a second one.
  EXPECT_EQ(split_->Menu(), split_->findChild<ShareMenu*>());
  // One area row for each of the two screens, both disabled by the setting made before the menu
  // existed.
  EXPECT_EQ(areaRowsEnabled, QList<bool>({false, false}));
  EXPECT_EQ(Joined(Lines(recorder)),
            Joined(QStringList({"RequestSharingInformation()", "MenuClosed()"})));
}

TEST_F(ShareButtonsTest, Screenshots) {
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    ResetScheme(scheme);
    // Resolved again in each round, after the scheme change, so that the background takes the
    // color of the current scheme.
    window_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
        "QWidget#shareButtons { background-color:@surface; }"));
    window_->setObjectName("shareButtons");
    select_->SetCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"Desktop"}})"));
    dropdown_->SetCurrentSharingState(Parse(
        R"({"grab_info":{"grab_mode":"Desktop"},"shared_screen_title":{"short_title":"Screen 1"}})"));
    testsupport::ProcessEventsUntil([] { return false; }, 200ms);
    const std::string name = scheme == ColorManager::kLight ? "light" : "dark";
    EXPECT_TRUE(testsupport::SaveScreenshot(window_->grab().toImage(), "share-buttons-" + name));
  }
  // The color manager is shared by the whole process, so the light scheme is put back for the
  // tests that follow.
  ResetScheme(ColorManager::kLight);
}

}  // namespace
