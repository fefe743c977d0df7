// The command-line tool section: the access as the core stand-in answers it, and "Connect"
// running the tool's stand-in (build/bin/velnor) for real, its report summed up in a message
// dialog, whatever the tool does: report, stay silent, flood, hang or be missing.

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <json/writer.h>

#include "contacts-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/settings/cli-configuration-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/settings/message-dialog.h"
#include "support/color-schemes.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/test-env.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CoreCommands;
using testsupport::CoreControl;
using testsupport::ProcessEventsUntil;

// Every message dialog that comes up, as "title: text", closed with its first button.
class DialogRecorder : public QObject {
 public:
  // The timer ticks in whichever event loop is running, so a modal dialog is also found while it
  // blocks the code that opened it. Each tick handles at most the one active modal dialog.
  DialogRecorder() {
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] {
      auto* dialog = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
      // A dialog that is not on screen yet is left for a later tick, since its labels would count
      // as invisible and the recorded text would come out empty.
      if (!dialog || !dialog->isVisible()) return;
      QStringList texts;
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text());
      }
      // The visible, non-empty label texts are joined with " | ", so a test that compares the
      // whole string also notices an extra label.
      seen.push_back(dialog->windowTitle() + ": " + texts.join(" | "));
      // What the details hold, when the box offers them.
      details.push_back(dialog->DetailsButton()->isVisibleTo(dialog)
                            ? dialog->DetailsBox()->toPlainText()
                            : QStringLiteral("(none)"));
      // Runs before the click, while the dialog is still open and can be rendered.
      if (onSight) onSight(dialog);
      dialog->Button(0)->click();
    });
    poll_.start();
  }
  std::vector<QString> seen;
  std::vector<QString> details;
  std::function<void(MessageDialog*)> onSight;

 private:
  QTimer poll_;
};

class CliPageTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A skip or fatal failure in the base class only returns from the base SetUp, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(core_.Start({"--no-gui"}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    page_ = std::make_unique<CliConfigurationWidget>();
    page_->SetToolPathForTests(QString::fromStdString(testsupport::BinPath("velnor")));
  }
  void TearDown() override {
    // The page goes first, so it is gone before the configuration manager is deleted.
    page_.reset();
    ConfigManager::DeleteInstance();
  }

  static std::string RuntimeFile(const char* name) {
    return testsupport::Dirs().runtime + "/" + name;
  }
  static void Script(const Json::Value& script) {
    Json::StreamWriterBuilder compact;
    // The stream is a temporary: it truncates the old script, writes the new one and closes at the
    // end of the statement, so the file is complete before a later click starts the tool.
    std::ofstream(RuntimeFile("velnor-cli-script.json")) << Json::writeString(compact, script);
  }
  static void Report(const std::string& text) {
    Json::Value script;
    script["mode"] = "report";
    script["report"] = text;
    Script(script);
  }
  // One entry per start of the tool, added up over the whole test. Tests therefore compare counts
  // or look at the last entry.
  static std::vector<Json::Value> Runs() {
    return testsupport::ReadJsonLines(RuntimeFile("velnor-cli-argv.jsonl"));
  }
  // Children of ours still named "velnor", zombies included.
  std::string ToolChildren() const {
    // Matches the exact name among direct children of this process. Empty output means that the
    // tool has not only ended but has also been reaped.
    return display_.Run("pgrep -P " + std::to_string(getpid()) + " -x velnor");
  }

  QString State() { return page_->findChild<QLabel*>("cli_access_state")->text(); }
  QPushButton* AccessButton() { return page_->findChild<QPushButton*>("cli_access_button"); }
  // Looked up anew on each call, because a test may replace the page. The result is null when the
  // page was built without the button.
  QPushButton* Connect() { return page_->findChild<QPushButton*>("connect_ai_apps"); }

  // Clicks "Connect" and waits for the dialog that ends the run; its "title: text".
  QString RunTool(DialogRecorder& dialogs) {
    // Counted before the click, so a dialog from an earlier run cannot be taken for this one. A
    // step that fails returns its own short text, which then shows up in the caller's failed
    // comparison.
    const std::size_t before = dialogs.seen.size();
    if (!Click(Connect())) return "no click";
    if (!ProcessEventsUntil([&] { return dialogs.seen.size() > before; }, 60s)) return "no dialog";
    // The button is off during a run. Waiting for it here lets the next call click at once.
    if (!ProcessEventsUntil([&] { return Connect()->isEnabled(); })) return "still disabled";
    return dialogs.seen.back();
  }
  bool Click(QWidget* widget) { return ClickAt(widget, widget->rect().center()); }

  testsupport::CoreStandin core_;
  std::unique_ptr<CliConfigurationWidget> page_;
};

