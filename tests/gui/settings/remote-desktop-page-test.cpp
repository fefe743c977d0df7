// The remote desktop section and its password dialog: what the user types is checked before
// anything leaves, the pair travels to the core stand-in, and the stand-in's verdict comes back
// through the mirror to the still-open dialog.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include "gui/app/application-ipc-server.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/settings/configuration-password-dialog.h"
#include "gui/settings/remote-desktop-configuration-widget.h"
#include "gui/shell/ui-output-controller.h"
#include "settings-page-fixture.h"
#include "gui/toolkit/color-manager.h"
#include "support/color-schemes.h"
#include "support/core-standin.h"
#include "support/log-capture.h"
#include "support/message-boxes.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::CoreCommands;
using testsupport::ProcessEventsUntil;

constexpr char kGuidelines[] =
    "Password guidelines: \n - alphanumerical characters or symbols \n - between 6 and 64 "
    "characters long.";
// These two texts are expected both from the dialog's own check and from the core's refusals, so
// the two sources must keep the same wording.
constexpr char kDiffers[] =
    "Password and password verification differs, please enter the same passwords.";

using settingstest::Record;

class RemoteDesktopTest : public settingstest::CoreMirrorTest {
 protected:
  void SetUp() override {
    CoreMirrorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    BuildDialog();
    // A fatal failure inside BuildDialog returns from that function alone, so it is asked for here
    // before dialog_ is used.
    if (HasFatalFailure()) return;
    using D = ConfigurationDialog;
    using O = UiOutputController;
    QObject::connect(dialog_.get(), &D::OutSaveConfigurationSignal, &output_,
                     &O::SaveConfiguration);
    QObject::connect(dialog_.get(), &D::OutChangePasswordSignal, &output_,
                     qOverload<const QString&, const QString&>(&O::ChangePassword));
    QObject::connect(dialog_.get(), &D::OutChangePasswordAdminSignal, &output_,
                     qOverload<const QString&, const QString&>(&O::ChangePasswordAdmin));
    QObject::connect(dialog_.get(), &D::OutUnsetPasswordSignal, &output_, &O::UnsetPassword);
    QObject::connect(dialog_.get(), &D::OutUnsetAdminPasswordSignal, &output_,
                     &O::UnsetAdminPassword);
  }

