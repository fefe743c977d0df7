// velnor-core stand-in: a TEST TOOL, not velnor-core. The real core lies outside this system; this
// program speaks enough of its side of the core link for the tests and the README's run command:
// it holds the lock "core", serves kServicePipe and kLogPipe, starts
// "velnor-gui --init", writes scripted messages on kApplicationPipe, records every
// command it receives, and lets a test steer it through "Velnor_CoreStandin_Control_CP".

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "common/foundation/folders.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/runtime-places.h"
#include "common/foundation/single-instance-helper.h"
#include "common/foundation/system-utils.h"
#include "config-document.h"
#include "control-pipe.h"
#include "frame-grab.h"
#include "gui-link.h"
#include "json-lines.h"
#include "local-user-chat.h"
#include "preview-camera.h"
#include "scene-player.h"
#include "service-pipe.h"
#include "session-users.h"

namespace {

constexpr const char kUsage[] =
    "velnor-core (stand-in for tests; not the real core)\n"
    "  --no-gui                  do not start velnor-gui\n"
    "  --gui-arg ARG             one more argument for velnor-gui (repeatable)\n"
    "  --exit-with-gui           stop when velnor-gui exits\n"
    "  --control JSON            send one command to the running stand-in, print its answer\n"
    "  --config-file PATH        the configuration document (replaces the default one)\n"
    "  --config-keep PATH        keep the document in PATH: read at the start when it is there\n"
    "                            (over the default one), written at every change\n"
    "  --config-set S/K=JSON     set one setting of the document (repeatable)\n"
    "  --log-file PATH           log records, JSON lines (default <runtime dir>/velnor-core.log)\n"
    "  --record PATH             received commands, JSON lines\n"
    "                            (default <runtime dir>/velnor-core-commands.jsonl)\n"
    "  --record-secrets          record passwords and tokens as sent (redacted by default)\n"
    "  --stderr                  also write the stand-in's own lines on standard error\n"
    "                            (always in <runtime dir>/velnor-core-standin.log)\n"
    "  --answers PATH            JSON object: command type -> reply replacing its handling\n"
    "  --script PATH             JSON lines of messages for velnor-gui and control commands\n"
    "                            (repeatable: each file plays on its own)\n"
    "  --no-service, --login-start, --service_manual_start, --command=TEXT\n"
    "                            the launcher's words: recorded; a command goes to velnor-gui\n"
    "Extra words may come from VELNOR_CORE_STANDIN_ARGS (split at spaces).\n";

constexpr auto kScriptConnectWindow = std::chrono::seconds(10);
constexpr auto kGuiLeaveGrace = std::chrono::seconds(10);
constexpr auto kSecondStartConnectWindow = std::chrono::seconds(1);

struct Options {
  bool startGui = true;
  bool exitWithGui = false;
  bool recordSecrets = false;
  bool echoDiagnostics = false;
  std::vector<std::string> guiArgs;
  std::string configFile;
  std::string configKeep;
  std::vector<std::string> configSettings;
  std::string logFile;
  std::string recordFile;
  std::string answersFile;
  std::vector<std::string> scriptFiles;
  std::optional<std::string> command;  // payload of "--command="
  std::vector<std::string> unknown;    // words ignored
};

// The stand-in's own lines go to a file of their own, not to standard error, which it shares
// with whoever started it (velnor-gui's launcher, a test reading that stream).
struct Diagnostics {
  std::mutex mutex;
  std::ofstream file;
  bool echo = false;  // --stderr
};
Diagnostics g_diagnostics;

void LogDiagnostics(int severity, const std::string& text) {
  if (severity < kLogVerbose) return;
  std::lock_guard<std::mutex> lock(g_diagnostics.mutex);
  if (g_diagnostics.file.is_open()) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    g_diagnostics.file << stamp << '.' << std::setw(3) << std::setfill('0') << millis << ' ' << text
                       << std::endl;
  }
  if (g_diagnostics.echo || !g_diagnostics.file.is_open()) {
    std::cerr << "velnor-core: " << text << std::endl;
  }
}

