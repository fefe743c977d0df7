// The core's per-second link measurements end to end: scripted "link_metrics" messages of the
// core stand-in, one a second, reach the link store on the main thread through the tray
// application's wiring; a shown statistics dialog follows them, a hidden one does not; a
// "links" that is not an array changes nothing.

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QThread>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/config-manager.h"
#include "gui/shell/tray-application.h"
#include "gui/app/link-metrics-store.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "programs-fixture.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace launchertest;
using testsupport::Dirs;

namespace {

void Say(const std::string& text) {
  std::printf("M %s\n", text.c_str());
  std::fflush(stdout);
}

QString TitleOf(const NCStatisticsDialog& dialog) {
  auto* title = dialog.findChild<QLabel*>("verdict_title");
  return title ? title->text() : QString("?");
}

// The interface's life as velnor-gui's launcher runs it (mirror, tray application, Init, event
// loop), with two statistics dialogs of the host's link: one shown, one hidden. Each update of
// the store is told with the thread it arrived on and both dialogs' titles; once the file
// args[0] exists the link's sample count is told and the interface ends.
VELNOR_CHILD(links_interface) {
  const std::string doneFile = args.at(0);
  if (!ConfigManager::Instance()->Init()) return 3;
  int argc = 1;
  char name[] = "velnor-gui";
  char* argv[] = {name, nullptr};
  TrayApplication app(argc, argv);
  if (!app.Init(false, false)) return 4;
  NCStatisticsDialog shown;
  NCStatisticsDialog hidden;
  shown.show();
  int updates = 0;
  // Connected after the dialogs: their refresh has run when this one does.
  QObject::connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal, &app,
                   [&](const QString& side, const QString& token) {
                     ++updates;
                     const bool main = QThread::currentThread() == app.thread();
                     Say("updated " + side.toStdString() + "/" + token.toStdString() + " on " +
                         (main ? "main" : "other") + " shown '" +
                         TitleOf(shown).toStdString() + "' hidden '" +
                         TitleOf(hidden).toStdString() + "'");
                   });
  Say("ready");
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    if (access(doneFile.c_str(), F_OK) != 0) return;
    poll.stop();
    const LinkRecord* record = LinkMetricsStore::Instance()->Find("guest", "0");
    Say("samples " + std::to_string(record ? record->sample_count : -1) + " updates " +
        std::to_string(updates));
    app.CloseApplication();
  });
  poll.start(20);
  const int code = app.exec();
  return code;
}

std::string Line(const std::string& links, bool first) {
  // One a second, as the core sends them; the first waits until the interface asked the core
  // for its grabber, which it does after its connections are made.
  std::string line = R"({"delay_ms":1000,)";
  if (first) line += R"("wait_for":"command:get_grabber_restart_info","timeout_ms":60000,)";
  return line + R"("message":{"type":"link_metrics","links":)" + links + "}}";
}

// The script of both tests: good, not an array, two poor around elements that are not objects,
// an object instead of an array, a third poor.
std::string Script() {
  const std::string good = R"({"side":"guest","session_token":"0","sample":{"rtt_ms":20}})";
  const std::string poor = R"({"side":"guest","session_token":"0","sample":{"rtt_ms":500}})";
  return Line("[" + good + "]", true) + "\n" + Line(R"("not an array")", false) + "\n" +
         Line("[" + poor + R"(,5,"x",null,[1],)" + poor + "]", false) + "\n" +
         Line(poor, false) + "\n" +
         Line(R"([{"side":"guest","session_token":"0","sample":{"rtt_ms":"500"}},)" + poor + "]",
              false) +
         "\n";
}

bool AllDelivered(size_t count) {
  const std::vector<Json::Value> lines = testsupport::CoreRecordLines("script");
  if (lines.size() < count) return false;
  for (const Json::Value& line : lines) {
    if (!line["delivered"].asBool()) return false;
  }
  return true;
}

std::vector<std::string> Milestones(const std::string& path) {
  std::vector<std::string> found;
  const std::string text = testsupport::ReadFile(path);
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind("M ", 0) == 0) found.push_back(line.substr(2));
    start = end + 1;
  }
  return found;
}

class LinkMetricsEndToEnd : public ProgramsFixture {};

TEST_F(LinkMetricsEndToEnd, TheWiredStoreAndItsDialogsFollowTheScriptedMeasurements) {
  const std::string script = Dirs().root + "/links.jsonl";
  testsupport::WriteFile(script, Script());
  StartCore(Json::Value(Json::objectValue), {"--script", script});
  const std::string output = Dirs().root + "/interface.out";
  const std::string done = Dirs().root + "/done";
  testsupport::ChildProcess interface;
  testsupport::SpawnOptions options;
  options.stdoutPath = output;
  ASSERT_TRUE(interface.StartChild("links_interface", {done}, options));
  ASSERT_TRUE(testsupport::WaitFor([] { return AllDelivered(5); }, std::chrono::seconds(60)));
  // The last message was read; the interface handles it before the file it polls for.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return Milestones(output).size() >= 6; }, std::chrono::seconds(30)));
  testsupport::WriteFile(done, "");
  EXPECT_EQ(interface.Wait(std::chrono::seconds(30)), 0);
  const std::string measuring = "Measuring the connection...";
  EXPECT_EQ(Milestones(output),
            (std::vector<std::string>{
                "ready",
                "updated guest/0 on main shown 'Good connection' hidden '" + measuring + "'",
                "updated guest/0 on main shown 'Good connection' hidden '" + measuring + "'",
                "updated guest/0 on main shown 'Good connection' hidden '" + measuring + "'",
                // An rtt that is text reads as absent: a sample without data.
                "updated guest/0 on main shown 'Good connection' hidden '" + measuring + "'",
                "updated guest/0 on main shown 'Poor connection' hidden '" + measuring + "'",
                "samples 5 updates 5"}));
}

// velnor-gui itself, started by the stand-in, takes the same script and runs on.
TEST_F(LinkMetricsEndToEnd, VelnorGuiStartedByTheStandInTakesTheScript) {
  const std::string script = Dirs().root + "/links.jsonl";
  testsupport::WriteFile(script, Script());
  ASSERT_TRUE(core_.Start({"--script", script}));
  ASSERT_TRUE(testsupport::WaitFor([] { return AllDelivered(5); }, std::chrono::seconds(90)));
  const Json::Value status = testsupport::CoreControl(testsupport::CoreCommand("status"));
  EXPECT_TRUE(status["gui_running"].asBool());
  const Json::Value quit = testsupport::CoreControl(testsupport::CoreCommand("quit_gui"));
  EXPECT_EQ(quit["exit_code"], 0);
  // Nothing of the measurements was refused or logged as a fault.
  const std::string log = testsupport::ReadFile(Dirs().runtime + "/velnor-core.log");
  EXPECT_EQ(log.find("link_metrics"), std::string::npos);
}

}  // namespace
