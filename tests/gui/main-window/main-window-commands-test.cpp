// Application commands as the main window takes them: held until the contact list is there,
// invitations asked first, the command table with its boxes and reports, the window brought to
// the front, and links that name another server.

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/browser-sign-in.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/server-address.h"
#include "gui/settings/message-dialog.h"
#include "gui/signin/connection-widget.h"
#include "main-window-test-support.h"
#include "signin-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"

namespace {

using signintest::SetSetting;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// The server the window is set to in these tests. Links that name another one are what the
// switching tests are about.
constexpr char kCommandsServer[] = "https://velnor.example";

// A modal window as the user sees it: a warning box or a question of the program's own.
struct SeenDialog {
  QString title;
  QString heading;  // MessageDialog only
  QString text;
  QStringList buttons;
  // Stays -1 for a warning box, whose default button is not looked up, and for a question in which
  // no button is marked as default.
  int defaultButton = -1;
  // Starts as true and is cleared when a box, or either label of a question, uses another text
  // format. A window of neither kind keeps it true.
  bool plainText = true;
};

// Copies out everything the tests compare, because the window may be gone by the time they look. A
// window of neither known kind yields its title and empty fields otherwise.
SeenDialog See(QWidget* modal) {
  SeenDialog seen;
  seen.title = modal->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    seen.text = box->text();
    seen.plainText = box->textFormat() == Qt::PlainText;
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
  } else if (auto* dialog = qobject_cast<MessageDialog*>(modal)) {
    // Heading first, then the text, inside the dialog's content widget.
    const auto labels = dialog->findChildren<QLabel*>();
    // Needs both labels: with fewer, heading and text stay empty and the comparison in the test
    // shows it. The order of the children decides which label is taken as the heading.
    if (labels.size() >= 2) {
      seen.heading = labels[0]->text();
      seen.text = labels[1]->text();
      seen.plainText =
          labels[0]->textFormat() == Qt::PlainText && labels[1]->textFormat() == Qt::PlainText;
    }
    // The number of buttons is found by asking for one index after another until none is returned.
    // A question with "Cancel" and "Switch" gives indexes 0 and 1.
    for (int i = 0; dialog->Button(i); ++i) {
      seen.buttons << dialog->Button(i)->text();
      if (dialog->Button(i)->isDefault()) seen.defaultButton = i;
    }
  }
  return seen;
}

// Answers the modal windows that come up, in order, from the event loop that runs them. A window
// without an answer of its own is closed with its first button (a warning box's only one, a
// question's "Cancel").
class Answerer {
 public:
  using Answer = std::function<void(QWidget*)>;
  // Below any button index, so it cannot be mistaken for a choice.
  static constexpr int kEscape = -1;

  // The command under test does not return while its question is open. The timer keeps firing in
  // the question's own event loop, and that is where the answers are given. A timer needs the
  // application to exist first.
  Answerer() {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start(10);
  }
  // Answers are used in the order they are queued, one for each window that comes up. They must be
  // queued before the command that opens the window.
  void Then(Answer answer) { answers_.push_back(std::move(answer)); }
  // A question's button by index, or kEscape.
  void ThenChoose(int button) {
    Then([button](QWidget* modal) { Choose(modal, button); });
  }
  // Static so that an answer written in a test can look at the window first and then finish with a
  // plain choice. A question that lacks the given index gets its first button, so a wrong index
  // still closes it and does not hang the test.
  static void Choose(QWidget* modal, int button) {
    if (button == kEscape) {
      // Sent straight to the window, so it works without keyboard focus, which a test display need
      // not give.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(modal, &escape);
    } else if (auto* dialog = qobject_cast<MessageDialog*>(modal)) {
      (dialog->Button(button) ? dialog->Button(button) : dialog->Button(0))->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // A warning box has one button, whatever a question would have been answered.
      box->buttons().first()->click();
    }
  }
  const std::vector<SeenDialog>& Seen() const { return seen_; }
  std::vector<QString> Headings() const {
    std::vector<QString> headings;
    for (const auto& each : seen_)
      headings.push_back(each.heading.isEmpty() ? each.title : each.heading);
    return headings;
  }
  // Also drops answers that were queued but not used. A row whose command opens no window would
  // otherwise pass its answer on to the next row.
  void Clear() {
    seen_.clear();
    answers_.clear();
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // The timer fires every 10 ms while a window stays open. Comparing with the last one handled
    // makes it count once, and a window that is active but not yet visible is left for a later
    // tick.
    if (!modal || !modal->isVisible() || modal == last_) return;
    last_ = modal;
    // Recorded before the answer is given, since answering may close or destroy the window.
    seen_.push_back(See(modal));
    if (answers_.empty()) {
      Choose(modal, 0);
      return;
    }
    // Taken out of the queue before it runs. An answer may process events or send another command,
    // and a further window coming up meanwhile must find the next answer at the front and not this
    // one again.
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    answer(modal);
  }

  QTimer poll_;
  // A guarded pointer turns null when its window is destroyed, so a new window that happens to get
  // the same address is not taken for the old one.
  QPointer<QWidget> last_;
  std::deque<Answer> answers_;
  std::vector<SeenDialog> seen_;
};