  RemoteDesktopConfigurationWidget* Page() {
    return dialog_->findChild<RemoteDesktopConfigurationWidget*>();
  }
  // The same object is used for the user's and the admin's password, so a pointer taken once stays
  // good for both.
  ConfigurationPasswordDialog* PasswordDialog() { return Page()->PasswordDialogWidget(); }
  template <typename T>
  T* Control(QWidget* in, const char* name) {
    // A wrong name and a wrong type both give null. EXPECT is used because ASSERT does not compile
    // in a function that returns a value; the name in the message tells which control was missed.
    T* control = in->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  bool Click(QWidget* widget) { return ClickAt(widget, widget->rect().center()); }
  // The xdotool words of a click in the middle of `widget`.
  static std::string ClickWords(QWidget* widget) {
    // The position is worked out at the time of the call, so the widget must already be in its
    // final place. A centre at 300, 200 gives "mousemove --sync 300 200 click 1 "; --sync lets the
    // pointer arrive before the button is pressed.
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return "mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
           " click 1 ";
  }
  // Types `text` into `field` with real keys; what xdotool cannot type (a tab moves the focus)
  // goes in as the field's own insertion.
  bool Enter(QLineEdit* field, const QString& text) {
    if (!ClickAt(field, field->rect().center())) return false;
    // Keys go to whatever holds the focus, so nothing is typed until the field has it.
    if (!ProcessEventsUntil([&] { return field->hasFocus(); })) {
      ADD_FAILURE() << "no focus; active " << field->window()->isActiveWindow() << " modal "
                    << (QApplication::activeModalWidget() != nullptr);
      return false;
    }
    // Text left from the case before would otherwise stay in front of the new one.
    field->clear();
    bool typable = true;
    // Typable means U+0020 to U+007E without the single quote, which would end the quoting of the
    // command below. A tab (U+0009) and é (U+00E9) fall outside and take the other branch.
    for (QChar c : text) typable = typable && c.unicode() >= 0x20 && c.unicode() < 0x7F && c != '\'';
    if (typable && !text.isEmpty()) {
      if (!Xdo("type --delay 20 -- '" + text.toStdString() + "'")) return false;
    } else {
      field->insert(text);
    }
    // The keys arrive one by one through the event loop, so the whole text is waited for. The
    // password echo mode changes what is drawn, not what text() returns.
    const bool entered = ProcessEventsUntil([&] { return field->text() == text; });
    if (!entered) ADD_FAILURE() << "typed " << field->text().toStdString();
    return entered;
  }

  // Types `text` into both fields of the password dialog and clicks "Ok", with real input; the
  // events queue up in order while the dialog's own loop runs.
  void TypeTwiceAndConfirm(ConfigurationPasswordDialog* dialog, const std::string& text) {
    for (const char* field : {"new_password", "password_verification"}) {
      // No wait for the focus is needed between click and keys: they are handled in the order they
      // were sent, so the click has moved the focus before the first key arrives.
      display_.Status("xdotool " + ClickWords(Control<QLineEdit>(dialog, field)));
      // The single quotes keep spaces and the ampersand of the tests' passwords in one argument. A
      // text with a single quote in it cannot be passed here.
      display_.Status("xdotool type --delay 20 -- '" + text + "'");
    }
    display_.Status("xdotool " + ClickWords(Control<QPushButton>(dialog, "ok")));
  }
  // Runs `act` once `widget` is shown and active, from the event loop (also a nested one).
  static void WhenActive(QWidget* widget, std::function<void()> act) {
    // The timer has no parent and removes itself after the first hit. Until then it goes on
    // polling, so the widget and whatever `act` refers to must outlive the wait.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, widget, act] {
      if (!widget->isVisible() || !widget->isActiveWindow()) return;
      // Stopped before `act` runs, so that an event loop inside `act` cannot start it a second
      // time. deleteLater is used because the timer is still delivering its own signal.
      poll->stop();
      poll->deleteLater();
      act();
    });
    poll->start(10);
  }

};

