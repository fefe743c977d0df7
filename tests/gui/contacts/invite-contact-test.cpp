// The invite page: the address it keeps, the check before "add", the answers it reports; the
// "Invite" button and the boxes are worked with the real pointer and keys.

#include <QAbstractButton>
#include <QLabel>

#include "common/foundation/pipe-frame.h"
#include "contacts-test-support.h"
#include "gui/app/account-field-patterns.h"
#include "gui/contacts/invite-contact-widget.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace contactstest {
namespace {

using testsupport::ProcessEventsUntil;

// Builds an answer to "add" as the page receives it. A null email or status leaves that member out
// altogether, which differs from an empty string; "output" is present in any case, if only as an
// empty object.
Json::Value AddAnswer(const char* email, const char* status) {
  Json::Value message(Json::objectValue);
  message["input"]["action"] = "add";
  if (email) message["input"]["email"] = email;
  message["output"] = Json::Value(Json::objectValue);
  if (status) message["output"]["status"] = status;
  return message;
}

// The whole text has to match, not a part of it. The case with a final newline matters because a
// "$" in a Perl-style pattern also matches just before such a newline.
TEST(EmailPattern, WholeAddressesOnly) {
  App();
  struct Case {
    const char* text;
    bool matches;
  } cases[] = {
      {"a@b.c", true},
      {"first.last+tag@example.co.uk", true},
      {"o\u2019brien@example.com", true},  // the typographic apostrophe
      {"o brien@example.com", false},      // a space is not the apostrophe
      {"o19@example.com", true},
      {"a@bc", false},                     // no dot after the at sign
      {"a@b.", false},
      {"@b.c", false},
      {"a@@b.c", false},
      {" a@b.c", false},
      {"a@b.c\n", false},
      {"a@b.c x", false},
      {"\u00e9@b.c", false},
      {"a@b_c-d.e_f", true},
      {"a!#$%&*+/=?^_`{|}~-@b.c", true},
      {"", false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(MatchesEmail(QString::fromUtf8(each.text)), each.matches) << each.text;
  }
}

TEST(InviteContact, KeepsTheAddressTrimmedInLowerCase) {
  App();
  InviteContactWidget page;
  // Spaces and the tab around the address go and capitals become small; the label must show the
  // same form that Email() returns.
  page.SetEmail("  Mixed.Case@Example.COM \t");
  EXPECT_EQ(page.Email(), "mixed.case@example.com");
  EXPECT_EQ(page.findChild<ElidedLabel*>()->text(), "mixed.case@example.com");
}

TEST(InviteContact, IgnoresEverythingButAnswersToAdd) {
  App();
  InviteContactWidget page;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);
  // None of these may open a box: a box would block this test until its deadline.
  Json::Value noOutput = AddAnswer("a@b.c", "error");
  // Without "output" the message still has the action "add", so the action alone must not be
  // enough to treat it as an answer.
  noOutput.removeMember("output");
  Json::Value otherAction = AddAnswer("a@b.c", "error");
  otherAction["input"]["action"] = "remove";
  Json::Value event(Json::objectValue);
  event["type"] = "contact_online";
  // The last value is a bare string: the page has to check for an object before it looks up
  // members.
  for (const Json::Value& message : {noOutput, otherAction, event, Json::Value("add")}) {
    page.InMessageContact(message);
  }
  // This one is a real answer to "add", but success is silent: only other statuses raise a box.
  page.InMessageContact(AddAnswer("a@b.c", "ok"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

class InvitePageTest : public OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_ = std::make_unique<InviteContactWidget>();
    page_->resize(460, 260);
    recorder_.RecordEverySignal(page_.get());
    ASSERT_TRUE(ShowActive(page_.get()));
    // Owned by the page, so the pointer holds as long as page_ does.
    button_ = page_->findChild<PushButton*>();
    ASSERT_TRUE(button_);
  }

  // Clicks "Invite" with the real pointer; a box, when one comes, is closed with Return.
  void Invite(SeenBox* seen) {
    // The watcher has to be set before the click: a modal box runs its own event loop, and the
    // timer started here fires inside it.
    CloseNextBoxWithKey(seen);
    ASSERT_TRUE(ClickAt(button_, button_->rect().center()));
  }

  // InMessageContact blocks while its box is open, so a watcher started after the call would never
  // get its turn.
  void Answer(const Json::Value& answer, SeenBox* seen) {
    CloseNextBoxWithKey(seen);
    page_->InMessageContact(answer);  // returns once the box is closed
  }

  std::unique_ptr<InviteContactWidget> page_;
  PushButton* button_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(InvitePageTest, AnAddressWithoutADotAfterTheAtSignIsRefusedAndOneWithADotSent) {
  page_->SetEmail("someone@example");
  SeenBox refused;
  Invite(&refused);
  // The watcher sets "seen" before it sends Return, so the box may still be open at that moment;
  // the wait therefore also asks for no modal widget.
  ASSERT_TRUE(ProcessEventsUntil([&] { return refused.seen && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(refused.title, "Invalid email");
  EXPECT_EQ(refused.text, "Please check and enter the user email again.");
  EXPECT_TRUE(recorder_.Lines().isEmpty());

  page_->SetEmail("someone@example.c");
  SeenBox none;
  // No box is expected here; the watcher would record and close one, so a wrong refusal shows up
  // as seen.
  CloseNextBoxWithKey(&none);
  ASSERT_TRUE(ClickAt(button_, button_->rect().center()));
  ASSERT_TRUE(recorder_.WaitForCount(1));
  EXPECT_EQ(recorder_.Lines(),
            QStringList({R"(OutContactMessage({"action":"add","email":"someone@example.c"}))"}));
  EXPECT_FALSE(none.seen);
  // The button stays usable: a second press sends again.
  ASSERT_TRUE(ClickAt(button_, button_->rect().center()));
  ASSERT_TRUE(recorder_.WaitForCount(2));
  EXPECT_TRUE(button_->isEnabled());
}

TEST_F(InvitePageTest, AnEmptyAddressDoesNothing) {
  SeenBox seen;
  // The page has had no address set. The empty field is not treated as an invalid address: neither
  // a box nor a message may follow.
  CloseNextBoxWithKey(&seen);
  ASSERT_TRUE(ClickAt(button_, button_->rect().center()));
  // The click has been handled once a later event posted after it has run.
  bool later = false;
  QMetaObject::invokeMethod(page_.get(), [&] { later = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(ProcessEventsUntil([&] { return later && !button_->isDown(); }));
  EXPECT_FALSE(seen.seen);
  EXPECT_TRUE(recorder_.Lines().isEmpty());
}

TEST_F(InvitePageTest, AnswersNameTheEchoedAddressAsPlainText) {
  // The page's own address appears in no case below, so a text that named it instead of the
  // address in the answer would fail.
  page_->SetEmail("own@example.com");
  struct Case {
    const char* email;
    const char* status;
    bool mail;
    const char* title;
    const char* text;
  } cases[] = {
      {"nobody@example.com", "nexists", false, "Add a contact",
       "nobody@example.com is not registered yet."},
      {"nobody@example.com", "nexists", true, "Add a contact",
       "nobody@example.com is not registered yet, an invite with a download link has been sent."},
      {"x@example.com", nullptr, false, "Add a contact",
       "Could not add x@example.com to your contact list."},
      {"x@example.com", "refused", false, "Add a contact",
       "Could not add x@example.com to your contact list."},
      {nullptr, "error", false, "Add a contact", "Could not add  to your contact list."},
      {"<b>bold</b>", "nexists", false, "Add a contact", "<b>bold</b> is not registered yet."},
  };
  for (const Case& each : cases) {
    // The mail setting only changes the text for "nexists", which then also tells of the invite
    // sent. Other statuses, a missing one included, give the general refusal, and a missing
    // address leaves two spaces in it.
    page_->InMailIsEnabled(each.mail);
    SeenBox seen;
    Answer(AddAnswer(each.email, each.status), &seen);
    ASSERT_TRUE(seen.seen) << (each.status ? each.status : "no status");
    EXPECT_EQ(seen.title, each.title);
    EXPECT_EQ(seen.text, each.text);
    EXPECT_EQ(seen.format, Qt::PlainText);
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  }
  // Answers are only reported: none of them makes the page send something in return.
  EXPECT_TRUE(recorder_.Lines().isEmpty());
}

}  // namespace
}  // namespace contactstest