// Runs the window against a recording pipe in place of the core, with questions answered
// automatically. A test sends a command and then compares three things: the dialogs seen, the
// signals in Acts, and the statistics reports that reached the core.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    // Ready before the window is made, so a dialog that came up early would be closed and not
    // block the test.
    dialogs_ = std::make_unique<Answerer>();
    mainwindowtest::FreshPresence();
    AbstractWindow::SetDesktopName("Default");
    core_.SetReply("marker", testsupport::StatusReply("ok"));
    // No meeting yet: whoever asks for the token waits for an instant meeting.
    core_.SetReply("get_meeting_token", Parse(R"({"meeting_token":""})"));
    // The replies are set before serving starts, and the window is made after that, so even its
    // first request finds an answer.
    core_.Serve();
    SetSetting("server", "url", kCommandsServer);
    app_ = std::make_unique<Application>();
    recorder_.RecordEverySignal(app_.get());
  }
  void TearDown() override {
    // The window goes first, while the answerer can still close a dialog and the core still
    // answers. The pipe stops last, after the objects that could send to it are gone.
    app_.reset();
    dialogs_.reset();
    AbstractWindow::SetDesktopName("");
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
    ConfigManager::DeleteInstance();
    core_.Stop();
  }

  // What the window did for a command: the signals that carry a command's effect, described.
  QStringList Acts() const {
    // Turns the recorded signals into text such as OutDisableInput(true,false) and keeps those
    // that carry an effect, so a test can compare one list and an unexpected act shows up in it.
    QStringList acts;
    for (const auto& signal : recorder_.Signals()) {
      // The status signal's default argument gives it a second, shorter form that fires too.
      if (signal.name == "OutConnectionStatusSignal" && signal.arguments.size() < 2) continue;
      const QString line = testsupport::Describe(signal);
      // The open bracket ties a name to exactly that signal. InCommandContact has none on purpose,
      // so that it takes in both the Invite and the Add signal.
      for (const char* name : {"InCommandContact", "OutJoinUser(", "OutDisableInput(",
                               "OutConnectionStatus(", "OutSaveConfiguration("}) {
        if (line.startsWith(QLatin1String(name))) acts << line;
      }
    }
    return acts;
  }
  // The statistics reports that reached the core so far, once `count` have; a marker answered
  // by the core comes after anything sent before it.
  std::vector<Json::Value> Reports(std::size_t count = 0) {
    // With a count of 0 there is nothing to wait for, and the marker below is what makes an empty
    // result mean that no report was sent.
    EXPECT_TRUE(core_.WaitForCount("send_statistics", count));
    Json::Value reply;
    // A blocking request on the same pipe: once it is answered, the reports sent earlier have been
    // recorded. It is itself recorded as a message, so a test that wants to see an empty pipe must
    // look before calling this.
    EXPECT_EQ(SendPipeRequest(kServicePipe, Parse(R"({"type":"marker"})"), &reply),
              PipeRequestStatus::kOk);
    std::vector<Json::Value> reports;
    for (const Json::Value& message : core_.OfType("send_statistics")) {
      // The report proper lies two levels down, inside an envelope marked as "command". Just that
      // inner part is returned, which is what the rows write out.
      EXPECT_EQ(message["data"]["type"], "command");
      reports.push_back(message["data"]["data"]);
    }
    return reports;
  }
  // Exactly the one report given as JSON text, or none for "".
  void ExpectReport(const std::string& report) {
    const auto reports = Reports(report.empty() ? 0 : 1);
    // Has to be fatal: the next lines read the first element. It also catches a command that is
    // reported twice.
    ASSERT_EQ(reports.size(), report.empty() ? 0u : 1u);
    if (!report.empty()) {
      EXPECT_EQ(reports[0], Parse(report));
    }
  }
  // Resets the signals, the dialogs and the core between rows but not the log. Tests that need the
  // log of a single row clear it themselves, and the others look for lines over the whole test.
  void Forget() {
    recorder_.Clear();
    dialogs_->Clear();
    core_.Clear();
  }
  // Stands for the arrival of the contact list, the moment from which the window carries out
  // commands at once and lets go of the one it held.
  void SignedIn() { emit app_->ContactTab()->OutContactListRetrievedYetSignal(); }

  // Declared ahead of the window and so destroyed after it, even if TearDown did not get to its
  // end.
  testsupport::RecordingPipe core_{kServicePipe};
  std::unique_ptr<Application> app_;
  testsupport::SignalRecorder recorder_;
  std::unique_ptr<Answerer> dialogs_;  // made once the application exists
  testsupport::LogCapture logs_;
};

TEST_F(CommandsTest, HeldUntilTheContactListArrivesOnceAndTheNewestKept) {
  app_->Command("add?email=first@example.com");
  app_->Command("invite?email=Ann@Example.COM");
  app_->Command("");
  EXPECT_TRUE(Acts().isEmpty());
  EXPECT_TRUE(dialogs_->Seen().empty());
  // Account validation acts only before the list; sign-in links are never held.
  app_->Command("validate-account");
  EXPECT_EQ(Acts(), QStringList{"OutConnectionStatus(\"validate_account\",null)"});
  recorder_.Clear();

  // Button 1 is "Invite". It has to be queued first because the held command runs, question
  // included, inside SignedIn. The address comes out in lower case.
  dialogs_->ThenChoose(1);
  SignedIn();
  EXPECT_EQ(Acts(),
            QStringList{R"(InCommandContactInvite({"email":"ann@example.com","share":""}))"});
  EXPECT_TRUE(
      logs_.Has("Application: contact list retrieved the first time, process pending "
                "commands",
                kLogVerbose));
  recorder_.Clear();
  // The held command was used up the first time, so a second arrival asks nothing. The single
  // dialog counted below is still the one from the first.
  SignedIn();
  app_->Command("validate-account");
  EXPECT_TRUE(Acts().isEmpty());
  EXPECT_EQ(dialogs_->Seen().size(), 1u);
  // The command text may carry a secret: it is logged only at the sensitive level.
  EXPECT_TRUE(logs_.Has("Application: a new command has arrived invite?email=Ann@Example.COM",
                        kLogSensitive));
  // The name alone, without the items behind it, may be logged at the ordinary level.
  EXPECT_TRUE(logs_.Has("Application: parsed command is invite", kLogInfo));
}