// Each row ends in one of two ways: a warning box and no signal at all, or one signal with both
// texts and no box.
TEST_F(RemoteDesktopTest, TypedPasswordsFollowTheRule) {
  // The pair stops at the dialog's signal here: no verdict comes back to close it.
  QObject::disconnect(dialog_.get(), &ConfigurationDialog::OutChangePasswordSignal, &output_,
                      nullptr);
  ConfigurationPasswordDialog* dialog = PasswordDialog();
  dialog->Prepare(false);
  ASSERT_TRUE(ShowActive(dialog));
  QLineEdit* password = Control<QLineEdit>(dialog, "new_password");
  QLineEdit* verification = Control<QLineEdit>(dialog, "password_verification");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(verification->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->windowTitle(), "Password modification");

  struct Case {
    QString password;
    QString verification;
    const char* box;  // the warning's title, null when the pair is handed on
  };
  const QString six = "abc123";
  // The lengths sit on both sides of each limit: 5 is refused and 6 accepted, 8 times 8 = 64 is
  // accepted and 64 + 1 = 65 refused. The accented letter and the tab are refused for their
  // characters, while space and tilde, the two ends of printable ASCII, pass. The last pair
  // differs in the case of one letter.
  const std::vector<Case> cases = {
      {"abc12", "abc12", "Invalid password"},
      {six, six, nullptr},
      {QString("Abcdefg1").repeated(8), QString("Abcdefg1").repeated(8), nullptr},
      {QString("Abcdefg1").repeated(8) + "z", QString("Abcdefg1").repeated(8) + "z",
       "Invalid password"},
      {QString::fromUtf8("abcdé1"), QString::fromUtf8("abcdé1"), "Invalid password"},
      {"abc\t123", "abc\t123", "Invalid password"},
      {"!#$%&*", "!#$%&*", nullptr},
      {" ~{}@ ", " ~{}@ ", nullptr},
      {"Secret1", "secret1", "Password verification failed"},
  };
  testsupport::SignalRecorder recorder;
  // Recording every signal, and not just the password one, lets an empty record prove that nothing
  // left the dialog.
  recorder.RecordEverySignal(dialog);
  // The loop never closes a warning itself and relies on the recorder for that; an open modal box
  // would block the input of the next row.
  testsupport::BoxRecorder boxes;
  testsupport::LogCapture log;
  for (const Case& c : cases) {
    const QString what = c.password + " / " + c.verification;
    // What is expected below counts from this row, so the records of the row before must go first.
    recorder.Clear();
    boxes.Clear();
    ASSERT_TRUE(Enter(password, c.password)) << what.toStdString();
    ASSERT_TRUE(Enter(verification, c.verification)) << what.toStdString();
    ASSERT_TRUE(ClickAt(Control<QPushButton>(dialog, "ok"), QPoint(5, 5)));
    if (c.box) {
      ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Boxes().empty(); })) << what.toStdString();
      EXPECT_EQ(boxes.Boxes().front().title, c.box);
      // The title decides which of the two texts belongs to the box. The std::string makes this a
      // comparison of characters, where two char pointers would be compared by address.
      EXPECT_EQ(boxes.Boxes().front().text,
                QString(c.box == std::string("Invalid password") ? kGuidelines : kDiffers));
      EXPECT_EQ(boxes.Boxes().front().icon, QMessageBox::Warning);
      EXPECT_TRUE(recorder.Signals().isEmpty()) << what.toStdString();
      // The fields keep what was typed.
      EXPECT_EQ(password->text(), c.password);
    } else {
      ASSERT_TRUE(recorder.WaitForCount(1)) << what.toStdString();
      EXPECT_EQ(recorder.Signals().front().name, "ChangePasswordSignal");
      // Both fields are handed on exactly as typed, the spaces at the ends included.
      EXPECT_EQ(recorder.Signals().front().arguments,
                (QVariantList{c.password, c.verification}));
      EXPECT_TRUE(boxes.Boxes().empty());
    }
    EXPECT_TRUE(dialog->isVisible()) << what.toStdString();
    // MatchesRule judges one password by itself, so the row that fails on its verification still
    // passes here. The null test stands first because a null title must not reach the std::string
    // comparison.
    EXPECT_EQ(dialog->MatchesRule(c.password), c.box == nullptr ||
                                                   c.box == std::string("Password verification failed"));
  }
  // Neither an accepted password nor one refused for its verification may turn up in the log.
  for (const std::string& line : log.Texts()) {
    EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
    EXPECT_EQ(line.find("Secret1"), std::string::npos) << line;
  }

  // Cancel sends nothing; the next preparation starts empty, with the admin's texts.
  recorder.Clear();
  // Filled again, so that the empty field after the next Prepare shows that Prepare cleared it.
  password->setText(six);
  ASSERT_TRUE(ClickAt(Control<QPushButton>(dialog, "cancel"), QPoint(5, 5)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog->isVisible(); }));
  // Closing a dialog emits signals of its own, such as finished and rejected, so the record need
  // not be empty; it just must not name a password change.
  EXPECT_FALSE(recorder.Lines().join(" ").contains("ChangePassword")) << recorder.Lines().join(" ").toStdString();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  dialog->Prepare(true);
  EXPECT_EQ(dialog->windowTitle(), "Admin password modification");
  // findChildren gives the labels in the order they were added to the dialog, so a new label ahead
  // of these two would shift both indices.
  EXPECT_EQ(dialog->findChildren<QLabel*>().at(0)->text(), "New admin password:");
  EXPECT_EQ(dialog->findChildren<QLabel*>().at(1)->text(), "New admin password (verification):");
  EXPECT_TRUE(password->text().isEmpty());
}

