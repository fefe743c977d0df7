// The main window's meetings: the shared instant meeting, the meeting link, the popups of people
// who ask to join, the command-line tool's requests, scheduling, the account page and the
// invitations, with the core stand-in as the core.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "common/foundation/pipe-frame.h"
#include "gui/app/config-manager.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/settings/join-meeting-request-dialog.h"
#include "gui/settings/meeting-link-dialog.h"
#include "gui/settings/message-dialog.h"
#include "gui/toolkit/notification-manager.h"
#include "main-window-test-support.h"
#include "support/core-standin.h"
#include "support/fake-browser.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/shown-notification.h"

namespace {

using mainwindowtest::CoreCommandsWhen;
using testsupport::CoreCommands;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

constexpr char kMeetingsServer[] = "https://velnor.example.com";

// One continuation's call: who asked, the token and the link it got.
struct Served {
  std::string who;
  QString token;
  QString link;
  // Compares who, token and link together, so one EXPECT_EQ on served_ checks the callers, their
  // order and what each of them received.
  bool operator==(const Served&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Served. Without it a failed comparison prints the raw bytes of the struct.
void PrintTo(const Served& served, std::ostream* out) {
  *out << served.who << " " << served.token.toStdString() << " " << served.link.toStdString();
}

// The core's answer to "get_meeting_token" from now on (null: the connection closes unanswered).
void AnswerMeetingToken(const Json::Value& reply) {
  Json::Value control(Json::objectValue);
  control["type"] = "set_answer";
  control["command"] = "get_meeting_token";
  control["reply"] = reply;
  ASSERT_EQ(testsupport::CoreControl(control)["status"], "ok");
}

void SetServerUrl(const std::string& url) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "server";
  record["configuration_key"] = "url";
  record["configuration_value"] = url;
  ConfigManager::Instance()->ApplySetting(record);
}

template <typename T>
std::vector<T*> TopLevels() {
  std::vector<T*> found;
  // Hidden windows are in this list too, so callers that care must test isVisible() themselves.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* each = qobject_cast<T*>(widget)) found.push_back(each);
  }
  return found;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a comparison with the expected text
  // fails without a separate check for existence.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The messages as compact JSON, sorted.
std::vector<std::string> Sorted(const std::vector<Json::Value>& messages) {
  // Repeated messages are kept, which lets a test count how often the same answer was sent.
  std::vector<std::string> texts;
  for (const Json::Value& message : messages) texts.push_back(WriteCompactJson(message));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The popup went off screen and its deletion, left to the event loop, has run.
bool Deleted(const QPointer<JoinMeetingRequestDialog>& popup) {
  // A popup still on screen is reported before any deletion is run. A popup already destroyed has
  // a null QPointer, skips this line and gives true.
  if (popup && popup->isVisible()) return false;
  // The pending deletions are run here by hand, for every object, so the result does not depend on
  // when an event loop would get to them. The QPointer turns null once the popup is destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return popup.isNull();
}

// Looks popups up by e-mail and not by request id, since two popups can be open for one id, as
// with "u1" in the join request test.
JoinMeetingRequestDialog* PopupOf(const QString& email) {
  for (JoinMeetingRequestDialog* popup : TopLevels<JoinMeetingRequestDialog>()) {
    if (popup->Email() == email && popup->isVisible()) return popup;
  }
  return nullptr;
}

// Answers every message box that comes up, with `act`, counting them; stops when destroyed.
class MessageDialogDriver {
 public:
  explicit MessageDialogDriver(std::function<void(MessageDialog*)> act) {
    // The timer is a member of the driver, so the connection and its captured `this` end together
    // with the driver. Polling is needed because the emit that raises a question returns only
    // after it was answered; the timer fires while that emit is still waiting.
    QObject::connect(&poll_, &QTimer::timeout, [this, act] {
      for (MessageDialog* dialog : TopLevels<MessageDialog>()) {
        if (!dialog->isVisible() || dialog == last_) continue;
        // Set before `act` runs: `act` may process events, as WaitExposed does, and the timer
        // would then find the same visible dialog and answer it a second time.
        last_ = dialog;
        ++seen_;
        act(dialog);
        // One dialog per tick. `act` may have closed or destroyed windows, so the rest of the list
        // may hold dangling pointers.
        return;
      }
    });
    poll_.start(20);
  }
  int Seen() const { return seen_; }

 private:
  QTimer poll_;
  // A QPointer and not a plain pointer: it clears when the dialog is destroyed, so a later dialog
  // made at the same address is still seen as new.
  QPointer<MessageDialog> last_;
  int seen_ = 0;
};

class MeetingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    ASSERT_TRUE(core_.Start(
        {"--no-gui", "--config-set", std::string("server/url=\"") + kMeetingsServer + "\""}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    mainwindowtest::FreshPresence();
    NewWindow();
  }
  void TearDown() override {
    app_.reset();
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
  }
  void NewWindow() {
    // The old window is destroyed before the new one is built, so two never exist at once and
    // LinkDialog() can insist on a single link window. Statuses are cleared here, but served_
    // keeps its entries.
    app_.reset();
    statuses_.clear();
    app_ = std::make_unique<Application>();
    // This name is the one expected later in the "meeting_token" command for a new meeting.
    PresenceState::Instance()->InChangeUsernameProfileOk("Ada Lovelace");
    // Each signal becomes one string, the status, a space and the data as compact JSON, so a
    // signal without data reads "create_instant_meeting null". Signals emitted while the
    // constructor runs are not recorded, as the connection is made after it.
    QObject::connect(app_.get(), &Application::OutConnectionStatusSignal,
                     [this](const QString& status, const Json::Value& data) {
                       statuses_.push_back(status.toStdString() + " " + WriteCompactJson(data));
                     });
  }
  // The callback appends to served_ when it is called, so the vector shows the order in which
  // waiting requests were served. It refers to the fixture and must not be called after it is
  // gone.
  Application::MeetingContinuation Record(const std::string& who) {
    return [this, who](const QString& token, const QString& link) {
      served_.push_back({who, token, link});
    };
  }
  // The window's link window, and the only one.
  MeetingLinkDialog* LinkDialog() const {
    MeetingLinkDialog* made = app_->MeetingLink();
    const auto dialogs = TopLevels<MeetingLinkDialog>();
    // Gives null as soon as a second link window exists, or when the only one is not the window's
    // own, so tests also notice a duplicate.
    return dialogs.size() == 1 && dialogs.front() == made ? made : nullptr;
  }

  testsupport::CoreStandin core_;
  std::unique_ptr<Application> app_;
  std::vector<std::string> statuses_;
  std::vector<Served> served_;
};

TEST_F(MeetingsTest, WaitingRequestsShareOneInstantMeeting) {
  app_->GetMeetingToken(Record("first"));
  app_->GetMeetingToken(Record("second"));
  // Both requests ask the core for a token, but only the first one starts a meeting; the second
  // joins the queue behind it.
  EXPECT_EQ(statuses_, std::vector<std::string>{"create_instant_meeting null"});
  EXPECT_EQ(CoreCommands("get_meeting_token").size(), 2u);
  EXPECT_TRUE(served_.empty());

  const QString link = QString(kMeetingsServer) + "/meet/tok-1";
  app_->InstantMeetingCreated(Parse(R"({"status":"ok","token":"tok-1","url":")" +
                                    link.toStdString() + "\"}"));
  // The queue is served in the order of the requests, and both get the token and address of the
  // same answer.
  EXPECT_EQ(served_, (std::vector<Served>{{"first", "tok-1", link}, {"second", "tok-1", link}}));
  // One command although two requests waited: the core is told once per meeting, not once per
  // waiter.
  EXPECT_EQ(CoreCommandsWhen("meeting_token", 1),
            std::vector<Json::Value>{Parse(
                R"({"type":"meeting_token","token":"tok-1","name":"Ada Lovelace"})")});
  ASSERT_NE(LinkDialog(), nullptr);
  EXPECT_FALSE(LinkDialog()->isVisible());

  // A meeting made while nobody waits is shown in the link window.
  app_->InstantMeetingCreated(Parse(R"({"status":"ok","token":"tok-2","url":"https://x.example/m/2"})"));
  EXPECT_TRUE(LinkDialog()->isVisible());
  EXPECT_EQ(LinkDialog()->Link(), "https://x.example/m/2");
  EXPECT_EQ(CoreCommandsWhen("meeting_token", 2).at(1)["token"], "tok-2");
  EXPECT_EQ(CoreCommandsWhen("meeting_link_shared", 1),
            std::vector<Json::Value>{Parse(R"({"type":"meeting_link_shared","host_awaited":false})")});
  // The second meeting did not call the two earlier continuations again; each is used once and
  // then dropped.
  EXPECT_EQ(served_.size(), 2u);
}

TEST_F(MeetingsTest, FailedCreationDropsTheWaitingRequests) {
  // An empty `logged` means that only the number of failure lines is checked, not their text. An
  // "ok" answer without a token counts as a failure as well.
  const struct {
    const char* answer;
    const char* logged;
  } rows[] = {
      {R"({"status":"hosting_elsewhere"})", "hosting_elsewhere"},
      {R"({"status":"error","token":"t"})", "error"},
      {R"({"status":"ok","url":"https://x.example/m"})", "ok without a token"},
      {R"("not an object")", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    statuses_.clear();
    app_->GetMeetingToken(Record("first"));
    app_->GetMeetingToken(Record("second"));
    testsupport::LogCapture log;
    app_->InstantMeetingCreated(Parse(row.answer));
    const std::string line = "Application: could not create the instant meeting, ";
    // Two requests were waiting, yet the failure is logged once per answer.
    EXPECT_EQ(log.CountPrefix(line), 1);
    if (*row.logged) {
      EXPECT_TRUE(log.Has(line + row.logged, kLogError));
    }
    EXPECT_TRUE(served_.empty());
    // Nobody waits any more: the next request asks for a meeting of its own.
    app_->GetMeetingToken(Record("later"));
    // Two signals in this row: one shared by "first" and "second", one for "later". Had the
    // failure left the queue filled, "later" would have joined it and the count would be 1.
    EXPECT_EQ(statuses_, std::vector<std::string>(2, "create_instant_meeting null"));
    // Fails the "later" request too, so that the next row starts with an empty queue.
    app_->InstantMeetingCreated(Parse(R"({"status":"error"})"));
  }
  EXPECT_TRUE(CoreCommands("meeting_token").empty());
  EXPECT_EQ(LinkDialog()->isVisible(), false);
}

// A meeting that cannot be made: every waiter that asked to hear of it does, with the status,
// and the one-click meeting tells the user (the hosting elsewhere notice says it already).
TEST_F(MeetingsTest, AFailedCreationTellsThoseWhoWaitedForIt) {
  NotificationManager::Instance()->Init(app_.get());
  const struct {
    const char* answer;
    const char* status;
    std::string notice;
  } rows[] = {
      {R"({"status":"error"})", "error",
       "Instant meeting | Velnor could not create the meeting. Please try again later."},
      {R"({"status":"ok","url":"https://x.example/m"})", "ok without a token",
       "Instant meeting | Velnor could not create the meeting. Please try again later."},
      {R"({"status":"hosting_elsewhere"})", "hosting_elsewhere",
       "You already host a session | End the session you host in your browser, then try again."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    // Closes the notice of the previous row; the first two rows expect the same text, and a
    // leftover would hide a missing notice.
    NotificationManager::Instance()->CloseNotification();
    std::vector<std::string> failed;
    app_->GetMeetingToken(Record("first"),
                          [&](const std::string& status) { failed.push_back(status); });
    // Joins the queue behind "first". It gives no failure callback of its own, so `failed` holds
    // one status while the notice on screen comes from this request.
    app_->InstantMeeting();
    app_->InstantMeetingCreated(Parse(row.answer));
    EXPECT_EQ(failed, std::vector<std::string>{row.status});
    EXPECT_EQ(testsupport::ShownNotification(), row.notice);
    EXPECT_TRUE(served_.empty());
  }
  NotificationManager::Instance()->CloseNotification();
}

TEST_F(MeetingsTest, RepliesWithoutATokenAskForAMeeting) {
  // The unusable replies are: no token, an empty one, one that is not a string, and a connection
  // closed without an answer.
  for (const char* reply : {R"({"status":"ok"})", R"({"meeting_token":""})",
                            R"({"meeting_token":42})", "null"}) {
    SCOPED_TRACE(reply);
    // A fresh window per reply is needed: the meeting asked for in the previous row is still
    // pending, and a new request would join it without emitting a signal.
    NewWindow();
    AnswerMeetingToken(Parse(reply));
    app_->GetMeetingToken(Record("only"));
    EXPECT_EQ(statuses_, std::vector<std::string>{"create_instant_meeting null"});
    EXPECT_TRUE(served_.empty());
  }
}

TEST_F(MeetingsTest, AnExistingMeetingServesAtOnce) {
  AnswerMeetingToken(Parse(R"({"meeting_token":"abc"})"));
  const struct {
    const char* server;
    const char* link;
  } rows[] = {{"https://velnor.example.com", "https://velnor.example.com/meet/abc"},
              {"https://velnor.example.com/", "https://velnor.example.com//meet/abc"},
              {"", "/meet/abc"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.server);
    served_.clear();
    SetServerUrl(row.server);
    app_->GetMeetingToken(Record("now"));
    // No events are processed between the request and this check, so the continuation has to run
    // before GetMeetingToken returns.
    EXPECT_EQ(served_, (std::vector<Served>{{"now", "abc", row.link}}));
  }
  SetServerUrl(kMeetingsServer);
  // Both signals write to the same vector, so their order relative to each other is checked as
  // well.
  std::vector<std::string> emitted;
  QObject::connect(app_.get(), &Application::OutInvitationEmailSignal,
                   [&](const Json::Value& data) { emitted.push_back(WriteCompactJson(data)); });
  QObject::connect(app_.get(), &Application::OutSendInvitationUrlSignal,
                   [&](const Json::Value& data) { emitted.push_back(WriteCompactJson(data)); });
  emit app_->ContactTab()->OutInvitationEmailSignal("bob@example.com");
  emit app_->SessionTab()->OutSendInvitationUrlSignal();
  app_->SendInvitationUrl("/tmp/invite.txt");
  // With a meeting already there, the tool's request adds nothing to `emitted` and starts no new
  // meeting.
  app_->CliCreateMeeting();
  const std::string url = std::string(kMeetingsServer) + "/meet/abc";
  EXPECT_EQ(emitted,
            (std::vector<std::string>{
                R"({"email":"bob@example.com","meeting_token":"abc","url":")" + url + "\"}",
                R"({"filepath":"","meeting_token":"abc","url":")" + url + "\"}",
                R"({"filepath":"/tmp/invite.txt","meeting_token":"abc","url":")" + url + "\"}"}));
  EXPECT_TRUE(statuses_.empty());
  // The instant-meeting buttons show the existing meeting's link.
  emit app_->SessionTab()->InstantMeeting();
  ASSERT_TRUE(LinkDialog()->isVisible());
  EXPECT_EQ(LinkDialog()->Link().toStdString(), url);
  // Closed so that the next visibility check proves that the contacts tab's button opened the
  // window again.
  LinkDialog()->Close();
  emit app_->ContactTab()->StartInstantMeetingSignal();
  EXPECT_TRUE(LinkDialog()->isVisible());
  EXPECT_EQ(CoreCommandsWhen("meeting_link_shared", 2).size(), 2u);
  // "meeting_token" announces newly created meetings; showing the link of an existing one sends
  // only "meeting_link_shared".
  EXPECT_TRUE(CoreCommands("meeting_token").empty());
}

TEST_F(MeetingsTest, CommandLineMeetingIsCreatedOnce) {
  emit app_->InCliCreateMeetingSignal();
  emit app_->InCliCreateMeetingSignal();
  // The second request comes while the first is still waiting and shares its meeting.
  EXPECT_EQ(statuses_, std::vector<std::string>{"create_instant_meeting null"});
  app_->InstantMeetingCreated(Parse(R"({"status":"ok","token":"cli-1","url":"https://x.example/m"})"));
  EXPECT_EQ(CoreCommandsWhen("meeting_token", 1).at(0)["token"], "cli-1");
  // Both requests were served by the meeting: no link window for the tool's meeting.
  EXPECT_FALSE(LinkDialog()->isVisible());
}

TEST_F(MeetingsTest, JoinRequestPopupsAnswerOncePerRequest) {
  app_->InDisplayMeetingConnectionRequestWindow("ann@example.com", "Ann", "u1");
  app_->InDisplayMeetingConnectionRequestWindow("ann2@example.com", "<b>Ann</b>", "u1");
  app_->InDisplayMeetingConnectionRequestWindow("bob@example.com", "Bob", "u2");
  QPointer<JoinMeetingRequestDialog> older = PopupOf("ann@example.com");
  QPointer<JoinMeetingRequestDialog> newer = PopupOf("ann2@example.com");
  QPointer<JoinMeetingRequestDialog> bob = PopupOf("bob@example.com");
  ASSERT_TRUE(older && newer && bob);
  // A peer's name is shown as it stands, never as markup.
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(newer); }));
  newer->raise();  // the popups share the screen's centre
  // The condition is never true, so this simply runs the event loop for 300 ms, giving the raised
  // popup time to be drawn before the screenshot.
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(newer->frameGeometry()),
                                          "main-window-join-request-markup-name"));
  bool literal = false;
  for (QLabel* label : newer->findChildren<QLabel*>()) {
    // The text alone proves nothing, since text() returns the raw string even when the label
    // renders it as markup; the format has to be checked too.
    literal |= label->text() == "<b>Ann</b>" && label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(literal);

  // Answering the older popup of u1 removes u1: the tool's admission then goes straight out.
  older->IgnoreButton()->click();
  EXPECT_TRUE(Deleted(older));
  // "u1" is no longer pending although its newer popup is still open, so the answer carries the
  // tool's own e-mail and that popup stays.
  app_->CliAdmission(Parse(R"({"uuid":"u1","email":"ann2@example.com","admit":true})"));
  EXPECT_TRUE(newer->isVisible());
  // A popup on screen answers for the tool, with the e-mail it was made for.
  app_->CliAdmission(Parse(R"({"uuid":"u2","email":"other@example.com","admit":true})"));
  EXPECT_TRUE(Deleted(bob));
  // The popup of "u2" is gone by now, so this second admission is sent with the e-mail the tool
  // gave.
  app_->CliAdmission(Parse(R"({"uuid":"u2","email":"other@example.com","admit":false})"));
  // Without an "admit" member the answer is a refusal.
  app_->CliAdmission(Parse(R"({"uuid":"u9","email":"zed@example.com"})"));
  // The members are written in alphabetical order, as the compact JSON has them, because the
  // comparison is between strings.
  const auto response = [](const char* uuid, const char* email, bool accepted) {
    return std::string(R"({"accepted":)") + (accepted ? "true" : "false") + R"(,"email":")" +
           email + R"(","type":"meeting_connection_response","uuid":")" + uuid + "\"}";
  };
  // Each answer travels on a connection of its own: the core may record them in any order.
  std::vector<std::string> expected{response("u1", "ann@example.com", false),
                                    response("u1", "ann2@example.com", true),
                                    response("u2", "bob@example.com", true),
                                    response("u2", "other@example.com", false),
                                    response("u9", "zed@example.com", false)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Sorted(CoreCommandsWhen("meeting_connection_response", 5)), expected);
  newer->AcceptButton()->click();
  EXPECT_TRUE(Deleted(newer));
  const auto all = Sorted(CoreCommandsWhen("meeting_connection_response", 6));
  // One of the two is the tool's admission, the other the click on the newer popup, which still
  // answers for itself.
  EXPECT_EQ(std::count(all.begin(), all.end(), response("u1", "ann2@example.com", true)), 2);
}

TEST_F(MeetingsTest, CommandLineAccessIsAskedOnceAtATime) {
  enum Answer { kAllow, kRefuse, kEscape, kClose };
  const struct {
    const char* name;
    Answer answer;
    const char* sent;  // null: nothing
  } rows[] = {{"allow", kAllow, R"({"type":"cli_access_answer","nonce":"n-allow","allowed":true})"},
              {"refuse", kRefuse, R"({"type":"cli_access_answer","nonce":"n-refuse","allowed":false})"},
              {"escape", kEscape, R"({"type":"cli_access_answer","nonce":"n-escape","allowed":false})"},
              {"close", kClose, nullptr}};
  std::size_t answers = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The driver must exist before the signal is emitted, since the emit does not return until the
    // question has been closed.
    MessageDialogDriver driver([&](MessageDialog* dialog) {
      EXPECT_EQ(dialog->parentWidget(), app_.get());
      EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
      EXPECT_EQ(dialog->windowTitle(), "Command-line tool");
      if (row.answer == kAllow) {
        EXPECT_TRUE(testsupport::WaitExposed(dialog));
        EXPECT_TRUE(testsupport::SaveScreenshot(
            testsupport::ScreenShot(dialog->frameGeometry()), "main-window-cli-access"));
      }
      // A second request while the question is open is dropped.
      emit app_->InCliAccessRequestSignal("n-second");
      switch (row.answer) {
        case kAllow: dialog->Button(1)->click(); break;
        case kRefuse: dialog->Button(0)->click(); break;
        case kEscape: {
          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(dialog, &escape);
          break;
        }
        // Closing the window sends no answer at all, unlike Escape, which counts as a refusal.
        case kClose: dialog->close(); break;
      }
    });
    emit app_->InCliAccessRequestSignal(QString("n-") + row.name);
    EXPECT_EQ(driver.Seen(), 1);
    if (row.sent) {
      ++answers;
      EXPECT_EQ(CoreCommandsWhen("cli_access_answer", answers).back(), Parse(row.sent));
    }
  }
  EXPECT_EQ(CoreCommands("cli_access_answer").size(), answers);
}