void OpenDiagnostics(const std::string& path, bool echo) {
  std::lock_guard<std::mutex> lock(g_diagnostics.mutex);
  g_diagnostics.file.open(path, std::ios::app);
  g_diagnostics.echo = echo;
}

// "--command=" followed by the payload, which the launcher may have put in double quotes.
std::string CommandPayload(const std::string& word) {
  std::string payload = word.substr(std::strlen("--command="));
  if (!payload.empty() && payload.front() == '"') payload.erase(0, 1);
  if (!payload.empty() && payload.back() == '"') payload.pop_back();
  return payload;
}

bool ParseOptions(const std::vector<std::string>& words, Options* options, std::string* error) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    auto value = [&](std::string* target) {
      if (i + 1 >= words.size()) {
        *error = word + " needs a value";
        return false;
      }
      *target = words[++i];
      return true;
    };
    std::string text;
    if (word == "--no-gui") {
      options->startGui = false;
    } else if (word == "--exit-with-gui") {
      options->exitWithGui = true;
    } else if (word == "--record-secrets") {
      options->recordSecrets = true;
    } else if (word == "--stderr") {
      options->echoDiagnostics = true;
    } else if (word == "--gui-arg") {
      if (!value(&text)) return false;
      options->guiArgs.push_back(text);
    } else if (word == "--config-set") {
      if (!value(&text)) return false;
      options->configSettings.push_back(text);
    } else if (word == "--config-keep") {
      if (!value(&options->configKeep)) return false;
    } else if (word == "--config-file") {
      if (!value(&options->configFile)) return false;
    } else if (word == "--log-file") {
      if (!value(&options->logFile)) return false;
    } else if (word == "--record") {
      if (!value(&options->recordFile)) return false;
    } else if (word == "--answers") {
      if (!value(&options->answersFile)) return false;
    } else if (word == "--script") {
      if (!value(&text)) return false;
      options->scriptFiles.push_back(text);
    } else if (word.starts_with("--command=") && word.size() > std::strlen("--command=")) {
      options->command = CommandPayload(word);
    } else if (word == "--no-service" || word == "--login-start" ||
               word == "--service_manual_start" || word.empty()) {
      // The launcher's words (the service manager passes an empty argument when there is no
      // command): recorded with the argv, nothing else to do.
    } else if (word == "--help") {
      *error = "";
      return false;
    } else {
      // The command line comes from the launcher: a word we do not know must not keep the
      // core from starting. It is in the recorded argv for the tests to see.
      options->unknown.push_back(word);
    }
  }
  return true;
}