// Sends each outcome as the core would, for both keys, and checks the box it raises, that the
// fields are emptied, and whether the dialog closes.
TEST_F(RemoteDesktopTest, EachVerdictReachesItsBox) {
  ConfigurationPasswordDialog* dialog = PasswordDialog();
  QLineEdit* password = Control<QLineEdit>(dialog, "new_password");
  QLineEdit* verification = Control<QLineEdit>(dialog, "password_verification");
  struct Case {
    const char* key;
    const char* outcome;
    const char* title;  // null: no box
    const char* text;
    bool closes;
  };
  const char* const kDone = "Password successfully changed.";
  const char* const kDiffer = "User password and admin password must differ.";
  // The dialog stays open through the refusals; the word it does not know and the two
  // successes close it last.
  const std::vector<Case> cases = {
      {"password", "invalid_password_format", "Invalid password", kGuidelines, false},
      {"password", "password_verification_failed", "Password verification failed", kDiffers, false},
      {"password", "passwords_must_differ", "Invalid password", kDiffer, false},
      {"password_admin", "invalid_password_format", "Invalid password", kGuidelines, false},
      {"password_admin", "password_verification_failed", "Password verification failed", kDiffers,
       false},
      {"password_admin", "passwords_must_differ", "Invalid password", kDiffer, false},
      {"password", "weird", nullptr, nullptr, false},
      {"password", "ok", "Change password succeeded", kDone, true},
      {"password_admin", "ok", "Change admin password succeeded", kDone, true},
  };
  std::vector<std::string> exclusion;
  // The callback reads the window property while the box is still up, since its window is gone
  // afterwards. The box is the active modal widget at that moment.
  testsupport::BoxRecorder boxes([&] {
    QWidget* box = QApplication::activeModalWidget();
    exclusion.push_back(display_.Run("xprop -id " + std::to_string(box->winId()) + " " +
                                     kCaptureExclusionProperty + " 2>/dev/null"));
  });
  for (const Case& c : cases) {
    boxes.Clear();
    exclusion.clear();
    const std::string what = std::string(c.key) + " " + c.outcome;
    // The dialog is prepared for the password the outcome is about: the admin's for
    // "password_admin", the user's otherwise.
    dialog->Prepare(std::string(c.key) == "password_admin");
    // Taking the address works because the loop variable is a reference into the vector. The first
    // row opens the dialog; the later ones find it open after a refusal.
    if (&c == &cases.front()) {
      ASSERT_TRUE(ShowActive(dialog));
    } else if (!dialog->isVisible()) {
      // Reached by the last two rows, as the row before each of them closed the dialog. Being
      // drawn is enough here, because the fields are filled by setText and not by keys.
      dialog->show();
      ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(dialog); })) << what;
    }
    // Both fields get a text, so that finding them empty after the box means something.
    password->setText("abcdef");
    verification->setText("abcdef");
    Json::Value message = Record("server", c.key, c.outcome);
    // Record builds the setting; this type makes it the message the core sends when a value has
    // changed.
    message["type"] = "updated_configuration";
    testsupport::CoreSendToGui(message);
    if (c.title) {
      ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Boxes().empty(); })) << what;
      EXPECT_EQ(boxes.Boxes().front().title, c.title) << what;
      EXPECT_EQ(boxes.Boxes().front().text, c.text) << what;
      // Outcomes that close the dialog are good news and use the information icon; refusals use
      // the warning icon.
      EXPECT_EQ(boxes.Boxes().front().icon,
                c.closes ? QMessageBox::Information : QMessageBox::Warning);
      EXPECT_EQ(boxes.Boxes().front().buttons, QMessageBox::Close);
      EXPECT_FALSE(boxes.Boxes().front().hasDefault);
      ASSERT_EQ(exclusion.size(), 1u);
      // xprop prints a set property as "name = 1" and a missing one without any "= 1", so this
      // finds the exclusion flag on the box itself.
      EXPECT_NE(exclusion.front().find("= 1"), std::string::npos) << exclusion.front();
      EXPECT_TRUE(password->text().isEmpty() && verification->text().isEmpty()) << what;
      // For a refusal `closes` is false and this waits for a visible dialog; for a success it is
      // true and this waits for a hidden one.
      ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->isVisible() != c.closes; })) << what;
      if (!c.closes) {
        // After a refusal the user can type again at once, without clicking into the field.
        EXPECT_TRUE(ProcessEventsUntil([&] { return password->hasFocus(); })) << what;
      }
    } else {
      // A word the page does not know: a known one sent after it is the next thing seen.
      message["configuration_value"] = "ok";
      // Messages are handled in the order they are sent. A box for the unknown word would
      // therefore come first, and both the count and the title below would differ.
      testsupport::CoreSendToGui(message);
      ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Boxes().empty(); }));
      EXPECT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes().front().title, "Change password succeeded");
      ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog->isVisible(); }));
    }
  }
}