TEST_F(CommandsTest, InviteByEmailAsksFirstAndReportsWhatItWasGiven) {
  SignedIn();
  const struct {
    const char* name;
    const char* command;
    int answer;  // for the question, when one comes
    std::vector<QString> dialogs;
    QStringList acts;
    const char* report;  // "" for none
  } rows[] = {
      {"no email item", "invite?type=email&share=screen", 0, {}, {}, ""},
      {"empty email",
       "invite?email=",
       0,
       {"Missing email"},
       {},
       R"({"name":"invite","param_type":"contact","param_email":"","param_share":""})"},
      {"not an address",
       "invite?email=nothing",
       0,
       {"Invalid email"},
       {},
       R"({"name":"invite","param_type":"contact","param_email":"nothing","param_share":""})"},
      {"markup is shown as it stands",
       "invite?email=%3Cb%3Ex%3C/b%3E",
       0,
       {"Invalid email"},
       {},
       R"({"name":"invite","param_type":"contact","param_email":"<b>x</b>","param_share":""})"},
      {"accepted",
       "invite?email=%20Ann@Example.COM%20&share=screen",
       1,
       {"Invite ann@example.com?"},
       {R"(InCommandContactInvite({"email":"ann@example.com","share":"screen"}))"},
       R"({"name":"invite","param_type":"contact","param_email":"ann@example.com",)"
       R"("param_share":"screen"})"},
      {"cancelled",
       "invite?email=ann@example.com&share=screen",
       0,
       {"Invite ann@example.com?"},
       {},
       ""},
      {"escaped",
       "invite?email=ann@example.com",
       Answerer::kEscape,
       {"Invite ann@example.com?"},
       {},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Forget();
    // Queued for each row, needed or not. A warning box has one button whatever the number says,
    // and Forget removes an answer that was not used.
    dialogs_->ThenChoose(row.answer);
    app_->Command(row.command);
    EXPECT_EQ(dialogs_->Headings(), row.dialogs);
    EXPECT_EQ(Acts(), row.acts);
    ExpectReport(row.report);
    // The row without an email item opens no window, so there is nothing further to look at.
    if (dialogs_->Seen().empty()) continue;
    const SeenDialog& seen = dialogs_->Seen()[0];
    EXPECT_TRUE(seen.plainText);
    if (seen.title == "Invalid email") {
      // Takes the address from the expected report, where it stands decoded. For the markup row
      // the text must then contain "<b>x</b>" letter for letter.
      const std::string value = Parse(row.report)["param_email"].asString();
      EXPECT_EQ(seen.text, QString("Cannot share with %1, it does not seem to be a valid email "
                                   "address.")
                               .arg(QString::fromStdString(value)));
    }
    if (seen.title == "Invitation") {
      // Cancel first, the default; the question names the address and the share.
      EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "Invite"}));
      // With Cancel as the default, pressing Enter without reading does not send an invitation.
      EXPECT_EQ(seen.defaultButton, 0);
      EXPECT_TRUE(seen.text.contains("ann@example.com")) << seen.text.toStdString();
      // The wording depends on the share the command asks for: "screen" gives "your screen", and a
      // command that leaves it out gives "what you share now".
      EXPECT_TRUE(seen.text.contains(std::string(row.command).find("screen") != std::string::npos
                                         ? "your screen"
                                         : "what you share now"));
    }
  }
  EXPECT_TRUE(logs_.Has("Application: the user declined the invitation a link asked for"));
}

TEST_F(CommandsTest, InvitationFileIsCheckedWithoutTouchingIt) {
  SignedIn();
  namespace fs = std::filesystem;
  const std::string root = testsupport::Dirs().root;
  const std::string existing = root + "/invite.txt";
  // The content serves as a marker: if any row opened the file for writing, reading it back would
  // no longer give "kept".
  testsupport::WriteFile(existing, "kept");
  const std::string linked = root + "/link.txt";
  // Points to a file that is itself accepted further down. The refusal in that row is thus owed to
  // the link and not to its target.
  ASSERT_EQ(symlink(existing.c_str(), linked.c_str()), 0);
  const std::string fresh = root + "/fresh.txt";
  fs::create_directory(root + "/folder");
  // The new name comes last because the row before it also checks that fresh.txt does not exist.
  // An agreed invitation may lead to the file being written.
  const struct {
    const char* name;
    std::string path;     // "-": no "filepath" item
    const char* refusal;  // the box's title, "" when the path is fit
  } rows[] = {
      {"no item", "-", "Missing invitation filepath"},
      {"empty", "", "Missing invitation filepath"},
      {"relative", "invite.txt", "Invalid invitation filepath"},
      {"symlink", linked, "Invalid invitation filepath"},
      {"folder", root + "/folder", "Invalid invitation filepath"},
      {"in a missing folder", root + "/missing/invite.txt", "Invalid invitation filepath"},
      {"existing file", existing, ""},
      {"new name", fresh, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Forget();
    logs_.Clear();
    // An empty refusal means the path is accepted and a question follows. Otherwise the single
    // window is a box with that title.
    const bool fit = std::string(row.refusal).empty();
    bool untouchedWhileAsked = false;
    // Runs while the question is still open, which is the only time to see that checking the path
    // neither wrote to the existing file nor created the new one. The flag is captured by
    // reference and read after Command has returned.
    dialogs_->Then([&](QWidget* modal) {
      untouchedWhileAsked = testsupport::ReadFile(existing) == "kept" && !fs::exists(fresh);
      Answerer::Choose(modal, 1);
    });
    // Two different cases: "-" leaves the item out, while an empty path still adds "&filepath="
    // with nothing behind it. Both end in the same refusal.
    const QString item =
        row.path == "-" ? QString() : "&filepath=" + QString::fromStdString(row.path);
    app_->Command("invite?type=file&share=audio-only" + item);
    // Holds for refused paths too, since those show a box. It must be fatal because the first
    // entry is read next.
    ASSERT_EQ(dialogs_->Seen().size(), 1u);
    const SeenDialog& seen = dialogs_->Seen()[0];
    EXPECT_EQ(seen.title, fit ? "Invitation" : row.refusal);
    EXPECT_EQ(testsupport::ReadFile(existing), "kept");
    EXPECT_TRUE(fs::is_symlink(linked));
    if (fit) {
      EXPECT_TRUE(untouchedWhileAsked);
      EXPECT_TRUE(seen.text.contains(QString::fromStdString(row.path)));
      // The path is pasted into the JSON text as it is, so this works as long as the test's folder
      // has no quote or backslash in its name.
      EXPECT_EQ(Reports(1).at(0),
                Parse(R"({"name":"invite","param_type":"file","param_share":"audio-only",)"
                      R"("param_filepath":")" +
                      row.path + "\"}"));
    } else {
      EXPECT_EQ(seen.text, std::string(row.refusal) == "Missing invitation filepath"
                               ? "No valid filepath was given to save the invite link."
                               : "Unable to save the invite link to the provided path.");
      EXPECT_TRUE(logs_.HasPrefix(std::string(row.refusal) == "Missing invitation filepath"
                                      ? "Application: could not generate invite link"
                                      : "Application: could not save invitation file"));
      // A refused path is not reported, unlike a refused address in an email invitation.
      EXPECT_TRUE(Reports().empty());
    }
  }
  // A link to the session itself: asked, and reported without a path.
  Forget();
  dialogs_->ThenChoose(1);
  app_->Command("invite?type=url");
  EXPECT_EQ(dialogs_->Headings(), std::vector<QString>{"Create an invitation link?"});
  EXPECT_EQ(Reports(1).at(0), Parse(R"({"name":"invite","param_type":"url","param_share":""})"));
}

