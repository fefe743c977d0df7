// The profile page's name and password forms: their checks, in order, the boxes they show, what
// they emit, and the keys that reach them.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "gui/main/profile-forms.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "profile-test-support.h"
#include "support/process-events.h"

namespace {

using profiletest::BoxRecorder;
using profiletest::Button;

// The forms' box texts are compared whole with this string and the next, so every line break and
// every space around the dashes counts.
const QString kNameRules = QStringLiteral(
    "Name must satisfy the following rules: \n - no space at the beginning, \n - between 1 and "
    "100 characters long.");
const QString kPasswordRules = QStringLiteral(
    "Password guidelines: \n - alphanumerical characters or symbols \n - between 6 and 64 "
    "characters long.");

// Both forms refuse in the same manner: a warning whose one button is Close, with no default
// button set. The recorder keeps icon and buttons as int, hence the casts.
void ExpectWarningBox(const BoxRecorder::Box& box) {
  EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
  EXPECT_EQ(box.buttons, static_cast<int>(QMessageBox::Close));
  EXPECT_FALSE(box.hasDefault);
}

// Each row is typed into the same form and submitted by its button. It must then end in exactly
// one of two ways: one signal with the text as typed, or one box and no signal.
TEST(ProfileNameForm, AcceptsOneToAHundredCharactersNotBeginningWithASpace) {
  struct Case {
    const char* name;
    QString typed;
    bool accepted;
  };
  // 100 and 101 characters sit on either side of the upper limit. The leading tab is accepted
  // while the leading space is not, so the rule is about the space character and not about white
  // space at large.
  const std::vector<Case> cases = {
      {"one character", "A", true},
      {"100 characters", QString(100, QChar('n')), true},
      {"101 characters", QString(101, QChar('n')), false},
      {"empty", "", false},
      {"a leading space", " Ada", false},
      {"a leading tab", "\tAda", true},
      {"trailing spaces", "Ada  ", true},
      {"letters beyond Latin", QString::fromUtf8("Ада Лавлейс 😀"), true},
  };
  profiletest::App();
  EnterpriseProfileNameWidget form;
  QSignalSpy emitted(&form, &EnterpriseProfileNameWidget::ChangeProfileNameSignal);
  QString behindTheBox = "not seen";
  // The function reads the field at the moment a box is recorded, which a check after the click
  // could not tell from a later emptying. The starting value is not empty, so the first refused
  // row fails if the function never ran.
  BoxRecorder boxes([&] { behindTheBox = form.NameField()->text(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emitted.clear();
    boxes.Clear();
    // Init comes before the text is set, because it empties the field.
    form.Init();
    form.NameField()->setText(c.typed);
    // The click runs the form's slot before it returns, so the results can be checked at once
    // without turning the event loop.
    Button(&form, "Ok")->click();
    if (c.accepted) {
      // Must be an ASSERT: the next line indexes the first emission, which does not exist if the
      // count is 0.
      ASSERT_EQ(emitted.size(), 1);
      EXPECT_EQ(emitted[0][0].toString(), c.typed);  // not trimmed
      EXPECT_TRUE(boxes.Boxes().empty());
      EXPECT_EQ(form.NameField()->text(), c.typed);
    } else {
      EXPECT_EQ(emitted.size(), 0);
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].title, "Invalid name");
      EXPECT_EQ(boxes.Boxes()[0].text, kNameRules);
      ExpectWarningBox(boxes.Boxes()[0]);
      EXPECT_EQ(behindTheBox, "");  // emptied before the box came up
    }
  }
}

// The order of the checks shows where a row breaks two rules: with no current password and "abc"
// as the new one, the only box is "Invalid information", so the current password is looked at
// before the new one is measured.
TEST(ProfilePasswordForm, ChecksCurrentThenRuleThenConfirmationAndSpeaksOnce) {
  // The printable ASCII punctuation with the space, then a few letters and a digit: 37 characters,
  // well inside 6 to 64, so only the character rule can decide this row.
  const QString punctuation = QString::fromLatin1(" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ Zz9");
  struct Case {
    const char* name;
    QString current;
    QString fresh;
    QString confirm;  // null: the same as fresh
    const char* title;  // nullptr: emitted
  };
  // The lengths 5 and 6, and 64 and 65, stand on either side of the two limits. Most rows leave
  // the confirmation null so that it cannot be what fails them.
  const std::vector<Case> cases = {
      {"5 characters", "old", "abcde", {}, "Invalid password"},
      {"6 characters", "old", "abcdef", {}, nullptr},
      {"64 characters", "old", QString(64, QChar('p')), {}, nullptr},
      {"65 characters", "old", QString(65, QChar('p')), {}, "Invalid password"},
      {"an accented letter", "old", QString::fromUtf8("pässwort"), {}, "Invalid password"},
      {"a tab", "old", "pass\tword", {}, "Invalid password"},
      {"spaces and every punctuation", "old", punctuation, {}, nullptr},
      {"no current password, new one invalid", "", "abc", {}, "Invalid information"},
      {"no current password, new one good", "", "abcdef", {}, "Invalid information"},
      {"the current password is not held to the rule", QString::fromUtf8("é\t"), "abcdef", {},
       nullptr},
      {"confirmation differs in one letter's case", "old", "Secret-pass", "secret-pass",
       "Password verification failed"},
      {"confirmation empty", "old", "Secret-pass", "", "Password verification failed"},
  };
  // Looked up by title with at(), which throws for an unknown key: a new title in the rows above
  // needs its text here.
  const std::map<std::string, QString> texts = {
      {"Invalid password", kPasswordRules},
      {"Invalid information", "Please enter the current password."},
      {"Password verification failed",
       "Password and password verification differs, please enter the same passwords."}};
  profiletest::App();
  EnterpriseProfilePasswordWidget form;
  QSignalSpy emitted(&form, &EnterpriseProfilePasswordWidget::ChangeProfilePasswordSignal);
  BoxRecorder boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emitted.clear();
    boxes.Clear();
    form.Init();
    // A null QString and an empty one differ here. {} in a row is null and takes the new password,
    // while "" is kept, so the last row really submits an empty confirmation. Testing isEmpty()
    // instead would turn that row into a good one.
    const QString confirm = c.confirm.isNull() ? c.fresh : c.confirm;
    form.CurrentField()->setText(c.current);
    form.NewField()->setText(c.fresh);
    form.ConfirmField()->setText(confirm);
    Button(&form, "OK")->click();
    if (c.title == nullptr) {
      ASSERT_EQ(emitted.size(), 1);
      // The signal carries the current password first and the new one second.
      EXPECT_EQ(emitted[0][0].toString(), c.current);
      EXPECT_EQ(emitted[0][1].toString(), c.fresh);
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      EXPECT_EQ(emitted.size(), 0);
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].title, c.title);
      EXPECT_EQ(boxes.Boxes()[0].text, texts.at(c.title));
      ExpectWarningBox(boxes.Boxes()[0]);
    }
    // No field is emptied by a check.
    EXPECT_EQ(form.CurrentField()->text(), c.current);
    EXPECT_EQ(form.NewField()->text(), c.fresh);
    EXPECT_EQ(form.ConfirmField()->text(), confirm);
  }
}

