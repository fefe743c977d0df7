/*
 * Backs two kinds of clipboard test. The recording manager puts an entry for each operation into
 * one mutex-guarded list, which tests read back as copies. The X11 fixture instead runs the real
 * manager on a private display and plays the other programs with xclip processes, whose input and
 * output go through files under the test root. Waits there pump the event loop rather than block.
 */
#include "clipboard-test-support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "common/foundation/json-meta-type.h"
#include "gui/app/config-manager.h"
#include "support/child-process.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace cliptest {

QApplication* App(bool x11) {
  RegisterJsonMetaType();
  return x11 ? testsupport::App() : testsupport::OffscreenApp();
}

bool RecordingManager::SetClipboardData(const Json::Value& description, const uint8_t* bytes) {
  const uint64_t size = description["data_size"].asUInt64();
  Operation write = Named("write");
  write.description = description;
  // Copies the bytes, so the caller's buffer may go after the call. It must hold at least
  // `data_size` bytes; a missing size reads as 0 and records an empty array.
  write.bytes = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  Add(write);
  SetClipboardChanged(false);
  return true;
}

// Save, write, stop, clear comes back as write, clear.
std::vector<Operation> RecordingManager::Changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Operation> changes;
  for (const Operation& operation : operations_) {
    if (operation.name == "write" || operation.name == "clear" || operation.name == "restore") {
      changes.push_back(operation);
    }
  }
  return changes;
}

void RecordingManager::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  operations_.clear();
}

// The thread id is the caller's, which shows where an operation ran. The mutex is not recursive,
// so callers must not hold it.
void RecordingManager::Add(Operation operation) {
  operation.thread = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex_);
  operations_.push_back(std::move(operation));
}

void EnterCall(ClipboardManager* manager, PresenceState* presence, const std::string& state,
               int users) {
  testsupport::RecordingPipe core("Velnor_Service_CP");
  core.Serve();
  // Any other state leaves session and join untouched and sets only the user count.
  if (state == "in_call_state_host") {
    presence->SetSessionId("session-1");
  } else if (state == "in_call_state_native_client") {
    presence->SetJoinUser(true, true, false, false, false);
  }
  presence->SetUsersCount(users);
  core.Stop();
  manager->SetPresence(presence);
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "clipboard";
  record["configuration_key"] = "enabled";
  record["configuration_value"] = true;
  // Through the configuration mirror, as the core's change record arrives.
  ConfigManager::Instance()->ApplySetting(record);
  // The notices come last, when presence and setting are already in place for the manager to read.
  manager->InCallStatusChanged(presence->InCallStatus());
  manager->UsersListCountChanged();
}

std::string Xclip(const testsupport::PrivateDisplay& display, const std::vector<std::string>& args) {
  static int runs = 0;
  testsupport::ChildProcess xclip;
  testsupport::SpawnOptions options = display.ChildOptions();
  // A fresh file for each run keeps an earlier run's output from being read as this one's.
  options.stdoutPath = testsupport::Dirs().root + "/xclip-out-" + std::to_string(++runs);
  std::vector<std::string> all = {"-selection", "clipboard"};
  all.insert(all.end(), args.begin(), args.end());
  EXPECT_TRUE(xclip.Start("/usr/bin/xclip", all, options));
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !xclip.Running(); }));
  return testsupport::ReadFile(options.stdoutPath);
}

void X11ClipboardTest::SetUp() {
  // The display must be up and exported before the application is created, since that connects to
  // the one DISPLAY names.
  ASSERT_TRUE(display_.Start({.windowManager = false, .exportDisplay = true}));
  App(/*x11=*/true);
  // Only the `data` part is kept, so tests index `sent_` directly by `data_type` or `data_size`.
  QObject::connect(&manager_, &ClipboardManager::OutMessageSignal,
                   [this](const Json::Value& m) { sent_.push_back(m["data"]); });
}

void X11ClipboardTest::XclipOwns(const std::string& content, const std::string& target,
                                 const QString& mime, const std::vector<std::string>& more) {
  const std::string path = testsupport::Dirs().root + "/in-" + std::to_string(++runs_);
  testsupport::WriteFile(path, content);
  owners_.emplace_back(std::make_unique<testsupport::ChildProcess>());
  // With -quiet xclip stays in the foreground, so the child held in `owners_` is the selection's
  // owner itself.
  std::vector<std::string> args = {"-selection", "clipboard", "-quiet"};
  if (!target.empty()) args.insert(args.end(), {"-t", target});
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"-i", path});
  ASSERT_TRUE(owners_.back()->Start("/usr/bin/xclip", args, display_.ChildOptions()));
  // Without a `mime` the selection may not be taken yet on return; the caller waits for some later
  // effect.
  if (mime.isEmpty()) return;
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    // Fetched anew on each poll, because Qt's pointer may not outlive a clipboard change.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->formats().contains(mime);
  }));
}

std::string X11ClipboardTest::Sent() const {
  std::string all;
  for (const Json::Value& message : sent_) all += "\n" + message.toStyledString();
  return all;
}

}  // namespace cliptest