TEST_F(RemoteDesktopTest, AnOutcomeWithoutAnOpenDialogShowsNothing) {
  // As a settings window built after a change is handed the document that still holds it.
  testsupport::BoxRecorder boxes([] {});
  // With the password dialog closed, these two successes must pass without a box.
  ConfigManager::Instance()->ApplySetting(Record("server", "password", "ok"));
  ConfigManager::Instance()->ApplySetting(Record("server", "password_admin", "ok"));
  ConfigurationPasswordDialog* dialog = PasswordDialog();
  dialog->Prepare(false);
  ASSERT_TRUE(ShowActive(dialog));
  // The same road with the dialog open does raise a box, which shows that the silence before came
  // from the closed dialog.
  ConfigManager::Instance()->ApplySetting(Record("server", "password", "invalid_password_format"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.Boxes().empty(); }));
  // A box from either of the earlier successes would stand at the front with another title.
  EXPECT_EQ(boxes.Boxes().front().title, "Invalid password");
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(RemoteDesktopTest, SetAndUnsetThroughTheCore) {
  dialog_->Init();
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kRemoteControl);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QPushButton* set = Control<QPushButton>(Page(), "set_password");
  QPushButton* unset = Control<QPushButton>(Page(), "unset_password");
  QPushButton* setAdmin = Control<QPushButton>(Page(), "set_admin_password");
  QPushButton* unsetAdmin = Control<QPushButton>(Page(), "unset_admin_password");
  // No emptiness flag has moved the buttons yet, so each can be clicked.
  for (QPushButton* button : {set, unset, setAdmin, unsetAdmin}) EXPECT_TRUE(button->isEnabled());

  testsupport::LogCapture log;
  testsupport::BoxRecorder boxes;
  ConfigurationPasswordDialog* dialog = PasswordDialog();
  const QString secret = "Tr0ub4dor&3";
  // Set up before the click: the button runs the dialog modally, and the typing has to come from
  // inside that loop.
  WhenActive(dialog, [&] { TypeTwiceAndConfirm(dialog, secret.toStdString()); });
  ASSERT_TRUE(Click(set));
  // The modal run ends with the stand-in's "ok"; the buttons follow its emptiness flag.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog->isVisible() && !set->isEnabled(); }))
      << dialog->isVisible() << set->isEnabled() << " boxes " << boxes.Boxes().size() << " sent "
      << CoreCommands("update_config_password").size() << " typed "
      << Control<QLineEdit>(dialog, "new_password")->text().size();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes().front().title, "Change password succeeded");
  EXPECT_TRUE(unset->isEnabled());
  // The user's password must leave the admin's two buttons alone.
  EXPECT_TRUE(setAdmin->isEnabled() && unsetAdmin->isEnabled());
  const std::vector<Json::Value> sent = CoreCommands("update_config_password");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front()["need_confirmation"], true);
  // The stand-in records it redacted: present, not empty.
  EXPECT_EQ(sent.front()["password"], "<redacted>");
  EXPECT_EQ(sent.front()["password_verification"], "<redacted>");

  // Unset asks nothing: the message goes, the flag comes back.
  ASSERT_TRUE(Click(unset));
  ASSERT_TRUE(ProcessEventsUntil([&] { return set->isEnabled() && !unset->isEnabled(); }));
  EXPECT_EQ(CoreCommands("unset_password").size(), 1u);
  // The count still stands at the one box from setting the password, so unsetting raised none.
  EXPECT_EQ(boxes.Boxes().size(), 1u);

  // The admin's road: another message, the admin's box, the admin's buttons.
  WhenActive(dialog, [&] { TypeTwiceAndConfirm(dialog, "Adm1n Secret"); });
  ASSERT_TRUE(Click(setAdmin));
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return !dialog->isVisible() && !setAdmin->isEnabled(); }));
  // The recorder was not cleared, so this is the user's box and then the admin's.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes().back().title, "Change admin password succeeded");
  ASSERT_EQ(CoreCommands("update_config_admin_password").size(), 1u);
  // The admin's command carries its password under another key than the user's command does.
  EXPECT_EQ(CoreCommands("update_config_admin_password").front()["admin_password"], "<redacted>");
  ASSERT_TRUE(Click(unsetAdmin));
  ASSERT_TRUE(ProcessEventsUntil([&] { return setAdmin->isEnabled() && !unsetAdmin->isEnabled(); }));
  EXPECT_EQ(CoreCommands("unset_admin_password").size(), 1u);

  // The capture has covered both passwords from typing to unsetting, and neither may appear in a
  // line.
  for (const std::string& line : log.Texts()) {
    EXPECT_EQ(line.find(secret.toStdString()), std::string::npos) << line;
    EXPECT_EQ(line.find("Adm1n Secret"), std::string::npos) << line;
  }
}