TEST_F(MeetingsTest, SchedulingMeansDecideOverTheOnPremisesFlag) {
  // A list of means switches the plain button off even when the on-premises flag is on. Once the
  // means are withdrawn, either the saas flag or the on-premises flag switches it on. An object in
  // place of a list, as in the third row, counts as withdrawn.
  const struct {
    const char* name;
    bool saas;
    const char* onPremises;  // null: not sent
    const char* means;       // null: not sent
    const char* logged;
    bool enabled;
  } rows[] = {
      {"means known", false, R"({"enabled":true,"url":"https://cal.example"})", R"(["google","outlook"])",
       "Application: meeting scheduling means 2", false},
      {"means withdrawn, saas", true, nullptr, "null", "Application: meeting scheduling means withdrawn",
       true},
      {"means withdrawn, on-premises", false, R"({"enabled":true})", R"({"google":1})",
       "Application: meeting scheduling means withdrawn", true},
      {"means withdrawn, neither", false, R"({"enabled":false})", "null",
       "Application: meeting scheduling means withdrawn", false},
      {"on-premises only", false, R"({"enabled":true})", nullptr, nullptr, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NewWindow();
    emit app_->InIsSaasSignal(row.saas);
    testsupport::LogCapture log;
    if (row.means) app_->InMeetingSchedulingMeans(Parse(row.means));
    if (row.onPremises) app_->InOnPremisesMeetingSchedulingData(Parse(row.onPremises));
    if (row.logged) {
      EXPECT_TRUE(log.Has(row.logged, kLogInfo));
    }
    EXPECT_EQ(app_->ContactTab()->ScheduleMeetingEnabled(), row.enabled);
  }
}

TEST_F(MeetingsTest, SchedulingOpensTheWebPageOrTheOnPremisesAddress) {
  testsupport::FakeBrowser browser;
  // Only the last row may reach the browser. The first has a valid address too, but with saas set
  // the web page is asked for through a status and the address is not opened.
  const struct {
    const char* name;
    bool saas;
    const char* onPremises;
    const char* status;  // emitted, or null
    const char* error;   // logged, or null
  } rows[] = {
      {"saas", true, R"({"enabled":true,"url":"https://cal.example/new"})",
       R"(get_auth_token {"action":"schedule_meeting"})", nullptr},
      {"disabled", false, R"({"enabled":false,"url":"https://cal.example/new"})", nullptr,
       "meeting scheduling is disabled"},
      {"no address", false, R"({"enabled":true})", nullptr, "meeting scheduling URL is empty"},
      {"not a web page", false, R"({"enabled":true,"url":"file:///etc/passwd"})", nullptr,
       "neither http nor https"},
      {"http", false, R"({"enabled":true,"url":"http://cal.intranet/schedule?a=1"})", nullptr,
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NewWindow();
    emit app_->InIsSaasSignal(row.saas);
    app_->InOnPremisesMeetingSchedulingData(Parse(row.onPremises));
    testsupport::LogCapture log;
    emit app_->ContactTab()->ScheduleMeetingSignal();
    EXPECT_TRUE(log.Has("Application: out schedule meeting signal", kLogInfo));
    EXPECT_EQ(statuses_, row.status ? std::vector<std::string>{row.status}
                                    : std::vector<std::string>{});
    if (row.error) {
      EXPECT_TRUE(log.HasContaining(row.error));
      // A refused address logs exactly one error, so the cause is not reported twice.
      EXPECT_EQ(log.AtLeast(kLogError).size(), 1u);
    }
  }
  // Checked after all rows: the single address opened shows that none of the earlier rows started
  // the browser.
  ASSERT_TRUE(browser.WaitForCount(1));
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{"http://cal.intranet/schedule?a=1"});

  statuses_.clear();
  emit app_->ContactTab()->ScheduleMeetingWithSignal("google");
  EXPECT_EQ(statuses_, std::vector<std::string>{R"(schedule_meeting {"means":"google"})"});
}

TEST_F(MeetingsTest, AccountEntryOpensTheWebPageOrTheProfilePage) {
  const struct {
    bool saas;
    bool web;
  } rows[] = {{true, true}, {false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.saas);
    NewWindow();
    app_->GetUserDataFromSignalingServer();
    emit app_->InIsSaasSignal(row.saas);
    emit StatusProfileWidget::Instance()->OpenAccountDetailsDialogSignal();
    // The profile page asks for the user's data as it opens.
    EXPECT_EQ(statuses_, std::vector<std::string>{
                             row.web ? R"(get_auth_token {"action":"manage_account"})"
                                     : "user_data_profile_dialog null"});
    // On the web path the window must stay off the profile page; on the other path it must have
    // switched to it.
    EXPECT_EQ(app_->CurrentPage() == app_->ProfilePage(), !row.web);
  }
}

TEST_F(MeetingsTest, AnExistingInvitationLinkIsServedWithoutAToken) {
  std::vector<Json::Value> emitted;
  QObject::connect(app_.get(), &Application::OutSendInvitationUrlSignal,
                   [&](const Json::Value& data) { emitted.push_back(data); });
  emit app_->InMessageInvitationSignal(
      Parse(R"({"type":"invitation_url","token":"inv-1","url":"https://x.example/s/inv-1"})"));
  emit app_->SessionTab()->OutSendInvitationUrlSignal();
  // Without a file path the link goes to the clipboard; with one, as below, it is written to that
  // file.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://x.example/s/inv-1");
  const std::string file = testing::TempDir() + "meetings-invite.txt";
  // Removes a file left by an earlier run, which would hold the same text and hide a missing
  // write.
  std::remove(file.c_str());
  app_->SendInvitationUrl(QString::fromStdString(file));
  EXPECT_EQ(ReadFileText(file), "https://x.example/s/inv-1");
  EXPECT_TRUE(CoreCommands("get_meeting_token").empty());
  EXPECT_TRUE(emitted.empty());

  // Once the link invitation has ended, a meeting link is made instead.
  emit app_->InMessageInvitationSignal(Parse(R"({"type":"remove","token":"inv-1"})"));
  AnswerMeetingToken(Parse(R"({"meeting_token":"m-7"})"));
  app_->SendInvitationUrl();
  // One request in the whole test: the two calls made while the invitation existed asked the core
  // for nothing.
  EXPECT_EQ(CoreCommands("get_meeting_token").size(), 1u);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0]["meeting_token"], "m-7");
}

}  // namespace