// Each Init() asks the core once and maps the answer to a state and a button. Only the exact
// strings "allowed", "denied" and "unset" count: another case, another type or a missing field
// gives "Unknown" without a button.
TEST_F(CliPageTest, AccessFollowsTheCore) {
  ASSERT_TRUE(ShowActive(page_.get()));
  EXPECT_EQ(State(), "Unknown");
  EXPECT_FALSE(AccessButton()->isVisible());
  struct Case {
    Json::Value reply;
    const char* state;
    const char* button;  // null: hidden
  };
  const std::vector<Case> cases = {
      {testsupport::Parse(R"({"access":"allowed"})"), "Allowed", "Withdraw"},
      {testsupport::Parse(R"({"access":"denied"})"), "Not allowed", "Ask Again"},
      {testsupport::Parse(R"({"access":"unset"})"), "Not asked yet", nullptr},
      {testsupport::Parse(R"({"access":"Allowed"})"), "Unknown", nullptr},
      {testsupport::Parse(R"({"access":"maybe"})"), "Unknown", nullptr},
      {testsupport::Parse(R"({"access":true})"), "Unknown", nullptr},
      {testsupport::Parse(R"({"status":"ok"})"), "Unknown", nullptr},
  };
  for (const Case& c : cases) {
    Json::Value command;
    command["type"] = "set_answer";
    command["command"] = "get_cli_access";
    command["reply"] = c.reply;
    ASSERT_EQ(CoreControl(command)["status"], "ok");
    page_->Init();
    EXPECT_EQ(State(), c.state) << c.reply.toStyledString();
    EXPECT_EQ(AccessButton()->isVisible(), c.button != nullptr) << c.reply.toStyledString();
    if (c.button) { EXPECT_EQ(AccessButton()->text(), c.button); }
  }
  // Seven cases called Init() seven times and seven queries arrived, so neither building nor
  // showing the page asks the core.
  EXPECT_EQ(CoreCommands("get_cli_access").size(), cases.size());

  // Withdraw, then ask again: each click one message, the display following once it is sent.
  CoreControl(R"({"type":"set_answer","command":"get_cli_access","reply":{"access":"allowed"}})");
  page_->Init();
  ASSERT_TRUE(Click(AccessButton()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return State() == "Not allowed"; }));
  EXPECT_EQ(AccessButton()->text(), "Ask Again");
  EXPECT_TRUE(ProcessEventsUntil([&] { return CoreCommands("revoke_cli_access").size() == 1; }));
  ASSERT_TRUE(Click(AccessButton()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return State() == "Not asked yet"; }));
  EXPECT_FALSE(AccessButton()->isVisible());
  EXPECT_TRUE(ProcessEventsUntil([&] { return CoreCommands("reset_cli_access").size() == 1; }));
  // Still one: the second click sent the reset and not another revoke.
  EXPECT_EQ(CoreCommands("revoke_cli_access").size(), 1u);

  // A core that cannot be reached: "Unknown", no button, the read error logged.
  CoreControl(R"({"type":"set_answer","command":"get_cli_access","reply":{"access":"denied"}})");
  page_->Init();
  // The button has to be visible first, or its absence after the core has stopped would prove
  // nothing.
  ASSERT_TRUE(AccessButton()->isVisible());
  ASSERT_TRUE(core_.Stop().has_value());
  testsupport::LogCapture log;
  page_->Init();
  EXPECT_EQ(State(), "Unknown");
  EXPECT_FALSE(AccessButton()->isVisible());
  EXPECT_TRUE(log.Has(
      "CliConfigurationWidget: could not read the command-line tool access, communication issue",
      kLogError));
}

