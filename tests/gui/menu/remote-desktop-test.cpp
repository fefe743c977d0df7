// The remote desktop join page: the address check, the question to the core and the join.
#include <memory>

#include <QSignalSpy>
#include <QTest>

#include "gui/menu/remote-desktop-widget.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "menu-test-support.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace menutest {
namespace {

using testsupport::Parse;

// Drives the join page through its fields and button and plays the core by hand. A click sends a
// get_uid_from_email question through OutContactMessageSignal; the tests hand a message, mostly
// built by Answer, to InMessageContact, which joins, shows a box or ignores it. An answer is
// matched against the address that stands in the field when it arrives, so a test must fill the
// field before delivering one.
class RemoteDesktopTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    page_ = std::make_unique<RemoteDesktopWidget>();
    page_->Init();
  }

  // Echoes the question under "input" and puts the result under "output". The uid is there even
  // with an error status, so such an answer is refused for its status and not for a missing uid.
  Json::Value Answer(const std::string& email, const std::string& status,
                     const std::string& action = "get_uid_from_email") {
    Json::Value message(Json::objectValue);
    message["input"]["action"] = action;
    message["input"]["email"] = email;
    message["output"]["status"] = status;
    message["output"]["uid"] = "uid-77";
    return message;
  }

  std::unique_ptr<RemoteDesktopWidget> page_;
};

TEST_F(RemoteDesktopTest, TheAddressIsCheckedByTheOneEmailPattern) {
  QSignalSpy asked(page_.get(), &RemoteDesktopWidget::OutContactMessageSignal);
  const struct {
    const char* typed;
    const char* asked;  // null: refused with "Invalid email"
  } rows[] = {
      {"Ann.Lee@Velnor.Test ", "ann.lee@velnor.test"},
      {"  a@b.c", "a@b.c"},
      {"o\u2019neil@velnor.test", "o\u2019neil@velnor.test"},
      {"ann lee@velnor.test", nullptr},
      {"ann@velnor", nullptr},
      {"   ", nullptr},
      {"ann@@velnor.test", nullptr},
      {"ann@velnor.test\n", "ann@velnor.test"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    // The spy and the box list outlive a row. Without emptying them the counts of 1 and 0 below
    // would include earlier rows.
    asked.clear();
    boxes_->Clear();
    page_->EmailField()->setText(QString::fromUtf8(row.typed));
    QTest::mouseClick(page_->JoinButton(), Qt::LeftButton);
    if (row.asked) {
      ASSERT_EQ(asked.size(), 1);
      Json::Value expected(Json::objectValue);
      expected["action"] = "get_uid_from_email";
      expected["email"] = row.asked;
      EXPECT_EQ(asked.at(0).at(0).value<Json::Value>(), expected);
      EXPECT_TRUE(boxes_->Boxes().empty());
    } else {
      EXPECT_EQ(asked.size(), 0);
      ASSERT_EQ(boxes_->Boxes().size(), 1u);
      EXPECT_EQ(boxes_->Boxes()[0].title, "Invalid email");
      EXPECT_EQ(boxes_->Boxes()[0].text, "Please check and enter the user email again.");
    }
  }
  // An empty field shows nothing and asks nothing.
  boxes_->Clear();
  page_->EmailField()->clear();
  QTest::mouseClick(page_->JoinButton(), Qt::LeftButton);
  EXPECT_TRUE(boxes_->Boxes().empty());
}

TEST_F(RemoteDesktopTest, AFittingAnswerJoinsWithThePasswordAsTyped) {
  QSignalSpy joined(page_.get(), &RemoteDesktopWidget::OutJoinUserSignal);
  QSignalSpy back(page_.get(), &RemoteDesktopWidget::Back);
  page_->EmailField()->setText("Ann@Velnor.test ");
  page_->PasswordField()->setText("  pass word  ");
  QTest::keyClick(page_->PasswordField(), Qt::Key_Return);
  page_->InMessageContact(Answer(" ann@velnor.test ", "ok"));
  ASSERT_EQ(joined.size(), 1);
  EXPECT_EQ(joined.at(0).at(0).value<Json::Value>(),
            Parse(R"({"sender_uid":"uid-77","sender_email":"ann@velnor.test",
                      "token":"  pass word  ","remote_desktop":true,"invitation":false})"));
  EXPECT_EQ(back.size(), 1);
  EXPECT_TRUE(boxes_->Boxes().empty());
  // Searched without the outer spaces, so a trimmed copy of the password in the log would be found
  // too.
  EXPECT_FALSE(logs_->HasContaining("pass word"));
}

// The box column separates two kinds of misfit. An answer to this question with another address or
// without an "ok" status shows the box; another action, or a message without an "output" member,
// is ignored. An empty output object still counts as an answer.
TEST_F(RemoteDesktopTest, AnswersThatDoNotFitShowUnknownEmail) {
  QSignalSpy joined(page_.get(), &RemoteDesktopWidget::OutJoinUserSignal);
  page_->EmailField()->setText("ann@velnor.test");
  const struct {
    const char* name;
    Json::Value message;
    bool box;
  } rows[] = {
      {"the field changed since", Answer("bob@velnor.test", "ok"), true},
      {"no such user", Answer("ann@velnor.test", "error"), true},
      {"no status", Parse(R"({"input":{"action":"get_uid_from_email","email":"ann@velnor.test"},
                              "output":{}})"),
       true},
      {"another contact action", Answer("ann@velnor.test", "ok", "invite"), false},
      {"no output", Parse(R"({"input":{"action":"get_uid_from_email"}})"), false},
      {"not an object", Parse("[]"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_->Clear();
    page_->InMessageContact(row.message);
    // The spy is not cleared between rows, so zero here covers all the rows so far.
    EXPECT_EQ(joined.size(), 0);
    ASSERT_EQ(boxes_->Boxes().size(), row.box ? 1u : 0u);
    if (row.box) {
      EXPECT_EQ(boxes_->Boxes()[0].title, "Remote access");
      EXPECT_EQ(boxes_->Boxes()[0].text, "Unknown email");
    }
  }
  EXPECT_EQ(page_->EmailField()->text(), "ann@velnor.test");
}

}  // namespace
}  // namespace menutest