// A flag that says "empty" leaves just the set button enabled, one that says "not empty" just the
// unset button, and the other password's pair stays as it was.
TEST_F(RemoteDesktopTest, EmptinessRecordsMoveOnlyTheirButtons) {
  RemoteDesktopConfigurationWidget* page = Page();
  QPushButton* set = Control<QPushButton>(page, "set_password");
  QPushButton* unset = Control<QPushButton>(page, "unset_password");
  QPushButton* setAdmin = Control<QPushButton>(page, "set_admin_password");
  QPushButton* unsetAdmin = Control<QPushButton>(page, "unset_admin_password");
  struct Case {
    Json::Value record;
    bool set, unset, setAdmin, unsetAdmin;
  };
  // The rows build on each other: each expects the state left by the rows before it. After row 2
  // the user's pair is false, true; the capital "Server" in row 3 and the text "yes" in row 4
  // change nothing, so the pair stays. The array in the last row leaves the admin's pair as row 6
  // set it.
  const std::vector<Case> cases = {
      {Record("server", "password_is_empty", true), true, false, true, true},
      {Record("server", "password_is_empty", false), false, true, true, true},
      {Record("Server", "password_is_empty", true), false, true, true, true},
      {Record("server", "password_is_empty", "yes"), false, true, true, true},
      {Record("server", "password_admin_is_empty", false), false, true, false, true},
      {Record("server", "password_admin_is_empty", true), false, true, true, false},
      {Record("server", "password_admin_is_empty", Json::Value(Json::arrayValue)), false, true,
       true, false},
  };
  testsupport::SignalRecorder recorder;
  // Updates from the mirror must not look like user actions; a signal here could send a command
  // back to the core.
  recorder.RecordEverySignal(page);
  for (const Case& c : cases) {
    ConfigManager::Instance()->ApplySetting(c.record);
    // Checked without waiting, so the record has to reach the buttons within the ApplySetting
    // call.
    EXPECT_EQ(set->isEnabled(), c.set) << c.record.toStyledString();
    EXPECT_EQ(unset->isEnabled(), c.unset) << c.record.toStyledString();
    EXPECT_EQ(setAdmin->isEnabled(), c.setAdmin) << c.record.toStyledString();
    EXPECT_EQ(unsetAdmin->isEnabled(), c.unsetAdmin) << c.record.toStyledString();
  }
  EXPECT_TRUE(recorder.Signals().isEmpty());
}

