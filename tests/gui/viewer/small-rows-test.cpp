// The small rows and dialogs of the viewer's window: the checkable menu row, the zoom row's
// steps and limits, the time-out dialog with its help page, and the in-window notice.

#include <cstdlib>

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer/viewer-notification-widget.h"
#include "support/signal-recorder.h"
#include "toolkit-test-support.h"

// Takes the addresses the dialog hands to the desktop instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Grows with each opened address until a test clears it.
  QList<QUrl> urls;

 public slots:
  // QDesktopServices calls this by its name, given as the string "Open", so it must stay a slot
  // with a QUrl argument; renaming it breaks the handler only at run time.
  void Open(const QUrl& url) { urls << url; }
};

namespace {

using toolkittest::ProcessEventsUntil;

class SmallRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

// toggled() reports changes of the check mark only, while triggered() reports each activation,
// even one that leaves the mark as it was.
TEST_F(SmallRowsTest, AMenuRowTogglesOnlyOnAChange) {
  NCAppBarMenuItemWidget row("Toggle fullscreen");
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&row);
  row.SetChecked(false);  // the value it has
  row.SetChecked(true);
  row.SetChecked(true);
  row.trigger();  // already checked: triggered only
  row.SetChecked(false);
  // The row is unchecked here, so triggering checks it first: toggled(true) comes before
  // triggered().
  row.trigger();
  EXPECT_EQ(recorder.Lines(), QStringList({"toggled(true)", "triggered()", "toggled(false)",
                                           "toggled(true)", "triggered()"}));
  // Without mouse tracking Qt sends move events only while a button is held, and the row would not
  // follow a hovering pointer.
  EXPECT_TRUE(row.hasMouseTracking());
}

// A menu row is as large as the style makes a checkable menu item of its text.
TEST_F(SmallRowsTest, AMenuRowIsSizedLikeAMenuItem) {
  QMenu menu;
  // A real checkable item with the same text serves as the measure, so the test holds for whatever
  // style and font are in use.
  menu.addAction("Scale to fit window")->setCheckable(true);
  NCAppBarMenuItemWidget row("Scale to fit window");
  EXPECT_EQ(row.sizeHint().height(), menu.actionGeometry(menu.actions()[0]).height());
  NCAppBarZoomWidget zoom("Original size");
  EXPECT_EQ(zoom.sizeHint().height(), row.sizeHint().height());
  // The zoom row has to hold its two buttons and the value beside the text, hence the demand for
  // over 30 pixels more than a plain row.
  EXPECT_GT(zoom.sizeHint().width(), NCAppBarMenuItemWidget("Original size").sizeHint().width() + 30);
}