// Apps are grouped by status: "added", "manual", and everything else, including "Added" or no
// status, as not added. Empty groups are left out and the rest are joined by blank lines. An
// object without a usable list means no app was found, while unreadable text or a non-object is a
// failure.
TEST_F(CliPageTest, ReportsBecomeTheirMessages) {
  ASSERT_TRUE(ShowActive(page_.get()));
  const QString added = "Velnor was added to %1. Restart them to use it.";
  const QString byHand = "Add it by hand to %1, see the details.";
  const QString notAdded = "It could not be added to %1, see the details.";
  const QString failed = "Velnor could not be added to the AI apps.";
  const QString none = "No AI app was found on this computer.";
  struct Case {
    std::string report;
    QString message;
    QString details;  // one line per app: "name: status, detail"
  };
  const QString no = "(none)";
  const std::vector<Case> cases = {
      {R"({"clients": []})", none, no},
      {R"({})", none, no},
      {R"({"clients": "Claude"})", none, no},
      {R"({"clients":[{"name":"Claude","status":"added"},{"name":"Cursor","status":"added"},)"
       R"({"name":"Copilot","status":"manual","detail":"edit its settings"}]})",
       added.arg("Claude, Cursor") + "\n\n" + byHand.arg("Copilot"),
       "Claude: added, \nCursor: added, \nCopilot: manual, edit its settings"},
      {R"({"clients":[{"name":"A","status":"failed"},{"name":"B","status":"Added"},{"name":"C"}]})",
       notAdded.arg("A, B, C"), "A: failed, \nB: Added, \nC: , "},
      {R"({"clients":[{"name":"A","status":"added"},{"name":"B","status":"manual"},)"
       R"({"name":"C","status":"error","detail":"no <b>config</b> folder"}]})",
       added.arg("A") + "\n\n" + byHand.arg("B") + "\n\n" + notAdded.arg("C"),
       "A: added, \nB: manual, \nC: error, no <b>config</b> folder"},
      // Comments are read, text after the first value is not.
      {"// the tool's report\n{\"clients\":[{\"name\":\"A\",\"status\":\"added\"}]} and more",
       added.arg("A"), "A: added, "},
      // Elements that are not objects are skipped; members of another type read as empty.
      {R"({"clients":[5,"x",{"name":7,"status":"added"},{"name":"B","status":["added"]}]})",
       added.arg("") + "\n\n" + notAdded.arg("B"), ": added, \nB: , "},
      {"not json", failed, no},
      {"[1, 2]", failed, no},
      {"", failed, no},
  };
  DialogRecorder dialogs;
  std::size_t runs = Runs().size();
  for (const Case& c : cases) {
    Report(c.report);
    EXPECT_EQ(RunTool(dialogs), "AI apps: " + c.message) << c.report;
    // An app without a detail still gets the separator, as in "A: added, " with its trailing
    // space. Markup such as <b> comes through as plain characters.
    EXPECT_EQ(dialogs.details.back(), c.details) << c.report;
    // Exactly one new run per case. This has to be fatal, because the checks below read the last
    // entry.
    ASSERT_EQ(Runs().size(), ++runs);
    EXPECT_EQ(Runs().back()["argv"][1], "mcp");
    EXPECT_EQ(Runs().back()["argv"][2], "install");
    EXPECT_EQ(Runs().back()["argv"][3], "--json");
    EXPECT_EQ(Runs().back()["argv"].size(), 4u);
    // The dialog can appear before the child is reaped, so this waits.
    EXPECT_TRUE(ProcessEventsUntil([&] { return ToolChildren().empty(); })) << ToolChildren();
  }
}