std::vector<std::string> SplitAtSpaces(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text ? text : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

Json::Value StringArray(const std::vector<std::string>& words) {
  Json::Value array(Json::arrayValue);
  for (const std::string& word : words) array.append(word);
  return array;
}

bool LoadAnswers(const std::string& path, CannedAnswers* answers, std::string* error) {
  Json::Value document;
  if (!LoadConfigDocument(path, &document, error)) return false;  // any JSON object file
  for (const std::string& type : document.getMemberNames()) answers->Set(type, document[type]);
  return true;
}

class CoreStandin : public StandinHost, public ControlHost {
 public:
  CoreStandin(SingleInstanceHelper& lock, Options options, Json::Value document,
              std::vector<Script> scripts)
      : lock_(lock),
        options_(std::move(options)),
        config_(std::move(document)),
        scripts_(std::move(scripts)) {}

  bool OpenFiles(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                 std::string* error);
  CannedAnswers& Answers() override { return answers_; }
  int Run();

  // StandinHost and ControlHost
  void RecordCommand(const std::string& pipe, const Json::Value& message) override;
  void AppendLogRecord(const Json::Value& record) override { logFile_.Append(record); }
  void AppendRecord(const Json::Value& line) override { record_.Append(line); }
  ConfigStore& Config() override { return config_; }
  void PostToGui(const Json::Value& message) override { sender_.Post(message); }
  std::string LogFolder() const override {
    return std::filesystem::path(logFile_.Path()).parent_path().string() + "/";
  }
  void RestartGui() override;
  void RequestStop(const std::string& reason) override;
  bool SendToGui(const Json::Value& message, Json::Value* reply,
                 std::chrono::milliseconds connectFor) override {
    return sender_.Send(message, reply, connectFor);
  }
  Json::Value GuiStatus() const override;
  Json::Value GrabFrame(const std::string& pngPath, const std::string& shareId) override {
    return frameGrab_.GrabToPng(pngPath, shareId);
  }
  bool PrepareExtraShare(const std::string& shareId) override {
    return frameGrab_.CreateShareSegment(shareId,
                                         config_.Document()["misc"]["launch_as_service"].asBool());
  }
  void FreeExtraShare(const std::string& shareId) override { frameGrab_.FreeShareSegment(shareId); }
  ClipboardCore& Clipboard() override { return clipboardCore_; }
  ScreenShares& Screens() override { return screenShares_; }
  PreviewCamera& PreviewCam() override { return previewCamera_; }
  SessionPipe& Session() override { return sessionPipe_; }
  CameraCore& Cameras() override { return cameraCore_; }
  StandinAudio& Audio() override { return servicePipe_.Audio(); }
  ContactPlayer& Contact() override { return contact_; }
  MediaCall& Call() override { return call_; }
  SessionClock& Clock() override { return clock_; }
  EventBusLink& EventBus() override { return eventBus_; }
  void ContactMessage(const Json::Value& data) override {
    if (data["action"].isString()) milestones_.Note("contact:" + data["action"].asString());
    contact_.OnContactMessage(data);
    peers_.OnContactMessage(data);
  }
  PeerClients& Peers() override { return peers_; }
  Json::Value UsersList() const override { return users_.List(); }
  void EndSession(bool quit) override;
  bool ViewerInSession() const override { return viewerInSession_; }
  std::optional<int> WaitGuiExit(std::chrono::milliseconds timeout) override;
  bool StartGuiAgain() override;

 private:
  bool StartGui(const char* roleArgument);
  void WaitForStop();
  void Shutdown();

  SingleInstanceHelper& lock_;  // "core", held until the shutdown
  Options options_;
  ConfigStore config_;
  std::vector<Script> scripts_;
  CannedAnswers answers_;
  FrameGrab frameGrab_;  // the segment lives as long as the stand-in
  JsonLinesFile record_;
  JsonLinesFile logFile_;
  PreviewCamera previewCamera_{[this](const Json::Value& line) { record_.Append(line); }};
  Milestones milestones_;
  SessionUsers users_;  // before the sender, which tells it of every message
  // Also told by the sender; stopped before it in the shutdown.
  SessionClock clock_{[this](const Json::Value& message) { sender_.Post(message); }};
  ApplicationSender sender_{[this](const Json::Value& message) {
    users_.Note(message);
    clock_.Note(message);
    contact_.Note(message);
  }};
  // Posts to the sender; stopped before it in the shutdown.
  EventBusLink eventBus_{[this](const Json::Value& message) { sender_.Post(message); }};
  LocalUserChat localChat_{[this](const Json::Value& message) { sender_.Post(message); },
                           [this] { return users_.List(); }};
  GuiProcess gui_;
  std::atomic<bool> guiStarted_{false};
  std::atomic<bool> viewerInSession_{false};
  std::atomic<bool> restarting_{false};
  std::atomic<bool> guiFailed_{false};
  std::atomic<bool> commandForwarded_{false};
  std::thread restartThread_;
  std::mutex restartMutex_;
  std::mutex stopMutex_;
  std::string stopReason_;
  // Its frame pipes stop with it; the control pipe below drives it.
  ScreenShares screenShares_;
  ContactPlayer contact_{[this](const Json::Value& message) { sender_.Post(message); }};
  PeerClients peers_{[this](const Json::Value& line) { record_.Append(line); }};
  MediaCall call_{[this](const FrameGrab::FrameUse& use) { return frameGrab_.Grab("", use); }};
  // Servers last: they call into everything above until they are stopped.
  LogPipe logPipe_{*this};
  ServicePipe servicePipe_{*this, answers_};
  ControlPipe controlPipe_{*this};
  // The scripts speak as the core and steer the stand-in as the control pipe does.
  ScenePlayer player_{milestones_,
                      {.send = [this](const Json::Value& message, Json::Value* reply) {
                         return sender_.Send(message, reply, kScriptConnectWindow);
                       },
                       .control = [this](const Json::Value& command) {
                         return controlPipe_.Run(command);
                       },
                       .record = [this](const Json::Value& line) { record_.Append(line); }}};
  ClipboardCore clipboardCore_{*this};
  SessionPipe sessionPipe_{*this};
  CameraCore cameraCore_{*this};
};

bool CoreStandin::OpenFiles(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extra, std::string* error) {
  if (!record_.Open(options_.recordFile, true, error)) return false;
  if (!logFile_.Open(options_.logFile, false, error)) return false;
  Json::Value line(Json::objectValue);
  line["type"] = "argv";
  line["argv"] = StringArray(argv);
  line["pid"] = static_cast<Json::Int>(getpid());
  if (!extra.empty()) line["extra_args"] = StringArray(extra);
  record_.Append(line);
  return true;
}

void CoreStandin::RecordCommand(const std::string& pipe, const Json::Value& message) {
  Json::Value line(Json::objectValue);
  line["type"] = "command";
  line["pipe"] = pipe;
  line["message"] = options_.recordSecrets ? message : RedactSecrets(message);
  record_.Append(line);
  if (message["type"].isString()) milestones_.Note("command:" + message["type"].asString());
  if (pipe == kServicePipe) {
    localChat_.OnServiceCommand(message);
    eventBus_.OnServiceCommand(message);
  }
  // The interaction mode the host picks, by the name its statistics give it ("free_control",
  // "draw_guests_only" ...): a scene plays what a participant does in it. velnor-gui also sends
  // the mode record by itself (shared control when nothing is shared), so the record is no
  // sign that the user chose.
  const Json::Value& statistics = message["data"];
  if (message["type"] == Json::Value("send_statistics") && statistics.isObject() &&
      statistics["type"] == Json::Value("interaction_mode_changed") &&
      statistics["data"].isObject() && statistics["data"]["mode"].isString()) {
    milestones_.Note("mode:" + statistics["data"]["mode"].asString());
  }
  // A session command by its name: a script answers "join" with its "join_result".
  if (pipe == kSessionPipe && message["command"].isString()) {
    const std::string command = message["command"].asString();
    milestones_.Note("session:" + command);
    if (command == "join") viewerInSession_ = true;
    if ((command == "quit" || command == "quit_silently" || command == "close_session") &&
        viewerInSession_.exchange(false)) {
      // The viewer's peer connection closes as it leaves: its bars stop asking for the quality.
      Json::Value closed(Json::objectValue);
      closed["type"] = "session_event";
      closed["event"] = "message";
      closed["inner_type"] = "connection_closed";
      closed["payload"]["message"] = Json::Value(Json::objectValue);
      sender_.Post(closed);
    }
  }
}

void CoreStandin::RequestStop(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopReason_.empty()) stopReason_ = reason;
  }
  kill(getpid(), SIGUSR1);  // wakes the main thread's signal wait
}