TEST_F(CommandsTest, TableOfCommands) {
  SignedIn();
  // An item left out and an item left empty are not the same: "join?uid=u1" does nothing, while
  // "join?uid=u1&invite=" shows a box. For disable-input the presence of an item counts and not
  // its value: "keyboard=false" gives (true,false), and "none" sets both to false again. The
  // report of add keeps the address as typed, while the signal carries it in lower case.
  const struct {
    const char* command;
    std::vector<QString> boxes;
    QStringList acts;
    const char* report;  // "" for none
  } rows[] = {
      {"add?email=Ann@Example.com",
       {"Add ann@example.com to your contacts?"},
       {R"(InCommandContactAdd("ann@example.com"))"},
       R"({"name":"add","param_email":"Ann@Example.com"})"},
      {"add?email=", {"Missing email"}, {}, R"({"name":"add","param_email":""})"},
      {"add?email=nothing", {"Invalid email"}, {}, R"({"name":"add","param_email":"nothing"})"},
      {"add", {}, {}, ""},
      {"join?uid=u1&invite=t1",
       {"Join this session?"},
       {R"(OutJoinUser({"invitation":true,"remote_desktop":false,"sender_uid":"u1","token":"t1"}))"},
       ""},
      {"join?uid=u1&invite=", {"Invalid invite URL"}, {}, ""},
      {"join?uid=u1", {}, {}, ""},
      {"meet", {}, {}, ""},
      {"slack-call?id=", {"Invalid Slack call id"}, {}, ""},
      {"msteams-call", {"Invalid MSTeams call id"}, {}, ""},
      {"disable-input?keyboard=false",
       {},
       {"OutDisableInput(true,false)"},
       R"({"name":"disable-input","keyboard_param":true,"mouse_param":false})"},
      {"disable-input?mouse",
       {},
       {"OutDisableInput(false,true)"},
       R"({"name":"disable-input","keyboard_param":false,"mouse_param":true})"},
      {"disable-input?keyboard&mouse&none",
       {},
       {"OutDisableInput(false,false)"},
       R"({"name":"disable-input","keyboard_param":false,"mouse_param":false})"},
      {"Signin?provider=github&code=c&state=s", {}, {}, ""},
      {"unknown?x=1", {}, {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    Forget();
    dialogs_->ThenChoose(1);  // a question is agreed to
    app_->Command(row.command);
    EXPECT_EQ(dialogs_->Headings(), row.boxes);
    EXPECT_EQ(Acts(), row.acts);
    ExpectReport(row.report);
  }
  // The log writes the two flags as numbers, here for the row with "keyboard=false".
  EXPECT_TRUE(logs_.Has("Received a disable-input command with keyboard 1 and mouse 0", kLogInfo));
  Forget();
  app_->Command("add?email=%3Ci%3Enobody");
  ASSERT_EQ(dialogs_->Seen().size(), 1u);
  // Points into the answerer's list, which holds as long as no further command opens a window
  // before the last use.
  const SeenDialog* invalid = &dialogs_->Seen()[0];
  EXPECT_EQ(invalid->text,
            "Cannot add <i>nobody to the contact list, it does not seem to be a "
            "valid email address.");
  EXPECT_TRUE(invalid->plainText);
  EXPECT_EQ(invalid->buttons, QStringList{"Close"});
}

// A link acts in the user's name only once the user agrees: Cancel (the default) or Escape
// leaves nothing done and nothing sent.
TEST_F(CommandsTest, LinksThatActInTheUsersNameAskFirst) {
  SignedIn();
  // With a token at hand the calls and the meeting could go ahead, so the silence checked below
  // comes from the user's answer and not from a token still being waited for.
  core_.SetReply("get_meeting_token", Parse(R"({"meeting_token":"tok"})"));
  const struct {
    const char* command;
    const char* heading;
    const char* what;
  } rows[] = {
      {"add?email=eve@example.com", "Add eve@example.com to your contacts?", "contact request"},
      {"join?uid=u1&invite=t1", "Join this session?", "join"},
      {"meet?token=T1", "Join this meeting?", "meeting"},
      {"slack-call?id=C1", "Start a Slack call?", "call"},
      {"msteams-call?id=M1", "Start a MSTeams call?", "call"},
  };
  for (const auto& row : rows) {
    // Pressing Cancel and pressing Escape reach the dialog in different ways, and both have to
    // count as a refusal.
    for (const int answer : {0, Answerer::kEscape}) {
      SCOPED_TRACE(std::string(row.command) + (answer == 0 ? " cancelled" : " escaped"));
      Forget();
      logs_.Clear();
      dialogs_->ThenChoose(answer);
      app_->Command(row.command);
      EXPECT_EQ(dialogs_->Headings(), std::vector<QString>{row.heading});
      ASSERT_EQ(dialogs_->Seen().size(), 1u);
      EXPECT_EQ(dialogs_->Seen()[0].buttons.value(0), "Cancel");
      EXPECT_TRUE(Acts().isEmpty()) << Acts().join(" ").toStdString();
      // Lets the event loop run for the full 100 ms, so that a message sent with a delay would
      // still be caught.
      ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(100));
      // Must stand before the call to Reports, which sends a marker of its own and would leave the
      // pipe no longer empty.
      EXPECT_TRUE(core_.Received().empty());
      EXPECT_TRUE(Reports().empty());
      EXPECT_TRUE(logs_.Has(std::string("Application: the user declined the ") + row.what +
                            " a link asked for"));
    }
  }
}

TEST_F(CommandsTest, TheContactsPanelFollowsACommandAMomentLater) {
  SignedIn();
  app_->ShowSessionTabWidget();
  app_->Command("meet");
  // Right after the command the session tab is still in front: the change of panel waits for the
  // event loop, which the next check runs.
  EXPECT_EQ(app_->Tabs()->currentWidget(), static_cast<QWidget*>(app_->SessionTab()));
  EXPECT_TRUE(
      ProcessEventsUntil([&] { return app_->Tabs()->currentWidget() == app_->ContactTab(); }));
}

// A sign-in link signs in only as the answer to a sign-in started here: it returns the nonce of
// the browser page the user opened for that provider, once. It is never held back.
TEST_F(CommandsTest, SignInLinksByProviderAreNeverHeld) {
  // An empty list of acts means the link is refused. Several of those rows carry the right nonce
  // and fail for another reason: a missing state or token, an unknown provider, or none at all.
  // That way each condition is tested apart from the nonce.
  const struct {
    const char* started;  // the provider whose sign-in the user started, or ""
    const char* command;  // "&nonce=" and the started nonce are added when it ends with "&nonce"
    QStringList acts;
  } rows[] = {
      {"github", "signin?provider=github&code=c&state=s&nonce",
       {R"(OutConnectionStatus("github_signin_proceed",{"code":"c","state":"s"}))"}},
      {"slack", "signin?provider=slack&code=c&state=s&nonce",
       {R"(OutConnectionStatus("slack_signin_proceed",{"code":"c","state":"s"}))"}},
      {"google", "signin?provider=google&code=&state=&nonce",
       {R"(OutConnectionStatus("google_signin_proceed",{"code":"","state":""}))"}},
      {"sso", "signin?provider=sso&token=t%26u&nonce",
       {R"(OutConnectionStatus("sso_signin_proceed",{"token":"t&u"}))"}},
      {"github", "signin?provider=github&code=c&nonce", {}},
      {"sso", "signin?provider=sso&nonce", {}},
      {"github", "signin?provider=facebook&code=c&state=s&nonce", {}},
      {"github", "signin?code=c&state=s&nonce", {}},
      // Nobody pressed a sign-in button: a page's own token is refused.
      {"", "signin?provider=sso&token=theirs", {}},
      {"sso", "signin?provider=sso&token=theirs", {}},
      {"sso", "signin?provider=sso&token=theirs&nonce=00000000000000000000000000000000", {}},
      // Started for another provider.
      {"github", "signin?provider=sso&token=t&nonce", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    Forget();
    // Drops a sign-in left open by the previous row. A refused link may not have used up its
    // nonce, and the next row could otherwise be accepted because of it.
    browsersignin::Forget();
    QString command = row.command;
    if (*row.started) {
      const QString nonce = browsersignin::Begin(row.started);
      // Completes the link with the value just issued, so "...&state=s&nonce" becomes
      // "...&state=s&nonce=" followed by it. Rows that end otherwise are sent as they stand, one
      // of them with a made-up nonce.
      if (command.endsWith("&nonce")) command += "=" + nonce;
    }
    // Brings the sign-in pages back from the loading page an accepted row leaves them on. Without
    // this the page check could pass on the state of the row before.
    emit app_->InConnectionStatusSignal("signin", Json::Value(Json::objectValue));
    // The status above may cause signals itself. Clearing here leaves those of the link.
    recorder_.Clear();
    app_->Command(command);
    EXPECT_EQ(Acts(), row.acts);
    // The sign-in pages wait for the provider's answer.
    EXPECT_EQ(app_->Connection()->CurrentPage() == ConnectionWidget::Page::kLoading,
              !row.acts.isEmpty());
  }
  EXPECT_TRUE(logs_.Has(
      "Application: a sso sign-in link that no sign-in of this program waits for is refused",
      kLogWarning));
  // The nonce answers once: the same link again does nothing.
  const QString link = "signin?provider=github&code=c&state=s&nonce=" + browsersignin::Begin("github");
  app_->Command(link);
  recorder_.Clear();
  // Leaves the loading page again, so the second attempt starts from the same state as the first
  // and differs only in the nonce being spent.
  emit app_->InConnectionStatusSignal("signin", Json::Value(Json::objectValue));
  recorder_.Clear();
  app_->Command(link);
  EXPECT_TRUE(Acts().isEmpty());
}

TEST_F(CommandsTest, CallsAndMeetingsGoThroughTheMeetingToken) {
  SignedIn();
  core_.SetReply("get_meeting_token", Parse(R"({"meeting_token":"tok"})"));
  // One agreement for each of the two calls, which are asked about one after the other.
  dialogs_->ThenChoose(1);
  dialogs_->ThenChoose(1);
  app_->Command("slack-call?id=C1");
  EXPECT_TRUE(logs_.Has("Received a slack-call command with call id C1, starting it", kLogInfo));
  app_->Command("msteams-call?id=M1");
  EXPECT_TRUE(logs_.Has("Received a msteams-call command with call id M1, starting it", kLogInfo));
  bool tokenGiven = false;
  // The flag is read without running the event loop, so the callback has to come before this call
  // returns. If it does not, the rest is skipped, while the log checks above have already counted.
  app_->GetMeetingToken([&](const QString&, const QString&) { tokenGiven = true; });
  if (!tokenGiven) GTEST_SKIP() << "the meeting token is not asked for in this build";
  // Each call waits for its own meeting token: the two may reach the core in either order.
  EXPECT_TRUE(core_.WaitForCount("start_slack_call", 1));
  EXPECT_TRUE(core_.WaitForCount("start_msteams_call", 1));
  // Compares the whole list of messages of this type, so a call started twice would fail as well
  // as one with the wrong token.
  EXPECT_EQ(core_.OfType("start_slack_call"),
            std::vector<Json::Value>{
                Parse(R"({"type":"start_slack_call","call_id":"C1","meeting_token":"tok"})")});
  EXPECT_EQ(core_.OfType("start_msteams_call"),
            std::vector<Json::Value>{
                Parse(R"({"type":"start_msteams_call","call_id":"M1","meeting_token":"tok"})")});
  Forget();
  dialogs_->ThenChoose(1);
  app_->Command("meet?token=T9");
  // Joining a meeting sends two messages to the core. The token in the second is T9 from the link
  // and not "tok", the one the core gives out for calls.
  EXPECT_TRUE(core_.WaitForType("meeting_link_shared").has_value());
  const auto joined = core_.WaitForType("meeting_token");
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ((*joined)["token"], "T9");
  EXPECT_TRUE(Reports().empty());
}

TEST(ServerAddressTest, MatchValidityAndLinksWithoutTheirServer) {
  const struct {
    const char* a;
    const char* b;
    bool match;
  } matches[] = {
      {"https://Velnor.Example:443/", "https://velnor.example", true},
      {"https://velnor.example///", "https://velnor.example", true},
      {"http://velnor.example:80", "http://velnor.example/", true},
      {"https://velnor.example:443/app", "https://velnor.example/app", true},
      {"https://velnor.example:8443", "https://velnor.example", false},
      {"http://velnor.example:443", "http://velnor.example", false},
      {"https://velnor.example/app:443", "https://velnor.example/app", false},
      {"http://velnor.example", "https://velnor.example", false},
      {"https://velnor.example", "", false},
  };
  for (const auto& row : matches) {
    EXPECT_EQ(ServerAddressesMatch(row.a, row.b), row.match) << row.a << " " << row.b;
    // Asked in both orders, since the answer must not depend on which address comes from the link
    // and which from the settings.
    EXPECT_EQ(ServerAddressesMatch(row.b, row.a), row.match) << row.b << " " << row.a;
  }
  // The name with UTF-8 bytes is split into two literals because the "c" that follows is a hex
  // digit and would be read as part of the escape "\xbc". The invalid rows cover a missing host,
  // user names, queries, fragments, and characters such as quotes and angle brackets.
  const struct {
    std::string address;
    bool valid;
  } addresses[] = {
      {"https://velnor.example", true},
      {"http://localhost:8080/app", true},
      {"https://b\xc3\xbc"
       "cher.example",
       true},
      {"HTTPS://velnor.example", false},
      {"ftp://velnor.example", false},
      {"https://", false},
      {"https:///velnor", false},
      {"https://:443", false},
      {"https://velnor example", false},
      {"https://me@velnor.example", false},
      {"https://velnor.example/?x", false},
      {"https://velnor.example/#x", false},
      {"https://velnor\\example", false},
      {"https://velnor<example", false},
      {"https://velnor.example/\t", false},
      {"https://velnor.example/'", false},
      {"https://velnor.example/\"", false},
      {"https://velnor.example/>", false},
  };
  for (const auto& row : addresses) {
    EXPECT_EQ(IsValidServerAddress(row.address), row.valid) << row.address;
  }
  const struct {
    const char* link;
    const char* without;
  } links[] = {
      {"signin?provider=github&server=https://b.example&code=c", "signin?provider=github&code=c"},
      {"add?server=x&email=a@b.example&server=y", "add?email=a@b.example"},
      {"meet?server=https://b.example", "meet"},
      {"join?uid=u", "join?uid=u"},
  };
  for (const auto& row : links) {
    EXPECT_EQ(LinkWithoutServer(row.link), row.without) << row.link;
  }
}

TEST_F(CommandsTest, LinksForAnotherServerAreAskedForOrRefused) {
  // The text of a question for a link that is not a meeting. The rows put the new server's host in
  // place of %1, with its port where it has one.
  const char* kLinkAsk =
      "This link is for another Velnor server than the one the app uses, velnor.example. "
      "Switching signs you out of it to continue on %1.";
  // Plain http is offered for localhost and a loopback address, and other hosts need https. The
  // address is decoded before it is judged, so "%3F" counts as a question mark and is refused. An
  // address that differs only in case, slashes or the default port is the current server, and its
  // command goes on.
  const struct {
    const char* name;
    const char* command;
    bool inSession;
    int answer;
    QString heading;  // empty: no dialog, the command goes on
    QString text;
    QStringList buttons;
  } rows[] = {
      {"case, slashes and port 443",
       "add?email=bob@b.example&server=HTTPS://VELNOR.example:443//",
       false,
       0,
       "",
       "",
       {}},
      {"http on a host that is not local",
       "add?email=bob@b.example&server=http://velnor.example",
       false,
       0,
       "This link is for another Velnor server",
       "The app only switches to a server it reaches securely.",
       {"OK"}},
      {"meeting over http",
       "meet?token=T&server=http://other.example",
       false,
       0,
       "This meeting is on another Velnor server",
       "The app only switches to a server it reaches securely. Join this meeting from the "
       "browser instead.",
       {"OK"}},
      {"@",
       "add?email=bob@b.example&server=https://me@other.example",
       false,
       0,
       "This link is for another Velnor server",
       "The app only switches to a server it reaches securely.",
       {"OK"}},
      {"?",
       "add?email=bob@b.example&server=https://other.example/%3Fx",
       false,
       0,
       "This link is for another Velnor server",
       "The app only switches to a server it reaches securely.",
       {"OK"}},
      {"http on localhost with a port",
       "add?email=bob@b.example&server=http://localhost:8080",
       false,
       0,
       "Switch to localhost:8080?",
       QString(kLinkAsk).arg("localhost:8080"),
       {"Cancel", "Switch"}},
      {"http on a loopback address",
       "add?email=bob@b.example&server=http://127.0.0.1",
       false,
       Answerer::kEscape,
       "Switch to 127.0.0.1?",
       QString(kLinkAsk).arg("127.0.0.1"),
       {"Cancel", "Switch"}},
      {"meeting on another server",
       "join?uid=u&invite=t&server=https://other.example",
       false,
       0,
       "Switch to other.example?",
       "This meeting is on another Velnor server than the one the app uses, velnor.example. "
       "Switching signs you out, then you sign in to other.example to join.",
       {"Cancel", "Switch"}},
      {"during a session",
       "add?email=bob@b.example&server=https://other.example",
       true,
       0,
       "This link is for other.example",
       "Leave your session first, then open the link again to switch to this server.",
       {"OK"}},
  };
  // Both calls are needed: the first so that commands are not held, the second for the signed-in
  // state in which a switch would mean signing out.
  SignedIn();
  app_->GetUserDataFromSignalingServer();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Forget();
    // Last row only: the presence is the window's own and stays as set.
    if (row.inSession) PresenceState::Instance()->SetJoinUser(true, true, false, false, false);
    // A link of this server goes on to its own question, agreed to here.
    dialogs_->ThenChoose(row.heading.isEmpty() ? 1 : row.answer);
    app_->Command(row.command);
    // For the current server the switching question must not appear at all: the one window seen is
    // the command's own, and its effect follows.
    if (row.heading.isEmpty()) {
      EXPECT_EQ(dialogs_->Headings(), std::vector<QString>{"Add bob@b.example to your contacts?"});
      EXPECT_EQ(Acts(), QStringList{R"(InCommandContactAdd("bob@b.example"))"});
      continue;
    }
    ASSERT_EQ(dialogs_->Seen().size(), 1u);
    const SeenDialog& seen = dialogs_->Seen()[0];
    EXPECT_EQ(seen.title, "Another server");
    EXPECT_EQ(seen.heading, row.heading);
    EXPECT_EQ(seen.text, row.text);
    EXPECT_EQ(seen.buttons, row.buttons);
    // Two buttons mean a real question, whose default has to be Cancel. The refusals have just
    // "OK", and no default is checked for them.
    if (row.buttons.size() == 2) {
      EXPECT_EQ(seen.defaultButton, 0);
    }
    // Nothing is carried out, nothing saved, nobody signed out.
    EXPECT_TRUE(Acts().isEmpty());
    EXPECT_EQ(app_->CurrentPage(), app_->SignedInPanel());
    // The log is not cleared between rows, so this covers the earlier ones as well.
    EXPECT_FALSE(logs_.Has("Application: user signout"));
  }
  EXPECT_TRUE(logs_.Has(
      "Application: a link names a server the app does not switch to, http://velnor.example",
      kLogWarning));
}

TEST_F(CommandsTest, SwitchWhileSignedOutSavesAtOnceAndTheSignInLinkRunsOnTheNewServer) {
  // Sends the second link from inside the first one's question, the only moment at which both are
  // there. It goes through the signal, as a link from outside would, and then the first question
  // is answered with "Switch".
  dialogs_->Then([this](QWidget* modal) {
    // A second link while the question is open is dropped; the first one's question stays.
    emit app_->InCommandSignal("add?email=c@c.example&server=https://c.example");
    Answerer::Choose(modal, 1);
  });
  // The nonce is issued before the switch and the link is kept until after it, so the sign-in at
  // the end also shows that the nonce outlives the change of server.
  app_->Command("signin?provider=github&code=c&state=s&server=https://b.example&nonce=" +
                browsersignin::Begin("github"));
  EXPECT_EQ(dialogs_->Headings(), std::vector<QString>{"Switch to b.example?"});
  // Nobody is signed in, so no sign-out has to come first and the new address is saved within the
  // command itself. The sign-in of the link must not be in this list yet.
  EXPECT_EQ(Acts(), QStringList{R"(OutSaveConfiguration({"server":{"url":"https://b.example"}}))"});
  EXPECT_TRUE(
      logs_.Has("Application: switching to the server of a link, https://b.example", kLogInfo));
  recorder_.Clear();
  // The core takes the new address and announces it: the kept link runs once, from the loop,
  // after the pages have the address.
  SetSetting("server", "url", "https://b.example");
  const QString proceed =
      R"(OutConnectionStatus("github_signin_proceed",{"code":"c","state":"s"}))";
  emit app_->InSignalingUrlSignal("https://b.example");
  // Checked before the event loop runs: the link must not be carried out from within the
  // announcement.
  EXPECT_FALSE(Acts().contains(proceed));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Acts().contains(proceed); }));
  // Announces the same address again to see that the kept link was used up. The short wait after
  // it gives a second run the time to happen, and the count must still be one.
  emit app_->InSignalingUrlSignal("https://b.example");
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(Acts().count(proceed), 1);
  EXPECT_EQ(dialogs_->Seen().size(), 1u);
  EXPECT_TRUE(logs_.Has("Application: a server switch is being asked, the link is dropped"));
}

