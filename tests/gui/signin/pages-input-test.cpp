/*
 * Drives the sign-in pages with typed keys and a mouse click, so that focus, pasting and the
 * Return key take the route a user's input takes. Each page is shown and made active first, then a
 * field gets the focus, and only then is text typed, since keys go to whatever has the focus. A
 * lambda on the page's proceed signal stores or counts what it would send, so no server takes
 * part. Keys arrive through the event loop, hence the waits on a condition.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>

#include "gui/signin/password-lost-widget.h"
#include "gui/signin/request-email-code-widget.h"
#include "gui/signin/set-password-widget.h"
#include "gui/signin/sign-up-widget.h"
#include "gui/signin/sign-up-with-code-widget.h"
#include "gui/signin/verify-email-widget.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/process-events.h"

using namespace std::chrono_literals;

namespace {

// The helpers return bool instead of asserting, because the gtest ASSERT macros work only in
// functions returning void; the tests wrap them in ASSERT_TRUE.
class PagesInputTest : public signintest::OwnDisplayTest {
 protected:
  // Shows the page as a window and waits until it takes keys.
  bool ShowActive(QWidget* page) {
    page->resize(480, 640);
    if (!signintest::WaitExposed(page)) return false;
    page->activateWindow();
    // Activation is only a request, so the result has to be waited for; setFocus in Focus gives no
    // field the keyboard until the window is active.
    return testsupport::ProcessEventsUntil([&] { return page->isActiveWindow(); });
  }
  bool Focus(QWidget* field) {
    field->setFocus();
    return testsupport::ProcessEventsUntil([&] { return field->hasFocus(); });
  }
  // Types into the field and waits until it holds the keys.
  bool TypeInto(QLineEdit* field, const std::string& text) {
    // Taken before typing: the new text is expected after what the field already holds, unchanged.
    // If the field trims or rejects a character, the two never match and the helper returns false.
    const QString expected = field->text() + QString::fromStdString(text);
    // No key is sent unless the field has the focus; it would land in another field.
    return Focus(field) && TypeText(text) &&
           testsupport::ProcessEventsUntil([&] { return field->text() == expected; });
  }
};

TEST_F(PagesInputTest, ACompleteCodeTypedOrPastedLeavesOnce) {
  if (IsSkipped() || HasFatalFailure()) return;
  VerifyEmailWidget page;
  std::vector<Json::Value> sent;
  QObject::connect(&page, &VerifyEmailWidget::VerifyEmailProceedSignal,
                   [&](const Json::Value& data) { sent.push_back(data); });
  page.Init("Ada@Example.org", "password_reset");
  ASSERT_TRUE(ShowActive(&page));
  ASSERT_TRUE(Focus(page.CodeInput()->Field(0)));

  // Five pasted digits do not submit.
  ASSERT_TRUE(TypeText("12345\xE2\x80\x89"));  // a thin space makes it a paste
  // Six characters went in but only five digits count, so the length of the pasted text cannot
  // trigger the request.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return page.CodeInput()->Code() == "12345"; }))
      << page.CodeInput()->Code().toStdString();
  EXPECT_TRUE(sent.empty());
  // The sixth typed digit does.
  ASSERT_TRUE(TypeText("6"));
  // The 6 was typed without choosing a field, so it relies on where the paste left the focus.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !sent.empty(); }));
  EXPECT_EQ(sent[0], testsupport::Parse(R"({"state":"verify_email","email":"ada@example.org",
                                            "purpose":"password_reset","code":"123456"})"));
  EXPECT_FALSE(page.Busy()->isHidden());

  // Refused: six empty fields in the error style; a digit hides the message.
  page.ShowError("This code is not valid. Please check it and enter it again.");
  EXPECT_TRUE(page.Busy()->isHidden());
  EXPECT_TRUE(page.CodeInput()->HasError());
  EXPECT_TRUE(page.CodeInput()->Code().isEmpty());
  EXPECT_FALSE(page.Error()->isHidden());
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return page.CodeInput()->Field(0)->hasFocus(); }));
  ASSERT_TRUE(TypeText("9"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return page.Error()->isHidden(); }));
  EXPECT_EQ(sent.size(), 1u);

  // "12 34 56" pasted: one request.
  page.Init("ada@example.org", "signup");
  ASSERT_TRUE(Focus(page.CodeInput()->Field(0)));
  ASSERT_TRUE(TypeText("12 34 56\xE2\x80\x89"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return sent.size() == 2; }));
  // The condition is never true, so events run for the full 300 ms and a second request for the
  // same paste would raise the count to 3.
  testsupport::ProcessEventsUntil([] { return false; }, 300ms);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["code"], "123456");
}

TEST_F(PagesInputTest, ReturnSubmitsWhereThePageSaysSo) {
  if (IsSkipped() || HasFatalFailure()) return;
  // A refusal would block in its box: closed and reported instead.
  signintest::MessageBoxes boxes;
  // One counter serves five pages, so each submission is expected to raise it by one, from 1 for
  // the first page to 5 for the last.
  int count = 0;
  const auto counted = [&count](const Json::Value&) { ++count; };

  RequestEmailCodeWidget request;
  QObject::connect(&request, &RequestEmailCodeWidget::RequestEmailCodeProceedSignal, counted);
  request.Init(1);
  ASSERT_TRUE(ShowActive(&request));
  ASSERT_TRUE(TypeInto(request.EmailField(), " Ada@Example.org"));
  ASSERT_TRUE(Xdo("key Return"));
  // On a timeout the title of the last box tells which check refused the input.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return count == 1; })) << (boxes.All().empty() ? "" : boxes.All().back().title.toStdString());
  request.hide();

  PasswordLostWidget lost;
  QObject::connect(&lost, &PasswordLostWidget::PasswordLostProceedSignal, counted);
  ASSERT_TRUE(ShowActive(&lost));
  ASSERT_TRUE(TypeInto(lost.EmailField(), "ada@example.org"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return count == 2; })) << (boxes.All().empty() ? "" : boxes.All().back().title.toStdString());
  lost.hide();

  SignUpWithCodeWidget withCode;
  QObject::connect(&withCode, &SignUpWithCodeWidget::SignUpProceedSignal, counted);
  withCode.Init(false, "ada@example.org", "t");
  ASSERT_TRUE(ShowActive(&withCode));
  ASSERT_TRUE(TypeInto(withCode.NameField(), "Ada"));
  ASSERT_TRUE(TypeInto(withCode.PasswordField(), "secret"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return count == 3; })) << (boxes.All().empty() ? "" : boxes.All().back().title.toStdString());
  withCode.hide();

  // The one-step sign-up submits only with its button.
  SignUpWidget signUp;
  QObject::connect(&signUp, &SignUpWidget::SignUpProceedSignal, counted);
  signUp.Init(false);
  ASSERT_TRUE(ShowActive(&signUp));
  ASSERT_TRUE(TypeInto(signUp.EmailField(), "ada@example.org"));
  ASSERT_TRUE(TypeInto(signUp.NameField(), "Ada"));
  ASSERT_TRUE(TypeInto(signUp.PasswordField(), "secret"));
  ASSERT_TRUE(Xdo("key Return"));
  testsupport::ProcessEventsUntil([] { return false; }, 300ms);
  EXPECT_EQ(count, 3);
  // The mouse command needs screen coordinates. A 100 by 40 button at (190, 500) has its centre at
  // (49, 19) within itself, which gives "mousemove 239 519 click 1"; this needs one Qt pixel to be
  // one screen pixel.
  const QPoint centre = signUp.SubmitButton()->mapToGlobal(signUp.SubmitButton()->rect().center());
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                  " click 1"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return count == 4; })) << (boxes.All().empty() ? "" : boxes.All().back().title.toStdString());
  signUp.hide();

  SetPasswordWidget set;
  QObject::connect(&set, &SetPasswordWidget::SetPasswordProceedSignal, counted);
  set.Init("ada@example.org", "t", true);
  ASSERT_TRUE(ShowActive(&set));
  ASSERT_TRUE(TypeInto(set.PasswordField(), "secret"));
  ASSERT_TRUE(TypeInto(set.ConfirmationField(), "secret"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return count == 5; })) << (boxes.All().empty() ? "" : boxes.All().back().title.toStdString());
  for (const auto& box : boxes.All()) ADD_FAILURE() << box.title.toStdString();
}

}  // namespace
