// The meeting request popup answers exactly once whatever ends it; the meeting-link window shows
// the link and goes away with its button.

#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "contacts-test-support.h"
#include "gui/settings/join-meeting-request-dialog.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/toolkit/color-manager.h"
#include "support/child-process.h"
#include "support/color-schemes.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"

namespace {

using contactstest::OwnDisplayTest;
using testsupport::ProcessEventsUntil;

using MeetingDialogsTest = OwnDisplayTest;

TEST_F(MeetingDialogsTest, RequestPopupAnswersOnceWhateverEndsIt) {
  struct Row {
    const char* way;
    QStringList answers;
  } rows[] = {
      {"Accept", {"Yes()"}}, {"Ignore", {"No()"}},
      {"Escape", {"No()"}},  {"window manager close", {"No()"}},
      {"owner hides", {}},
  };
  // A popup per request, as the main window makes them.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    JoinMeetingRequestDialog popup;
    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(&popup);
    popup.Initialize("ada@example.com", "Ada <b>Lovelace</b>");
    popup.Exec();
    ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&popup); }));
    // As a pager asks it: openbox may refuse the program's own request for a window shown
    // after earlier input, since it takes it for a window stealing the focus.
    ASSERT_TRUE(Xdo("windowactivate " + std::to_string(popup.winId())));
    ASSERT_TRUE(ProcessEventsUntil([&] { return popup.isActiveWindow(); }));
    const std::string way = row.way;
    if (way == "Accept") {
      EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(popup.frameGeometry()),
                                              "settings-meeting-request"));
    }
    if (way == "Accept" || way == "Ignore") {
      QPushButton* button = way == "Accept" ? popup.AcceptButton() : popup.IgnoreButton();
      ASSERT_TRUE(ClickAt(button, button->rect().center()));
    } else if (way == "Escape") {
      ASSERT_TRUE(Xdo("key Escape"));
    } else if (way == "window manager close") {
      // By its id: the window manager's idea of the active window may lag behind Qt's.
      ASSERT_EQ(display_.Status("wmctrl -i -c " + std::to_string(popup.winId())), 0);
    } else {
      popup.Hide();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return !popup.isVisible(); }));
    // The dialog's rejection after Escape or a close has run by now: it follows the hide in
    // the same call.
    // QDialog's own finished and rejected signals aside.
    QStringList answers = recorder.Lines();
    answers.removeIf([](const QString& line) { return line != "Yes()" && line != "No()"; });
    EXPECT_EQ(answers, row.answers);
  }
}

TEST_F(MeetingDialogsTest, LinkWindowShowsTheLinkAndCloses) {
  MeetingLinkDialog dialog;
  const QString link = "https://velnor.example.com/meet/" + QString(80, 'a');
  dialog.SetLink(link);
  dialog.ShowOnTop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_EQ(dialog.Link(), link);
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(dialog.frameGeometry()),
                                          "settings-meeting-link"));
  // The beginning of a link longer than the field is what shows.
  EXPECT_EQ(dialog.findChild<QLineEdit*>()->cursorPosition(), 0);
  ASSERT_TRUE(ClickAt(dialog.CloseButton(), dialog.CloseButton()->rect().center()));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !dialog.isVisible(); }));
}

TEST_F(MeetingDialogsTest, CopyPutsTheLinkOnTheClipboardAndSaysSoForAWhile) {
  MeetingLinkDialog dialog;
  const std::string link = "https://velnor.example.com/meet/abc-123";
  dialog.SetLink(QString::fromStdString(link));
  // Long while the screenshots are taken.
  dialog.NoticeTimer()->setInterval(600000);
  dialog.ShowOnTop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_NE(
      display_.Run("xprop -id " + std::to_string(dialog.winId()) + " _VELNOR_EXCLUDE_FROM_CAPTURE")
          .find("= 1"),
      std::string::npos);
  EXPECT_TRUE(dialog.Notice()->isHidden());
  ASSERT_TRUE(ClickAt(dialog.CopyButton(), dialog.CopyButton()->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Notice()->isVisible(); }));
  // The notice sits inside the right end of the field, left of the copy button.
  EXPECT_EQ(dialog.Notice()->geometry().right() + 1, dialog.CopyButton()->x());
  EXPECT_EQ(dialog.Notice()->text(), "Copied!");
  // Another client reads what the clipboard holds while the program serves it.
  const std::string pastedPath = testsupport::Dirs().root + "/pasted";
  testsupport::ChildProcess xclip;
  testsupport::SpawnOptions options = display_.ChildOptions();
  options.stdoutPath = pastedPath;
  ASSERT_TRUE(xclip.Start("/usr/bin/xclip", {"-o", "-selection", "clipboard"}, options));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !xclip.Running(); }));
  EXPECT_EQ(testsupport::ReadFile(pastedPath), link);
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    const QColor surface(ColorManager::Instance()->Color(Surface));
    EXPECT_TRUE(ProcessEventsUntil([&] {
      const QImage shot = testsupport::ScreenShot(dialog.geometry());
      return !shot.isNull() && shot.pixelColor(5, dialog.height() - 5) == surface;
    }));
    EXPECT_TRUE(
        testsupport::SaveScreenshot(testsupport::ScreenShot(dialog.frameGeometry()),
                                    std::string("settings-meeting-link-copied-") + scheme.name));
  }
  testsupport::SetScheme(1);
  // Short now, so that the test sees the notice go: a second copy starts the time afresh.
  dialog.NoticeTimer()->setInterval(300);
  ASSERT_TRUE(ClickAt(dialog.CopyButton(), dialog.CopyButton()->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return dialog.NoticeTimer()->interval() == 300 && dialog.NoticeTimer()->isActive(); }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.Notice()->isHidden(); }));
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MeetingDialogsTest, MinimisingTheLinkWindowClosesIt) {
  MeetingLinkDialog dialog;
  dialog.SetLink("https://velnor.example.com/meet/1");
  dialog.ShowOnTop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  ASSERT_TRUE(Xdo("windowminimize " + std::to_string(dialog.winId())));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.isVisible(); }));
  // The next link reuses it, in front again.
  dialog.SetLink("https://velnor.example.com/meet/2");
  dialog.ShowOnTop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_EQ(dialog.Link(), "https://velnor.example.com/meet/2");
}

}  // namespace