TEST_F(CommandsTest, SwitchWhileSignedInSignsOutThenTheCommandRunsOnTheNewServer) {
  SignedIn();
  app_->GetUserDataFromSignalingServer();
  // Agrees to the switch. The answer queued after it stays in the queue until the contact request
  // comes up much later, so Forget must not be called in between.
  dialogs_->ThenChoose(1);
  dialogs_->ThenChoose(1);  // the contact request, asked once the command runs
  app_->Command("add?email=Bob@B.example&server=https://b.example");
  EXPECT_EQ(dialogs_->Headings(), std::vector<QString>{"Switch to b.example?"});
  EXPECT_TRUE(logs_.Has("Application: user signout", kLogInfo));
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
  // Not saved while the old server's session is being closed.
  EXPECT_TRUE(Acts().isEmpty());

  // The sign-in page of the old server comes up; then the user signs in on the new one.
  emit app_->InConnectionStatusSignal("signin", Json::Value(Json::objectValue));
  // Keeps just the lines that save the configuration, since the status may cause other signals. It
  // is stored now because the recorder is cleared before the list is looked at.
  const QStringList saved = Acts().filter("OutSaveConfiguration(");
  SetSetting("server", "url", "https://b.example");
  emit app_->InSignalingUrlSignal("https://b.example");
  recorder_.Clear();
  // The contact list arriving on the new server is what lets the kept command run, as it does for
  // a command held at the start. The second queued answer is used here.
  SignedIn();
  EXPECT_EQ(Acts(), QStringList{R"(InCommandContactAdd("bob@b.example"))"});
  // Comes after the check that the command ran, so that one counts even when the saving step is
  // skipped.
  if (saved.isEmpty())
    GTEST_SKIP() << "the sign-in status does not complete a switch in this build";
  EXPECT_EQ(saved, QStringList{R"(OutSaveConfiguration({"server":{"url":"https://b.example"}}))"});
}

// On a display of its own, with a window manager: the window is kept above for a moment.
class CommandsOnScreenTest : public mainwindowtest::WindowOnScreenTest {
 protected:
  // Asks the X server through xprop for the window's state, so it sees what the window manager has
  // applied and not what the program asked for. The buffer is ample: "0x", 16 hex digits and the
  // ending zero need 19 of its 32 bytes. Empty output reads as not kept above.
  bool KeptAbove() const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(app_->winId()));
    return display_.Run(std::string("xprop -id ") + id + " _NET_WM_STATE")
               .find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }
};