TEST(ProfileForms, CancelLeavesWithoutChecking) {
  profiletest::App();
  EnterpriseProfileNameWidget name;
  EnterpriseProfilePasswordWidget password;
  QSignalSpy nameCancel(&name, &EnterpriseProfileNameWidget::CancelSignal);
  QSignalSpy passwordCancel(&password, &EnterpriseProfilePasswordWidget::CancelSignal);
  QSignalSpy named(&name, &EnterpriseProfileNameWidget::ChangeProfileNameSignal);
  QSignalSpy changed(&password, &EnterpriseProfilePasswordWidget::ChangeProfilePasswordSignal);
  BoxRecorder boxes;
  // "Ok" would refuse this name, and would refuse the empty password form too, so a check run by
  // Cancel would show up as a box.
  name.NameField()->setText(" bad");
  Button(&name, "Cancel")->click();
  Button(&password, "Cancel")->click();
  EXPECT_EQ(nameCancel.size(), 1);
  EXPECT_EQ(passwordCancel.size(), 1);
  // Neither count can be negative, so a sum of 0 means that both are 0.
  EXPECT_EQ(named.size() + changed.size(), 0);
  EXPECT_TRUE(boxes.Boxes().empty());
}

// Records the keys that reach it from the form inside.
class KeyWitness : public QWidget {
 public:
  std::vector<int> keys;