void CoreStandin::EndSession(bool quit) {
  // The peers' links go first: the call's pictures leave velnor-gui's renderers before the
  // participants they belong to. Without a call this only answers that there is none.
  call_.Handle("call_stop", Json::Value());
  const std::vector<Json::Value> messages = users_.EndMessages();
  VLOG(kLogInfo) << "close_session: the session ends (" << messages.size() << " message(s))"
                 << (quit ? ", then the core stops" : "");
  for (const Json::Value& message : messages) sender_.Post(message);
  if (!quit) return;
  // What velnor-gui is told before the stop reaches it; the stop drops anything still queued.
  sender_.WaitPosted(std::chrono::seconds(15));
  RequestStop("close_session");
}

Json::Value CoreStandin::GuiStatus() const {
  Json::Value status(Json::objectValue);
  status["gui_started"] = guiStarted_.load();
  status["gui_running"] = gui_.Running();
  status["gui_pid"] = static_cast<Json::Int>(gui_.Pid());
  status["gui_ready"] = gui_.Ready();
  const std::optional<int> code = gui_.LastExitCode();
  status["gui_exit_code"] = code ? Json::Value(*code) : Json::Value();
  return status;
}

std::optional<int> CoreStandin::WaitGuiExit(std::chrono::milliseconds timeout) {
  if (!guiStarted_.load() || !gui_.WaitExit(timeout)) return std::nullopt;
  return gui_.LastExitCode();
}

