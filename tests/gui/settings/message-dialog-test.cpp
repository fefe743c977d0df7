// The question box answers with the index of the button that closed it, whatever closed it: a
// click, Return on the default button, Escape on the escape button, or the window manager.

#include <functional>
#include <string>

#include <QPushButton>
#include <QTimer>

#include "contacts-test-support.h"
#include "gui/settings/message-dialog.h"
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
      const bool up =
          ProcessEventsUntil([dialog] { return testsupport::Exposed(dialog); }) &&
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

}  // namespace