// One recorder and one log serve all steps, so the counts build up: the double click gives dialog
// 1, silence 2, the hang 3, the flood 4 and the missing tool 5.
TEST_F(CliPageTest, ToolsThatMisbehaveEndTheRun) {
  ASSERT_TRUE(ShowActive(page_.get()));
  DialogRecorder dialogs;
  const QString failed = "AI apps: Velnor could not be added to the AI apps.";
  testsupport::LogCapture log;

  // Two quick clicks: one run.
  Report(R"({"clients": []})");
  // Both clicks come from a single command, 40 ms apart, so the second follows without the test
  // stepping in between. The position is converted to screen coordinates for the pointer.
  ASSERT_TRUE(Xdo("mousemove --sync " +
                  std::to_string(Connect()->mapToGlobal(Connect()->rect().center()).x()) + " " +
                  std::to_string(Connect()->mapToGlobal(Connect()->rect().center()).y()) +
                  " click --repeat 2 --delay 40 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialogs.seen.size() == 1; }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Connect()->isEnabled(); }));
  EXPECT_EQ(Runs().size(), 1u);

  // Silent: nothing to parse.
  Json::Value script;
  script["mode"] = "silent";
  Script(script);
  EXPECT_EQ(RunTool(dialogs), failed);

  // Hanging: ended at the time limit, killed and reaped.
  page_->SetToolLimitsForTests(1500ms, CliConfigurationWidget::kToolOutputLimit);
  // The short time limit keeps the wait small, and the output limit stays at its normal value.
  script["mode"] = "hang";
  Script(script);
  ASSERT_TRUE(Click(Connect()));
  // The run is followed by hand here instead of through RunTool(), because the button has to be
  // checked while the tool is still running.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page_->ToolRunning(); }));
  EXPECT_FALSE(Connect()->isEnabled());
  ASSERT_TRUE(ProcessEventsUntil([&] { return dialogs.seen.size() == 3; }, 60s));
  EXPECT_EQ(dialogs.seen.back(), failed);
  EXPECT_TRUE(ProcessEventsUntil([&] { return ToolChildren().empty(); })) << ToolChildren();
  EXPECT_TRUE(log.Has("CliConfigurationWidget: the command-line tool ran too long, ended"));

  // Flooding: ended at the output limit.
  page_->SetToolLimitsForTests(CliConfigurationWidget::kToolTimeLimit,
                               CliConfigurationWidget::kToolOutputLimit);
  // With the normal time limit back in place, the log line below tells that the output limit ended
  // this run.
  script["mode"] = "flood";
  Script(script);
  EXPECT_EQ(RunTool(dialogs), failed);
  EXPECT_TRUE(ProcessEventsUntil([&] { return ToolChildren().empty(); })) << ToolChildren();
  EXPECT_TRUE(log.Has("CliConfigurationWidget: the command-line tool printed too much, ended"));

  // Missing: the start fails, the same message, "Connect" back.
  page_->SetToolPathForTests(QString::fromStdString(testsupport::Dirs().root + "/no/velnor"));
  EXPECT_EQ(RunTool(dialogs), failed);
  EXPECT_TRUE(log.HasPrefix("CliConfigurationWidget: the command-line tool could not start: "));
  // Double click, silence, hang and flood make four runs. The missing tool never started, so it
  // left no entry.
  EXPECT_EQ(Runs().size(), 4u);
}

TEST_F(CliPageTest, ServiceModeShowsOnlyTheAccessRows) {
  // The page from SetUp() has the button, which shows that the setting below is what removes it.
  EXPECT_NE(Connect(), nullptr);
  Json::Value record;
  record["configuration_type"] = "misc";
  record["configuration_key"] = "launch_as_service";
  record["configuration_value"] = true;
  ConfigManager::Instance()->ApplySetting(record);
  // The setting takes effect when a page is built, so a new one is needed.
  page_ = std::make_unique<CliConfigurationWidget>();
  // Null means that the button was not created at all, not merely hidden.
  EXPECT_EQ(Connect(), nullptr);
  QStringList labels;
  for (QLabel* label : page_->findChildren<QLabel*>()) labels.append(label->text());
  // Searches for the text inside any label, whereas the next check needs one label that matches as
  // a whole.
  EXPECT_FALSE(labels.join("|").contains("AI apps:"));
  EXPECT_TRUE(labels.contains("CLI access:"));
}

TEST_F(CliPageTest, Screenshots) {
  ConfigurationDialog dialog;
  // The dialog holds its own page, so the tool path given to the fixture's page does not apply to
  // it.
  dialog.findChild<CliConfigurationWidget*>()->SetToolPathForTests(
      QString::fromStdString(testsupport::BinPath("velnor")));
  CoreControl(R"({"type":"set_answer","command":"get_cli_access","reply":{"access":"allowed"}})");
  dialog.Init();
  dialog.ShowAdvancedTab();
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  DialogRecorder dialogs;
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // Lets pending style and paint events run before the dialog is rendered in the new scheme.
    QApplication::processEvents();
    testsupport::SaveRendered(&dialog, std::string("settings-advanced-") + scheme.name);
    Report(R"({"clients":[{"name":"Claude","status":"added"},{"name":"Copilot","status":"manual"}]})");
    // Replaced in every round, so the message dialog is saved under the name of the current
    // scheme.
    dialogs.onSight = [&](MessageDialog* shown) {
      testsupport::SaveRendered(shown, std::string("settings-ai-apps-") + scheme.name);
    };
    auto* connect = dialog.findChild<QPushButton*>("connect_ai_apps");
    ASSERT_TRUE(ClickAt(connect, connect->rect().center()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialogs.seen.size() == 1; }, 60s));
    // Emptied so that the wait for exactly one dialog holds again in the next round. The details
    // keep growing, but nothing reads them here.
    dialogs.seen.clear();
  }
  // Keeps the last scheme of the loop from carrying over into later tests of the same process.
  testsupport::SetScheme(1);
}

}  // namespace