bool CoreStandin::StartGui(const char* roleArgument) {
  std::vector<std::string> args{roleArgument};
  args.insert(args.end(), options_.guiArgs.begin(), options_.guiArgs.end());
  const bool systemLevel = config_.Document()["misc"]["launch_as_service"].asBool();
  GuiProcess::Handlers handlers;
  handlers.ready = [this] {
    Json::Value line(Json::objectValue);
    line["type"] = "gui_ready";
    record_.Append(line);
    milestones_.Note("gui_ready");
    // A command given to the core reaches the interface once it can take it.
    if (options_.command && !commandForwarded_.exchange(true)) {
      Json::Value command(Json::objectValue);
      command["type"] = "command";
      command["command"] = *options_.command;
      sender_.Post(command);
    }
  };
  handlers.exited = [this](int code) {
    // Still the ended process's state: the reaper clears it after this handler.
    const bool wasReady = gui_.Ready();
    Json::Value line(Json::objectValue);
    line["type"] = "gui_exited";
    line["exit_code"] = code;
    record_.Append(line);
    if (!wasReady && !milestones_.Stopping()) {
      // Left running, the stand-in would hold the lock "core", and every later start of
      // velnor-gui would hand its command to an interface that is not there.
      VLOG(kLogError) << "velnor-gui exited with code " << code
                      << " before it was ready; the stand-in stops";
      guiFailed_.store(true);
      RequestStop("velnor-gui exited before it was ready");
    } else if (options_.exitWithGui && !restarting_.load()) {
      RequestStop("velnor-gui exited");
    }
  };
  if (!gui_.Start(GetExecutableFolder() + "velnor-gui", args, systemLevel, handlers)) return false;
  guiStarted_.store(true);
  return true;
}

bool CoreStandin::StartGuiAgain() {
  std::lock_guard<std::mutex> lock(restartMutex_);
  if (milestones_.Stopping() || !guiStarted_.load() || gui_.Running() || restarting_.load()) {
    return false;
  }
  return StartGui("--init");
}

void CoreStandin::RestartGui() {
  std::lock_guard<std::mutex> lock(restartMutex_);
  if (milestones_.Stopping()) return;  // the shutdown has joined the last restart already
  if (!guiStarted_.load()) {
    VLOG(kLogWarning) << "restart_gui: this stand-in runs no velnor-gui of its own";
    return;
  }
  if (restarting_.exchange(true)) return;  // one restart at a time
  if (restartThread_.joinable()) restartThread_.join();
  restartThread_ = std::thread([this] {
    SetThreadName("gui-restart");
    Json::Value quit(Json::objectValue);
    quit["type"] = "quit";
    quit["to_restart"] = true;
    Json::Value reply;
    sender_.Send(quit, &reply, std::chrono::seconds(5));
    if (!gui_.WaitExit(std::chrono::seconds(30))) {
      VLOG(kLogError) << "restart_gui: velnor-gui did not exit, not restarted";
    } else if (!milestones_.Stopping()) {
      StartGui("--restart-gui");
    }
    restarting_.store(false);
  });
}

