/*
 * Drives a live sign-in page with real key presses and mouse clicks on a display of its own, then
 * checks what the page sends or refuses. The fixture builds the page, waits until its window is
 * active and collects each emitted request in sent_. Type enters text through the inherited
 * TypeText and waits until the field shows it, so that a submission follows the finished text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/signin/sign-in-widget.h"
#include "signin-test-support.h"
#include "support/process-events.h"

namespace {

class SignInInputTest : public signintest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A return inside the base SetUp ends only that function, so its skip or failure has to be
    // tested again here before a widget is built.
    if (IsSkipped() || HasFatalFailure()) return;
    signintest::SetSetting("server", "user_email", "");
    page_ = std::make_unique<SignInWidget>();
    page_->Init("", true, true, false, false, false, true, false);
    QObject::connect(page_.get(), &SignInWidget::SignInProceedSignal,
                     [this](const Json::Value& data) { sent_.push_back(data); });
    page_->resize(480, 600);
    ASSERT_TRUE(signintest::WaitExposed(page_.get()));
    page_->activateWindow();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return page_->isActiveWindow(); }));
  }

  // Types into the field that has the focus, then lets the events arrive.
  void Type(QLineEdit* field, const std::string& text) {
    field->setFocus();
    // The keystrokes go to the display, not to this widget, and would land elsewhere if the field
    // lacked the focus.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return field->hasFocus(); }));
    // Typed text is appended, so a field that must hold only the new text has to be cleared before
    // the call.
    const QString expected = field->text() + QString::fromStdString(text);
    ASSERT_TRUE(TypeText(text));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return field->text() == expected; }))
        << field->text().toStdString();
  }

  std::unique_ptr<SignInWidget> page_;
  std::vector<Json::Value> sent_;
};

struct Attempt {
  std::string email;
  std::string password;
  const char* box;         // the refusal's title; null: sent
  const char* sentEmail;  // what the request carries
};

TEST_F(SignInInputTest, TypedCredentialsAreCheckedThenSentOnce) {
  if (IsSkipped() || HasFatalFailure()) return;
  // The first row shows that the address is trimmed and lower-cased; the second sends three spaces
  // as the password unchanged, so blank differs from empty. A typographic apostrophe passes while
  // the ASCII one is refused.
  const Attempt attempts[] = {
      {"  Ada.Lovelace@Example.ORG ", "pw", nullptr, "ada.lovelace@example.org"},
      {"o\u2019brien@example.org", "   ", nullptr, "o\u2019brien@example.org"},
      {"o'brien@example.org", "secret", "Invalid email", nullptr},
      {"ada lovelace@example.org", "secret", "Invalid email", nullptr},
      {"ada@localhost", "secret", "Invalid email", nullptr},
      {"ada@example.org", "", "Invalid information", nullptr},
      {"bad", "", "Invalid email", nullptr},  // the first failing check only
  };
  signintest::MessageBoxes boxes;
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.email);
    page_->EmailField()->clear();
    page_->PasswordField()->clear();
    sent_.clear();
    boxes.Clear();
    Type(page_->EmailField(), a.email);
    if (!a.password.empty()) Type(page_->PasswordField(), a.password);
    page_->PasswordField()->setFocus();
    ASSERT_TRUE(Xdo("key Return"));
    // Either outcome ends the wait, so an attempt that goes the wrong way fails on the checks
    // below rather than by timeout.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return !sent_.empty() || !boxes.All().empty(); }));
    if (a.box) {
      ASSERT_EQ(boxes.All().size(), 1u);
      EXPECT_EQ(boxes.All()[0].title, a.box);
      EXPECT_TRUE(sent_.empty());
      // The fields keep what was typed.
      EXPECT_EQ(page_->EmailField()->text().toStdString(), a.email);
      continue;
    }
    ASSERT_EQ(sent_.size(), 1u);
    Json::Value expected(Json::objectValue);
    expected["state"] = "signin";
    expected["email"] = a.sentEmail;
    expected["password"] = a.password;
    expected["automatically"] = false;
    EXPECT_EQ(sent_[0], expected);
  }
}

TEST_F(SignInInputTest, ReturnInTheEmailFieldAndTheButtonSubmitToo) {
  if (IsSkipped() || HasFatalFailure()) return;
  Type(page_->EmailField(), "ada@example.org");
  Type(page_->PasswordField(), "secret");
  page_->EmailField()->setFocus();
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return sent_.size() == 1; }));
  PushButton* button = nullptr;
  for (PushButton* each : page_->findChildren<PushButton*>()) {
    if (each->text() == "Sign in") button = each;
  }
  ASSERT_NE(button, nullptr);
  // xdotool moves the pointer in screen coordinates, so the button's centre is mapped out of its
  // own coordinates.
  const QPoint centre = button->mapToGlobal(button->rect().center());
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(centre.x()) + " " +
                  std::to_string(centre.y()) + " click 1"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return sent_.size() == 2; }));
  // Equal requests also show that the first submission left both fields filled.
  EXPECT_EQ(sent_[0], sent_[1]);
}

}  // namespace