// Buttons move by 25 within 25 to 200 and stop at the limit: 110 goes up to 135, and 40 goes down
// to 25 rather than 15. SetZoom does not clamp; it ignores a value outside the range, so 24 and
// 201 leave 100.
TEST_F(SmallRowsTest, ZoomStepsAndLimits) {
  // Each case: steps ('+' ZoomIn through its button, '-' ZoomOut, 's' SetZoom without notice).
  const struct {
    const char* name;
    std::vector<std::pair<char, unsigned>> steps;
    unsigned zoom;
    QStringList signalsSeen;
    bool minusEnabled;
    bool plusEnabled;
  } kCases[] = {
      {"a new row", {}, 100, {}, true, true},
      {"four steps up reach 200 and stop",
       {{'+', 0}, {'+', 0}, {'+', 0}, {'+', 0}, {'+', 0}}, 200,
       {"ZoomValueChanged(125)", "ZoomValueChanged(150)", "ZoomValueChanged(175)",
        "ZoomValueChanged(200)"}, true, false},
      {"three steps down reach 25",
       {{'-', 0}, {'-', 0}, {'-', 0}, {'-', 0}}, 25,
       {"ZoomValueChanged(75)", "ZoomValueChanged(50)", "ZoomValueChanged(25)"}, false, true},
      {"110 without notice, then up to 135", {{'s', 110}, {'+', 0}}, 135,
       {"ZoomValueChanged(135)"}, true, true},
      {"down from 40 gives 25", {{'s', 40}, {'-', 0}}, 25, {"ZoomValueChanged(25)"}, false, true},
      {"24 and 201 change nothing", {{'s', 24}, {'s', 201}}, 100, {}, true, true},
      {"the same value changes nothing", {{'s', 100}}, 100, {}, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NCAppBarZoomWidget row("Original size");
    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(&row);
    for (const auto& [kind, value] : c.steps) {
      // click() does nothing on a disabled button. That is why the fifth step up adds no signal:
      // the button went off when 200 was reached.
      if (kind == '+') row.ZoomInButton()->click();
      if (kind == '-') row.ZoomOutButton()->click();
      // With false the value changes silently, so the 110 of its row is missing from the expected
      // signals.
      if (kind == 's') row.SetZoom(value, false);
    }
    EXPECT_EQ(row.Zoom(), c.zoom);
    // arg() replaces only the "%1"; the last percent sign stays, giving for example "135%".
    EXPECT_EQ(row.ValueLabel()->text(), QString("%1%").arg(c.zoom));
    EXPECT_EQ(recorder.Lines(), c.signalsSeen);
    EXPECT_EQ(row.ZoomOutButton()->isEnabled(), c.minusEnabled);
    EXPECT_EQ(row.ZoomInButton()->isEnabled(), c.plusEnabled);
  }
}

TEST_F(SmallRowsTest, TheZoomRowTakesItsMenusColoursOnceAndKeepsThemWhileUnchanged) {
  QMenu menu;
  QPalette palette = menu.palette();
  // Two different colours show which palette group ends up where: the active one in the label and
  // the enabled buttons, the disabled one in the ":disabled" rule.
  palette.setColor(QPalette::Active, QPalette::Text, QColor("#123456"));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor("#abcdef"));
  menu.setPalette(palette);
  // Off the screen: the row paints as hovered where the shared display's pointer is, and other
  // tests move it.
  menu.move(-10000, -10000);
  auto* row = new NCAppBarZoomWidget("Original size", &menu);
  row->resize(row->sizeHint());
  // grab() renders the row without showing it, and that paint is what makes it take over the
  // menu's colours.
  row->grab();  // one paint
  const QString sheet = row->ValueLabel()->styleSheet();
  EXPECT_EQ(sheet, ".QLabel { background-color:transparent; color:#123456; }");
  EXPECT_EQ(row->ZoomInButton()->styleSheet(),
            ".QPushButton { border:none; background-color:transparent; color:#123456; }"
            ".QPushButton:disabled { color:#abcdef; }");
  // An unchanged palette does not set the sheets again (which would re-polish the row).
  row->ValueLabel()->setStyleSheet("marker");
  row->grab();
  EXPECT_EQ(row->ValueLabel()->styleSheet(), "marker");
}

TEST_F(SmallRowsTest, TheTimeoutDialogNamesThePeerAsTextAndCloseRejects) {
  // Created before the dialog, so that the "create" line is caught as well.
  toolkittest::LogLines logs;
  // On the heap, so that the test can delete it and still check the "destroy" line afterwards.
  auto* dialog = new NCConnectionTimeoutDialog();
  EXPECT_EQ(dialog->windowTitle(), "Unable to connect");
  EXPECT_EQ(dialog->size(), QSize(500, 130));
  dialog->SetPeerName("<b>Ann</b>");
  EXPECT_EQ(dialog->Message(), "The connection between <b>Ann</b> and you has timed out, it was "
                               "thus not possible to join their screen.");
  // The message keeps the name's tags as they are, so the label must be plain text to show them as
  // characters. The label is found by its position, so one created before it would shift the
  // index.
  EXPECT_EQ(dialog->findChildren<QLabel*>()[1]->textFormat(), Qt::PlainText);
  dialog->show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->isVisible(); }));
  dialog->CloseButton()->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  delete dialog;
  EXPECT_EQ(logs.With("NCConnectionTimeoutDialog: "),
            std::vector<std::string>({"NCConnectionTimeoutDialog: create",
                                      "NCConnectionTimeoutDialog: show event",
                                      "NCConnectionTimeoutDialog: destroy"}));
}