int CoreStandin::Run() {
  // The log pipe first: velnor-gui connects its forwarder once, at its first statement. Handler
  // calls are not serialised: a serialised server would leave everyone else waiting behind the
  // forwarder's long-lived connection, or behind a client that connects and says nothing.
  const IPCServerOptions options{.unlocked = true, .verbose = true};
  logPipe_.Start(kLogPipe, options);
  servicePipe_.Start(kServicePipe, options);
  controlPipe_.Start(kControlPipe, options);
  if (!logPipe_.IsRunning() || !servicePipe_.IsRunning() || !controlPipe_.IsRunning()) {
    VLOG(kLogError) << "cannot serve the pipes in " << RuntimeDir();
    Shutdown();
    return 1;
  }
  VLOG(kLogInfo) << "stand-in running (pid " << getpid() << "), pipes in " << RuntimeDir();
  // velnor-gui's grabber opens the frame segment at its start.
  frameGrab_.CreateSegment(config_.Document()["misc"]["launch_as_service"].asBool());
  // velnor-gui's clipboard manager opens this segment at its start and refuses to run without.
  clipboardCore_.CreateSegment(config_.Document()["misc"]["launch_as_service"].asBool());
  clipboardCore_.Start(kClipboardCorePipe, options);
  // The viewer's input and session commands.
  sessionPipe_.Start(kSessionPipe, options);
  if (options_.startGui && !StartGui("--init")) {
    Shutdown();
    return 1;
  }
  player_.Start(std::move(scripts_));
  WaitForStop();
  Shutdown();
  return guiFailed_.load() ? 1 : 0;
}

void CoreStandin::WaitForStop() {
  sigset_t waited;
  sigemptyset(&waited);
  for (int signal : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&waited, signal);
  const std::string servicePipe = PipePath(kServicePipe);
  const timespec tick{1, 0};
  while (true) {
    const int signal = sigtimedwait(&waited, nullptr, &tick);
    if (signal < 0) {
      // A test that ends without stopping us removes its runtime folder: nobody can reach the
      // stand-in any more, so it leaves instead of lingering.
      if (errno == EAGAIN && access(servicePipe.c_str(), F_OK) != 0) {
        RequestStop("its pipes were removed");
      }
      continue;
    }
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (signal == SIGTERM || signal == SIGINT) {
      if (stopReason_.empty()) stopReason_ = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    }
    if (!stopReason_.empty()) break;
  }
  VLOG(kLogInfo) << "stopping (" << stopReason_ << ")";
}

void CoreStandin::Shutdown() {
  // Nothing more goes to velnor-gui; waits for it end at once.
  milestones_.Stop();
  clock_.Stop();
  eventBus_.Stop();
  sender_.Stop();
  // velnor-gui leaves by itself once it finds the lock "core" free; its last commands and log
  // records are still served while it goes.
  lock_.Release();
  player_.Join();
  {
    std::lock_guard<std::mutex> lock(restartMutex_);
    if (restartThread_.joinable()) restartThread_.join();
  }
  gui_.Stop(guiStarted_.load() ? std::chrono::milliseconds(kGuiLeaveGrace)
                               : std::chrono::milliseconds(0));
  controlPipe_.Stop();
  cameraCore_.StopAll();
  clipboardCore_.Stop();
  sessionPipe_.Stop();
  servicePipe_.Stop();
  // After the Service pipe: no "preview_webcam_capture" can start it again.
  previewCamera_.Shutdown();
  logPipe_.Stop();
}