 protected:
  // A key gets here only if the widgets further in have ignored it. Letters taken by a line edit,
  // or a key the form accepts, therefore leave no entry. The base handler is not called, so the
  // key has no other effect here.
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The keys are sent by xdotool to the test's own display and come in through the event loop some
// time later. Each step therefore sends something and then waits for what it should cause.
class ProfileFormKeys : public profiletest::OwnDisplayFormTest {
 protected:
  // The field must have the focus, with the cursor at its end, since the expected text is the old
  // one with the new appended: "Ada" and then "x" wait for "Adax". The text goes between single
  // quotes in a shell command, so it must not hold one itself.
  bool TypeAndWait(QLineEdit* field, const std::string& text) {
    const QString expected = field->text() + QString::fromStdString(text);
    return Xdo("type --delay 5 '" + text + "'") &&
           testsupport::ProcessEventsUntil([&] { return field->text() == expected; });
  }
  // True means only that xdotool succeeded, not that the form has handled the key. The name is an
  // X key name such as KP_Enter.
  bool Key(const char* key) { return Xdo(std::string("key ") + key); }
  // Every key sent before has been handled once a character typed after them has arrived.
  bool Drain(QLineEdit* field) { return TypeAndWait(field, "x"); }
};

TEST_F(ProfileFormKeys, NameFormReturnAndKeypadEnterSubmitEscapeDoesNothing) {
  // If the display could not be had, SetUp returned before App().
  if (IsSkipped() || HasFatalFailure()) return;
  KeyWitness window;
  // The window owns the form and deletes it when it goes out of scope.
  auto* form = new EnterpriseProfileNameWidget(&window);
  (new QVBoxLayout(&window))->addWidget(form);
  QSignalSpy emitted(form, &EnterpriseProfileNameWidget::ChangeProfileNameSignal);
  BoxRecorder boxes;
  // The window has to be active first, or the field would not get the keyboard focus that the
  // typing depends on.
  ASSERT_TRUE(ShowActive(&window));
  form->Init();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->NameField()->hasFocus(); }));

  ASSERT_TRUE(TypeAndWait(form->NameField(), "Ada"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return emitted.size() == 1; }));
  // Submitting does not empty the field, so the second key emits "Ada" once more.
  ASSERT_TRUE(Key("KP_Enter"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return emitted.size() == 2; }));
  EXPECT_EQ(emitted[1][0].toString(), "Ada");
  ASSERT_TRUE(Key("Escape"));
  // A signal that should not come cannot be waited for, so a character is typed behind Escape
  // instead. It is the x in "Adax" below.
  ASSERT_TRUE(Drain(form->NameField()));
  EXPECT_EQ(emitted.size(), 2);
  EXPECT_EQ(form->NameField()->text(), "Adax");
  EXPECT_TRUE(form->isVisible());
  // Return and Enter went on to the parent; Escape stopped at the form.
  EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Enter}));
  EXPECT_TRUE(boxes.Boxes().empty());

  // Refused by Return as by "Ok"; opened again, the form is empty with the focus in its field.
  form->NameField()->setText(" Bob");
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return boxes.Boxes().size() == 1; }));
  EXPECT_EQ(boxes.Boxes()[0].title, "Invalid name");
  // The refusal has already emptied the field. Fresh text is put in so that the next check shows
  // Init emptying it.
  form->NameField()->setText("Left over");
  form->Init();
  EXPECT_TRUE(form->NameField()->text().isEmpty());
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->NameField()->hasFocus(); }));
}

TEST_F(ProfileFormKeys, PasswordFormReturnInTheConfirmationIsOkEscapeDoesNothing) {
  if (IsSkipped() || HasFatalFailure()) return;
  KeyWitness window;
  auto* form = new EnterpriseProfilePasswordWidget(&window);
  (new QVBoxLayout(&window))->addWidget(form);
  QSignalSpy emitted(form, &EnterpriseProfilePasswordWidget::ChangeProfilePasswordSignal);
  // QDialog emits finished on accept and on reject alike, so a count of 0 rules out both.
  QSignalSpy finished(form, &QDialog::finished);
  BoxRecorder boxes;
  ASSERT_TRUE(ShowActive(&window));
  form->Init();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->CurrentField()->hasFocus(); }));

  ASSERT_TRUE(TypeAndWait(form->CurrentField(), "old pass"));
  ASSERT_TRUE(Key("Tab"));
  // Wait for the focus before typing, or the first letters could land in the field before. These
  // waits also fix the tab order: current, new, confirmation.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->NewField()->hasFocus(); }));
  ASSERT_TRUE(TypeAndWait(form->NewField(), "New pass 1!"));
  ASSERT_TRUE(Key("Tab"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return form->ConfirmField()->hasFocus(); }));
  ASSERT_TRUE(TypeAndWait(form->ConfirmField(), "New pass 1!"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return emitted.size() == 1; }));
  EXPECT_EQ(emitted[0][0].toString(), "old pass");
  EXPECT_EQ(emitted[0][1].toString(), "New pass 1!");
  // The keypad key submits the unchanged fields a second time, just as Return did.
  ASSERT_TRUE(Key("KP_Enter"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return emitted.size() == 2; }));
  ASSERT_TRUE(Key("Escape"));
  ASSERT_TRUE(Drain(form->ConfirmField()));
  EXPECT_EQ(emitted.size(), 2);
  // The dialog base saw neither key: not rejected, not hidden, nothing emptied.
  EXPECT_EQ(finished.size(), 0);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->ConfirmField()->text(), "New pass 1!x");
  EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Enter}));
  EXPECT_TRUE(boxes.Boxes().empty());

  // All three fields hold text at this point, so each check below sees a real emptying.
  form->Init();
  EXPECT_TRUE(form->CurrentField()->text().isEmpty());
  EXPECT_TRUE(form->NewField()->text().isEmpty());
  EXPECT_TRUE(form->ConfirmField()->text().isEmpty());
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return form->CurrentField()->hasFocus(); }));
}

}  // namespace