// The help page opens in the desktop's browser only for an https address, and the dialog stays
// open; without an address the link says so once.
TEST_F(SmallRowsTest, TheHelpLinkOpensOnlyAnHttpsPage) {
  UrlCatcher catcher;
  // Schemes that must be refused are caught too: if the dialog did open one, it would show up in
  // the catcher instead of starting a program.
  for (const char* scheme : {"https", "http", "file", "javascript"}) {
    QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  }
  toolkittest::LogLines logs;
  NCConnectionTimeoutDialog dialog;
  dialog.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));
  // The last row has the right scheme but no host, so checking for https alone is not enough to
  // pass.
  const struct {
    const char* address;
    const char* opened;  // empty: nothing
  } kCases[] = {
      {"https://help.example.com/timeouts", "https://help.example.com/timeouts"},
      {"http://help.example.com/timeouts", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"https:///no-host", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    catcher.urls.clear();
    // Set while the dialog already exists, so the address has to be read at each click and not
    // once at construction.
    setenv("VELNOR_TIMEOUT_HELP_URL", c.address, 1);
    emit dialog.HelpLink()->Clicked();
    EXPECT_EQ(catcher.urls.size(), std::string(c.opened).empty() ? 0 : 1);
    if (!catcher.urls.isEmpty()) {
      EXPECT_EQ(catcher.urls[0].toString(), c.opened);
    }
    EXPECT_TRUE(dialog.isVisible());
  }
  // An empty variable counts as no address. The link is used twice, but the log line may appear
  // only once.
  setenv("VELNOR_TIMEOUT_HELP_URL", "", 1);
  catcher.urls.clear();
  emit dialog.HelpLink()->Clicked();
  emit dialog.HelpLink()->Clicked();
  EXPECT_TRUE(catcher.urls.isEmpty());
  EXPECT_EQ(logs.Count("NCConnectionTimeoutDialog: no help page address is set, the help page "
                       "is not opened"),
            1);
  // The environment and the URL handlers belong to the whole process, so both are put back; the
  // handlers go while the catcher they point to still exists.
  unsetenv("VELNOR_TIMEOUT_HELP_URL");
  for (const char* scheme : {"https", "http", "file", "javascript"}) {
    QDesktopServices::unsetUrlHandler(scheme);
  }
}

TEST_F(SmallRowsTest, TheNoticeShowsItsTextsAsTextAndTurnsWhileActive) {
  QWidget window;
  window.resize(400, 200);
  auto* notice = new NCNotificationWidget(&window);
  // isVisible() is true only if the parents are shown too, so without this the check on the active
  // notice would fail.
  window.show();
  notice->SetTexts("Reconnecting", "<i>Ann</i>'s screen will be back soon");
  EXPECT_EQ(notice->TitleLabel()->text(), "Reconnecting");
  EXPECT_EQ(notice->TitleLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(notice->TextLabel()->textFormat(), Qt::PlainText);
  EXPECT_GE(notice->width(), notice->TextLabel()->width());
  notice->SetActive(true);
  EXPECT_TRUE(notice->isVisible());
  // An ASSERT, because the animation is dereferenced right below and again after the notice is
  // switched off.
  ASSERT_NE(notice->Spinner()->Rotation(), nullptr);
  EXPECT_EQ(notice->Spinner()->Rotation()->state(), QAbstractAnimation::Running);
  notice->SetActive(false);
  EXPECT_FALSE(notice->isVisible());
  // Only "not running" is asked for, so a paused animation would do as well as a stopped one.
  EXPECT_NE(notice->Spinner()->Rotation()->state(), QAbstractAnimation::Running);
}

}  // namespace

#include "small-rows-test.moc"