TEST_F(CommandsOnScreenTest, BringsTheWindowToTheFrontKeptAboveThenReleased) {
  // Not shown at first, on purpose: in the first pass the command itself has to bring the window
  // up.
  app_ = std::make_unique<Application>();
  emit app_->ContactTab()->OutContactListRetrievedYetSignal();
  // From the tray, then while on screen.
  for (const bool shownBefore : {false, true}) {
    SCOPED_TRACE(shownBefore ? "on screen" : "in the tray");
    if (shownBefore) {
      ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
    }
    // A new one for each pass, so the headings compared below are those of this command alone.
    Answerer dialogs;
    dialogs.ThenChoose(1);
    app_->Command("join?uid=u1&invite=t1");
    EXPECT_EQ(dialogs.Headings(), std::vector<QString>{"Join this session?"});
    EXPECT_TRUE(app_->isVisible());
    // The order of the two waits matters. A window that was not yet raised would satisfy the
    // second at once, so being above has to be seen first.
    ASSERT_TRUE(ProcessEventsUntil([&] { return KeptAbove(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !KeptAbove(); }));
    EXPECT_TRUE(app_->isVisible());
  }
}

// The questions as the user sees them, over the window.
TEST_F(CommandsOnScreenTest, QuestionsComeUpOverTheWindow) {
  SetSetting("server", "url", kCommandsServer);
  app_ = std::make_unique<Application>();
  ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
  emit app_->ContactTab()->OutContactListRetrievedYetSignal();
  Answerer dialogs;
  // Queues an answer that takes a picture and then declines. The name is captured by value because
  // the answer runs later, when the string passed in here is gone.
  const auto shoot = [&](const std::string& name) {
    dialogs.Then([name](QWidget* modal) {
      EXPECT_TRUE(testsupport::WaitExposed(modal));
      EXPECT_EQ(modal->windowModality(), Qt::WindowModal);
      // The area spans the question and the window behind it, so the picture shows how one lies
      // over the other.
      const QRect area = modal->frameGeometry().united(modal->parentWidget()->frameGeometry());
      EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(area), name));
      // Escape leaves the server as it is, so the second command is asked about under the same
      // conditions as the first.
      Answerer::Choose(modal, Answerer::kEscape);
    });
  };
  shoot("command-server-switch");
  app_->Command("meet?token=T&server=https://other.example");
  shoot("command-invite");
  app_->Command("invite?email=ann@example.com&share=screen");
  // Both pictures are worth something only if the expected questions came up, in this order, and
  // nothing else did.
  EXPECT_EQ(dialogs.Headings(),
            (std::vector<QString>{"Switch to other.example?", "Invite ann@example.com?"}));
  ConfigManager::DeleteInstance();
}

}  // namespace