// A second start while a core runs: what it was given reaches the running interface, as a
// second start of velnor-gui would hand it over.
int SecondStart(const Options& options, const std::vector<std::string>& argv) {
  JsonLinesFile record;
  std::string error;
  if (record.Open(options.recordFile, false, &error)) {
    Json::Value line(Json::objectValue);
    line["type"] = "argv";
    line["argv"] = StringArray(argv);
    line["pid"] = static_cast<Json::Int>(getpid());
    line["second_instance"] = true;
    record.Append(line);
  }
  VLOG(kLogInfo) << "another velnor-core holds the lock \"core\"; handing over to velnor-gui";
  std::vector<Json::Value> messages(1, Json::Value(Json::objectValue));
  messages[0]["type"] = "second_launch_display_gui";
  if (options.command) {
    Json::Value command(Json::objectValue);
    command["type"] = "command";
    command["command"] = *options.command;
    messages.push_back(command);
  }
  DeliverToGui(messages, nullptr, kSecondStartConnectWindow);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Signals are taken by the main thread's wait; every thread started later inherits the mask.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  SetLogSink(&LogDiagnostics);

  const std::vector<std::string> words(argv, argv + argc);
  // "--control JSON": hand one command to the stand-in that runs and print its answer (how the
  // run script steers it without speaking the pipe framing itself).
  if (words.size() == 3 && words[1] == "--control") {
    Json::Value command;
    Json::Value answer;
    if (!ParseJsonBody(reinterpret_cast<const uint8_t*>(words[2].data()), words[2].size(),
                       &command) ||
        SendPipeRequest(kControlPipe, command, &answer, {.verbose = false}) !=
            PipeRequestStatus::kOk) {
      std::cerr << "velnor-core: the stand-in's control pipe did not answer\n";
      return 1;
    }
    std::cout << WriteCompactJson(answer) << "\n";
    return answer["status"] == Json::Value("ok") ? 0 : 1;
  }
  const std::vector<std::string> extra = SplitAtSpaces(std::getenv("VELNOR_CORE_STANDIN_ARGS"));
  std::vector<std::string> optionWords(words.begin() + 1, words.end());
  optionWords.insert(optionWords.end(), extra.begin(), extra.end());
  Options options;
  std::string error;
  if (!ParseOptions(optionWords, &options, &error)) {
    if (error.empty()) {  // --help
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "velnor-core: " << error << "\n" << kUsage;
    return 2;
  }

  const std::string runtime = RuntimeDir();
  if (runtime.empty()) {
    std::cerr << "velnor-core: no usable runtime folder\n";
    return 1;
  }
  if (options.recordFile.empty()) options.recordFile = runtime + "/velnor-core-commands.jsonl";
  if (options.logFile.empty()) options.logFile = runtime + "/velnor-core.log";
  options.logFile = std::filesystem::absolute(options.logFile).string();
  OpenDiagnostics(runtime + "/velnor-core-standin.log", options.echoDiagnostics);
  for (const std::string& word : options.unknown) {
    VLOG(kLogWarning) << "ignoring unknown argument \"" << word << "\"";
  }

  SingleInstanceHelper lock;
  if (!lock.Acquire("core")) {
    std::cerr << "velnor-core: the lock \"core\" cannot be tested\n";
    return 1;
  }
  if (lock.AnotherInstanceHolds()) {
    lock.Release();
    return SecondStart(options, words);
  }

  Json::Value document =
      DefaultConfigDocument(std::filesystem::path(options.logFile).parent_path().string() + "/");
  if (!options.configFile.empty() && !LoadConfigDocument(options.configFile, &document, &error)) {
    std::cerr << "velnor-core: " << error << "\n";
    return 2;
  }
  if (!options.configKeep.empty() && std::filesystem::exists(options.configKeep)) {
    Json::Value kept;
    if (!LoadConfigDocument(options.configKeep, &kept, &error)) {
      // A damaged document of an earlier run is no reason not to start: it is started afresh.
      VLOG(kLogWarning) << error << "; the kept configuration is not used";
    } else {
      // The log folder is this run's: the kept one belonged to a folder gone since.
      const Json::Value logFolder = document["logging"]["path"];
      OverlayConfigDocument(kept, &document);
      document["logging"]["path"] = logFolder;
    }
  }
  for (const std::string& setting : options.configSettings) {
    if (!ApplyConfigSetting(setting, &document, &error)) {
      std::cerr << "velnor-core: " << error << "\n";
      return 2;
    }
  }
  std::vector<Script> scripts;
  for (const std::string& path : options.scriptFiles) {
    Script script;
    if (!LoadScript(path, &script, &error)) {
      std::cerr << "velnor-core: " << error << "\n";
      return 2;
    }
    scripts.push_back(std::move(script));
  }

  auto standin =
      std::make_unique<CoreStandin>(lock, options, std::move(document), std::move(scripts));
  if (!options.answersFile.empty() &&
      !LoadAnswers(options.answersFile, &standin->Answers(), &error)) {
    std::cerr << "velnor-core: " << error << "\n";
    return 2;
  }
  if (!options.configKeep.empty() && !standin->Config().KeepIn(options.configKeep, &error)) {
    std::cerr << "velnor-core: " << error << "\n";
    return 1;
  }
  if (!standin->OpenFiles(words, extra, &error)) {
    std::cerr << "velnor-core: " << error << "\n";
    return 1;
  }
  return standin->Run();
}