TEST_F(RemoteDesktopTest, TheServerAddressIsEscapedAndLinkedOnlyForTheWeb) {
  QLabel* description = Control<QLabel>(Page(), "remote_desktop_description");
  // Without an address the description is this plain text; the first address record below changes
  // its beginning.
  EXPECT_EQ(description->text(),
            "Set a password if you want Velnor to behave like remote desktop.<br/>Using an admin "
            "password enables you to change what is shared from the client<br/>and interact with "
            "the lock screen and screen saver.");
  struct Case {
    const char* url;
    // %1 stands for the accent colour, which is put in when the row is checked.
    const char* expected;  // the part of the text that shows the address
  };
  // "/join" is added at the very end, even behind a query: "x?a=1&b=2" becomes
  // "x?a=1&amp;b=2/join", escaped in the link target and in the shown text. The javascript and
  // file addresses are shown as text without a link, and markup in an address comes out escaped.
  const std::vector<Case> cases = {
      {"https://velnor.example",
       "<a style=\"color:%1\" href=\"https://velnor.example/join\">https://velnor.example/join</a>"},
      {"http://a.example:8080/x?a=1&b=2",
       "<a style=\"color:%1\" href=\"http://a.example:8080/x?a=1&amp;b=2/join\">"
       "http://a.example:8080/x?a=1&amp;b=2/join</a>"},
      {"<b>", "&lt;b&gt;/join"},
      {"javascript:alert(1)", "javascript:alert(1)/join"},
      {"https://x.example\"><img src=x>", "https://x.example&quot;&gt;&lt;img src=x&gt;/join"},
      {"file:///etc/passwd", "file:///etc/passwd/join"},
  };
  for (const Case& c : cases) {
    ConfigManager::Instance()->ApplySetting(Record("server", "url", c.url));
    const QString text = description->text();
    const QString accent = ColorManager::Instance()->Color(PaletteColor::Accent);
    const QString expected = QString::fromUtf8(c.expected).replace("%1", accent);
    EXPECT_TRUE(text.contains(expected)) << c.url << " → " << text.toStdString();
    EXPECT_TRUE(text.startsWith("Set a password if you want Velnor to behave like remote desktop "
                                "and be<br/>permanently accessible from "))
        << text.toStdString();
    // The address with quotes and angle brackets is no valid URL: shown, not linked.
    const bool linked = QString(c.url).startsWith("http") && !QString(c.url).contains('"');
    EXPECT_EQ(text.contains("<a "), linked) << c.url;
    EXPECT_FALSE(text.contains("<b>")) << c.url;
  }
  // A value that is not text leaves the description as it was.
  const QString before = description->text();
  // A number in place of the address, to be ignored.
  ConfigManager::Instance()->ApplySetting(Record("server", "url", 7));
  EXPECT_EQ(description->text(), before);
}

