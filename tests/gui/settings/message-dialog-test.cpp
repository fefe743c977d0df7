// The question box answers with the index of the button that closed it, whatever closed it: a
// click, Return on the default button, Escape on the escape button, or the window manager.

#include <functional>
#include <string>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "contacts-test-support.h"
#include "gui/settings/message-dialog.h"
#include "gui/toolkit/color-manager.h"
#include "support/color-schemes.h"
#include "support/process-events.h"

namespace {

using contactstest::OwnDisplayTest;
using testsupport::ProcessEventsUntil;

class MessageDialogTest : public OwnDisplayTest {
 protected:
  // Runs the box modally and, once it is up and active, does `act` to it.
  int Run(MessageDialog* dialog, const std::function<void(MessageDialog*)>& act) {
    QTimer::singleShot(0, [this, dialog, act] {
      // Activated as a pager asks it: openbox may refuse the program's own request for a
      // window shown after earlier input, taking it for a window stealing the focus.
      const bool up = ProcessEventsUntil([dialog] { return testsupport::Exposed(dialog); }) &&
                      Xdo("windowactivate " + std::to_string(dialog->winId())) &&
                      ProcessEventsUntil([dialog] { return dialog->isActiveWindow(); });
      EXPECT_TRUE(up);
      if (up) act(dialog);
    });
    return dialog->exec();
  }
};

TEST_F(MessageDialogTest, EachWayOfClosingAnswersItsButton) {
  struct Row {
    const char* way;
    int clicked;
    int result;
  } rows[] = {
      {"Return", 0, QDialog::Accepted},
      {"Escape", 0, QDialog::Accepted},
      {"click Allow", 1, QDialog::Accepted},
      {"window manager close", -1, QDialog::Rejected},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    MessageDialog dialog("Velnor", "Command-line tool",
                         "Allow the Velnor command-line tool to access your sessions?");
    const int deny = dialog.AddButton("Don't Allow", false);
    const int allow = dialog.AddButton("Allow", true);
    EXPECT_EQ(deny, 0);
    EXPECT_EQ(allow, 1);
    dialog.SetDefaultButton(deny);
    dialog.SetEscapeButton(deny);
    const std::string way = row.way;
    const int result = Run(&dialog, [&](MessageDialog* box) {
      if (way == "Return") {
        EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(box->frameGeometry()),
                                                "settings-message-dialog"));
      }
      if (way == "Return" || way == "Escape") {
        EXPECT_TRUE(Xdo("key " + way));
      } else if (way == "click Allow") {
        QPushButton* button = box->Button(allow);
        EXPECT_TRUE(ClickAt(button, button->rect().center()));
      } else {
        EXPECT_EQ(display_.Status("wmctrl -c Velnor"), 0);
      }
    });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(dialog.ClickedButton(), row.clicked);
  }
}

TEST_F(MessageDialogTest, EscapeWithoutEscapeButtonKeepsTheBoxOpen) {
  MessageDialog dialog("Velnor", "", "Nothing to escape from.");
  const int ok = dialog.AddButton("OK", true);
  // The server hands the key and the click over in this order: had Escape closed the box, the
  // click would find no button and the box would answer -1.
  const int result = Run(&dialog, [&](MessageDialog* box) {
    EXPECT_TRUE(Xdo("key Escape"));
    QPushButton* button = box->Button(ok);
    EXPECT_TRUE(ClickAt(button, button->rect().center()));
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dialog.ClickedButton(), ok);
}

TEST_F(MessageDialogTest, ButtonsAreWideEnoughForTheirTextsAndAtLeast96) {
  MessageDialog dialog("Velnor", "", "Widths.");
  const QString longText = "Allow the command-line tool to read every session for ever";
  const int shortButton = dialog.AddButton("OK", false);
  const int longButton = dialog.AddButton(longText, true);
  EXPECT_EQ(dialog.Button(shortButton)->minimumWidth(), 96);
  const int advance = dialog.Button(longButton)->fontMetrics().horizontalAdvance(longText);
  ASSERT_GT(advance + 40, 96);
  EXPECT_EQ(dialog.Button(longButton)->minimumWidth(), advance + 40);
  EXPECT_EQ(MessageDialog::ButtonMinimumWidth(dialog.Button(longButton), longText), advance + 40);
  // An index beyond the list changes nothing.
  dialog.SetDefaultButton(5);
  EXPECT_FALSE(dialog.Button(shortButton)->isDefault());
  EXPECT_FALSE(dialog.Button(longButton)->isDefault());
  EXPECT_EQ(dialog.width(), 480);
}

TEST_F(MessageDialogTest, DetailsUnfoldAndFoldWithTheirButton) {
  MessageDialog dialog("Velnor", "The tool could not be set up", "Its report follows.");
  const int ok = dialog.AddButton("OK", true);
  dialog.SetDetails("");
  EXPECT_TRUE(dialog.DetailsButton()->isHidden());
  dialog.SetDetails("line 1\nline 2");
  EXPECT_FALSE(dialog.DetailsButton()->isHidden());
  EXPECT_EQ(dialog.DetailsButton()->text(), "Show details");
  // Under a heading the text is the secondary line; without one it is the primary text.
  const QString secondary = ColorManager::Instance()->Color(TextSecondary);
  EXPECT_TRUE(dialog.TextLabel()->styleSheet().contains(secondary, Qt::CaseInsensitive));
  MessageDialog plain("Velnor", "", "No heading.");
  EXPECT_TRUE(plain.TextLabel()->styleSheet().contains(ColorManager::Instance()->Color(TextPrimary),
                                                       Qt::CaseInsensitive));
  const int width = dialog.DetailsButton()->minimumWidth();
  const int result = Run(&dialog, [&](MessageDialog* box) {
    QPushButton* details = box->DetailsButton();
    const int folded = box->height();
    EXPECT_TRUE(ClickAt(details, details->rect().center()));
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->DetailsBox()->isVisible(); }));
    EXPECT_EQ(box->DetailsBox()->height(), 140);
    EXPECT_EQ(box->DetailsBox()->toPlainText(), "line 1\nline 2");
    EXPECT_EQ(details->text(), "Hide details");
    EXPECT_EQ(details->minimumWidth(), width);
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->height() > folded; }));
    for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
      testsupport::SetScheme(scheme.scheme);
      // Drawn once the unfolded box shows the scheme's panel colour on the screen.
      const QColor panel(ColorManager::Instance()->Color(Panel));
      const QPoint inBox =
          box->DetailsBox()->mapTo(box, QPoint(box->DetailsBox()->width() - 20, 100));
      EXPECT_TRUE(ProcessEventsUntil([&] {
        const QImage shot = testsupport::ScreenShot(box->geometry());
        return !shot.isNull() && shot.pixelColor(inBox) == panel;
      }));
      EXPECT_TRUE(
          testsupport::SaveScreenshot(testsupport::ScreenShot(box->geometry()),
                                      std::string("settings-message-details-") + scheme.name));
    }
    testsupport::SetScheme(1);
    EXPECT_TRUE(ClickAt(details, details->rect().center()));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !box->DetailsBox()->isVisible(); }));
    EXPECT_EQ(details->text(), "Show details");
    EXPECT_TRUE(ProcessEventsUntil([&] { return box->height() == folded; }));
    QPushButton* button = box->Button(ok);
    EXPECT_TRUE(ClickAt(button, button->rect().center()));
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dialog.ClickedButton(), ok);
}

}  // namespace