// The join address is drawn in the scheme's accent, in the dark scheme too, where Qt's own link
// colour would be unreadable; a change of scheme redraws it.
TEST_F(RemoteDesktopTest, TheJoinAddressIsDrawnInTheAccent) {
  ConfigManager::Instance()->ApplySetting(Record("server", "url", "https://velnor.example"));
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kRemoteControl);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QLabel* description = Control<QLabel>(Page(), "remote_desktop_description");
  // Counts the pixels that match the colour exactly. Smoothed edges of letters are blends and do
  // not count, so what is found comes from solidly drawn parts.
  const auto count = [&](const QColor& colour) {
    const QImage picture = description->grab().toImage();
    int found = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) found += picture.pixelColor(x, y) == colour;
    }
    return found;
  };
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    SCOPED_TRACE(scheme.name);
    testsupport::SetScheme(scheme.scheme);
    // Read again in each round, as the accent belongs to the scheme just set.
    const QColor accent(ColorManager::Instance()->Color(PaletteColor::Accent));
    // The underline is drawn solid in the link's colour.
    EXPECT_TRUE(ProcessEventsUntil([&] { return count(accent) >= 100; }));
    // The palette's own link colour must not show anywhere in the label; a single pixel of it
    // means that part of the address ignored the accent.
    EXPECT_EQ(count(description->palette().color(QPalette::Link)), 0);
  }
  testsupport::SetScheme(1);
}

TEST_F(RemoteDesktopTest, HiddenSectionLeavesNoGap) {
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kRemoteControl);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QWidget* tab = dialog_->TabContent(ConfigurationDialog::kRemoteControl);
  RemoteDesktopConfigurationWidget* page = Page();
  // Both heights are taken while the section is visible, as the measure for the hidden and the
  // restored state.
  const int shown = tab->sizeHint().height();
  const int pageHeight = page->sizeHint().height();

  dialog_->SetRemoteDesktopEnabled(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page->isVisible(); }));
  // A hidden page asks for no height, so a layout that still counts it gets nothing from it.
  EXPECT_EQ(page->sizeHint().height(), 0);
  QLabel* title = nullptr;
  // More than one label in the tab may carry the object name "title", so the section's own is
  // picked by its text.
  for (QLabel* label : tab->findChildren<QLabel*>("title")) {
    if (label->text() == "Remote Desktop") title = label;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->isVisible());
  // The section's title, box, its 20-pixel gap and the page's own all gone.
  const int hidden = tab->sizeHint().height();
  // At least, because the title and other spacing go as well. A page 120 pixels high would have to
  // shrink the tab by 140 or more.
  EXPECT_GE(shown - hidden, pageHeight + 20);

  dialog_->SetRemoteDesktopEnabled(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->isVisible() && title->isVisible(); }));
  // Exactly the first height again: hiding and showing must not leave a gap or lose one.
  EXPECT_EQ(tab->sizeHint().height(), shown);
}

TEST_F(RemoteDesktopTest, Screenshots) {
  ConfigManager::Instance()->ApplySetting(Record("server", "url", "https://velnor.example"));
  // With a password present the pictures show the user's set button disabled and the unset button
  // enabled.
  ConfigManager::Instance()->ApplySetting(Record("server", "password_is_empty", false));
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kRemoteControl);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // Lets the pending style and paint events run before the window is rendered.
    QApplication::processEvents();
    testsupport::SaveRendered(dialog_.get(), std::string("settings-remote-control-") + scheme.name);
    ConfigurationPasswordDialog* dialog = PasswordDialog();
    dialog->Prepare(true);
    // Shown without a modal run, so the loop goes on by itself.
    ASSERT_TRUE(ShowActive(dialog));
    testsupport::SaveRendered(dialog, std::string("settings-password-dialog-") + scheme.name);
    // Hidden again before the next scheme, so the settings window is rendered without the password
    // dialog open over it.
    dialog->hide();
  }
  // Scheme 1 is set again at the end, as the tests that follow share the colour settings.
  testsupport::SetScheme(1);
}

}  // namespace
