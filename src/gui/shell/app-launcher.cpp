/*
 * Turns the words of the command line into one launch mode, and builds, runs and takes down the
 * interface. Launch stores the words and picks the mode; starting or forwarding goes to the
 * platform's LaunchOrForward, while the two modes that build the interface go through InitGui.
 * InitGui sets initialised_ as its last step, and Exec and Stop go by that flag. Reasons for a
 * failure are collected by NoteFailure for the caller to show.
 */
#include "gui/shell/app-launcher.h"

#include "gui/app/account-field-patterns.h"

#include <QApplication>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string_view>
#include <thread>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/app/config-manager.h"
#include "common/foundation/json-checked.h"
#include "gui/shell/launcher-settings.h"
#include "gui/app/secret-store.h"
#include "gui/app/sentry-util-gui.h"
#include "gui/shell/tray-application.h"

namespace {

// Where the core's Service pipe is looked for, for the user to check.
std::string ServicePipePlace() {
  // With no path to show, the pipe's bare name still gives the user something to look for.
  const std::string path = PipePath(kServicePipe);
  return path.empty() ? std::string(kServicePipe) : path;
}

constexpr const char* kLinkPrefix = "velnor:";
constexpr const char* kCommandPrefix = "--command=";

// Set by Launch and never cleared, so the answer holds for the whole process, not for one launcher
// object.
bool g_loginStart = false;

// The link's text after "velnor:", or false when `word` is not a link. A link is one line.
bool MatchLink(const std::string& word, std::string* rest) {
  // *rest is already overwritten when a line break refuses the word, so callers must go by the
  // result.
  if (!word.starts_with(kLinkPrefix)) return false;
  *rest = word.substr(std::string_view(kLinkPrefix).size());
  return rest->find_first_of("\r\n") == std::string::npos;
}

// Passwords given to "--config" go to the secret store, never into settings.conf.
std::string ServerSecretKey(const std::string& key) {
  // Any key but "password" gets the admin entry, so only the two password keys may be passed in.
  return key == "password" ? "server-password" : "server-password-admin";
}

// hasMatch() accepts a match anywhere in the value; the pattern itself has to be anchored, as
// kName is.
bool MatchesWhole(const QRegularExpression& pattern, const std::string& value) {
  return pattern.match(QString::fromStdString(value)).hasMatch();
}

// Checks one "--config" value; on success *stored is what "server"[key] takes.
bool CheckServerValue(const std::string& key, const std::string& value, Json::Value* stored) {
  // Six to 32 letters, digits, '_', '-' or '.': "room-1" just passes, "room1" is one character
  // short.
  static const QRegularExpression kName(
      QRegularExpression::anchoredPattern(R"(([A-Z]|[a-z]|[0-9]|_|-|\.){6,32})"));
  if (key == "room_name" || key == "password" || key == "password_admin") {
    if (!MatchesWhole(kName, value)) return false;
    *stored = value;
  } else if (key == "automatically_sign_in") {
    if (value != "true" && value != "false") return false;
    *stored = value == "true";
  } else if (key == "url") {
    *stored = value;
  } else if (key == "user_email") {
    if (!MatchesEmail(QString::fromStdString(value))) return false;
    *stored = value;
  }
  // An unknown key also ends here, with *stored still null; ReadConfigFile uses that to tell a key
  // to skip from a value to refuse.
  return true;
}

}  // namespace

AppLauncher::AppLauncher() = default;

AppLauncher::~AppLauncher() = default;

bool AppLauncher::IsLoginStart() { return g_loginStart; }

bool AppLauncher::HasWord(const std::string& word) const {
  return std::find(arguments_.begin(), arguments_.end(), word) != arguments_.end();
}

// The pointer leads into arguments_, so it is valid only until Launch replaces the words or Stop
// clears them.
const std::string* AppLauncher::WordAfter(const std::string& word) const {
  auto found = std::find(arguments_.begin(), arguments_.end(), word);
  if (found == arguments_.end() || found + 1 == arguments_.end()) return nullptr;
  return &*(found + 1);
}

void AppLauncher::NoteFailure(const std::string& text) {
  // An empty text counts as a reason too: after NoteFailureTold, later texts are dropped and
  // FailureText stays empty.
  if (failureNoted_) return;
  failureNoted_ = true;
  failureText_ = text;
}

// The order of the tests is the order of precedence: a link wins over every switch, then come
// --init, --restart-gui, --wait-and-restart, --stop and --config. With both "--stop" and
// "--config", only the stop is carried out.
bool AppLauncher::Launch(const std::vector<std::string>& words, bool* runInterface) {
  arguments_ = words;
  // The variable counts by being set at all, even to an empty value.
  if (HasWord("--login-start") || std::getenv("VELNOR_LOGIN_START") != nullptr) {
    g_loginStart = true;
  }
  if (!CanLaunch()) return false;

  std::string payload;
  std::string commandArgument;
  for (const std::string& word : arguments_) {
    std::string rest;
    if (!MatchLink(word, &rest)) continue;
    rest.erase(std::remove(rest.begin(), rest.end(), '/'), rest.end());
    return LaunchOrForward(rest, std::string(kCommandPrefix) + "\"" + rest + "\"");
  }

  const std::string_view commandPrefix = kCommandPrefix;
  for (const std::string& word : arguments_) {
    // A bare "--command=" carries nothing, so the search goes on to the next word.
    if (word.size() <= commandPrefix.size() || !word.starts_with(commandPrefix)) continue;
    commandArgument = word;
    payload = word.substr(commandPrefix.size());
    // Only the payload loses its quotes; commandArgument keeps the word as given. Emptiness is
    // tested twice because a payload of one single quote is already empty after the first step.
    if (!payload.empty() && payload.front() == '"') payload.erase(0, 1);
    if (!payload.empty() && payload.back() == '"') payload.pop_back();
    break;
  }

  if (HasWord("--init")) {
    if (!PrepareInit()) return false;
    *runInterface = InitGui();
    return *runInterface;
  }
  if (HasWord("--restart-gui")) {
    if (!PrepareRestart()) return false;
    *runInterface = InitGui();
    return *runInterface;
  }
  // Unlike the other switches, this one goes on to LaunchOrForward below once the wait is over,
  // and it does not ask the updater.
  if (HasWord("--wait-and-restart")) {
    WaitAndRestart();
  } else if (HasWord("--stop")) {
    return StopService() == 0;
  } else if (HasWord("--config")) {
    return ReadConfigFile();
  } else {
    bool updateNeeded = false;
    // The result can be ignored: updateNeeded starts as false, and if it stays so the launch goes
    // on as usual.
    PendingUpdateAvailable(&updateNeeded);
    if (updateNeeded) {
      // A started install ends the launch as a failure, so that the text is reported and this
      // process does not go on to LaunchOrForward.
      if (StartUpdateInstall()) {
        NoteFailure("an update is being installed; start velnor-gui again once it is done");
        return false;
      }
      VLOG(kLogInfo) << "AppLauncher::Launch: unable to contact the updater service to start the "
                        "update. Postpone it until next restart.";
    }
  }
  return LaunchOrForward(payload, commandArgument);
}

int AppLauncher::StopService() {
  Json::Value message(Json::objectValue);
  message["type"] = "stop_service";
  // No reply is asked for, so kOk means that the request was delivered, not that the core has
  // ended.
  message["need_reply"] = false;
  if (SendPipeRequest(kServicePipe, message, nullptr, {.verbose = false}) !=
      PipeRequestStatus::kOk) {
    VLOG(kLogError) << "Close service: failed.";
    NoteFailure("--stop: the core is not running (nothing serves " + ServicePipePlace() +
                "); there is nothing to stop");
    return 1;
  }
  return 0;
}

void AppLauncher::WaitAndRestart() {
  // A short pause between tries leaves the processor to the instances that are ending.
  constexpr auto kLimit = std::chrono::seconds(5);
  constexpr auto kPause = std::chrono::milliseconds(10);
  // The steady clock keeps the limit at five seconds even if the system time is changed during the
  // wait.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool held = false;
    for (const char* name : {"core", "gui"}) {
      SingleInstanceHelper lock;
      lock.Acquire(name);
      held = held || lock.AnotherInstanceHolds();
      // This is only a probe, so the lock is given back at once: InitGui takes a held "gui" for
      // another running interface.
      lock.Release();
    }
    // Reaching the limit is not reported: the caller goes on even if a lock is still held.
    if (!held || std::chrono::steady_clock::now() - start >= kLimit) return;
    std::this_thread::sleep_for(kPause);
  }
}

// Every word is checked before anything is stored: one bad value returns with the settings file
// and the secret store untouched. The secrets are written before the settings, so a store that
// refuses them also stops the save.
bool AppLauncher::ReadConfigFile() {
  JsonSettingsFile settings;
  if (!LoadUserSettings(&settings)) return false;
  Json::Value server = settings.Get("server", Json::Value(Json::objectValue));
  // Setting and removing members by name needs a JSON object, so a stored "server" of another type
  // is replaced by an empty one.
  if (!server.isObject()) server = Json::Value(Json::objectValue);

  std::map<std::string, std::string> secrets;
  // "--config" must be among the words, since stepping past end() is undefined; Launch checks that
  // first. Words in front of it are not read as settings.
  auto word = std::find(arguments_.begin(), arguments_.end(), "--config");
  for (++word; word < arguments_.end(); ++word) {
    const std::string::size_type equals = word->find('=');
    if (equals == std::string::npos) continue;
    const std::string key = word->substr(0, equals);
    // Without a second '=' the count is computed from npos and is far larger than the rest, which
    // substr cuts to size: "room_name=main-room" gives "main-room".
    const std::string value = word->substr(equals + 1, word->find('=', equals + 1) - equals - 1);
    Json::Value stored;
    if (!CheckServerValue(key, value, &stored)) return false;
    if (stored.isNull()) continue;  // an unknown key
    if (key == "password" || key == "password_admin") {
      secrets[key] = value;
      // Also drops a password that the loaded settings may still hold under this key.
      server.removeMember(key);
    } else {
      server[key] = stored;
    }
  }

  if (!secrets.empty()) {
    std::unique_ptr<SecretStore> store = MakeSecretStore();
    for (const auto& [key, value] : secrets) {
      if (!store->Put(ServerSecretKey(key), value)) {
        // The message names the key only; the value is a password and must stay out of the log.
        VLOG(kLogError) << "AppLauncher: the server setting " << key
                        << " could not be kept in the secret store; settings not saved";
        return false;
      }
    }
  }
  settings.Set("server", server);
  return SaveUserSettings(settings);
}

// InitGui calls this on each failure after the singletons are made, and so must any early return
// added there.
void AppLauncher::DeleteSingletons() {
  ConfigManager::DeleteInstance();
  SentryUtilGui::DeleteInstance();
}

bool AppLauncher::InitGui() {
  if (initialised_) {
    VLOG(kLogError) << "AppLauncher: gui is already initialized";
    NoteFailure("the interface is already initialized in this process");
    return false;
  }
  // Not Qt::AA_ShareOpenGLContexts: with it Qt makes a global context, and loads the GL driver
  // (Mesa, LLVM: tens of MB, a tenth of a second) while the interface starts. No view shares GL
  // objects with another; each shares with its own window's compositor, which Qt does anyway, and
  // a view moved to another window makes its resources again in the new context.
  SentryUtilGui::Instance();
  if (!ConfigManager::Instance()->Init()) {
    VLOG(kLogError) << "AppLauncher: can't init config manager";
    NoteFailure("cannot reach the core: nothing answers on " + ServicePipePlace() + ". \"" +
                (HasWord("--init") ? "--init" : "--restart-gui") +
                "\" is for the core to use; start velnor-gui without arguments, which starts "
                "the core");
    DeleteSingletons();
    return false;
  }
  // The interface keeps the lock "gui" until it stops.
  guiLock_.Acquire("gui");
  if (guiLock_.AnotherInstanceHolds()) {
    NoteFailure(
        "another velnor-gui interface already runs for this user: use that one, or "
        "quit it first");
    guiLock_.Release();
    DeleteSingletons();
    return false;
  }
  SetHighDpiPolicy();
  // The interface lives in the tray, often with no window open; by default Qt would quit when the
  // last window closes.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  argv0_ = ExecutableName();
  // argv_[0] points into argv0_'s own buffer, so the string must not change while the application
  // object exists.
  argv_[0] = argv0_.data();
  ApplyColorScheme();
  trayApplication_ = std::make_unique<TrayApplication>(argc_, argv_);
  FollowColorScheme();

  const bool systemLevel = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  if (!readyEvent_.Create(kGuiReadyEvent, systemLevel)) {
    VLOG(kLogError) << "Init process ready event: failed.";
    DeleteSingletons();
    trayApplication_.reset();
    guiLock_.Release();
    return false;
  }

  const bool firstBoot = HasWord("--first-boot");
  if (!firstBoot) ApplyUseStatus();

  trayApplication_->SetStartedAtLogOn(IsLoginStart());
  if (!trayApplication_->Init(IsOverlayEnabled(), firstBoot)) {
    VLOG(kLogError) << "Init GUI: failed.";
    trayApplication_->Release();
    // Closed without being set, so that the event does not announce an interface that failed to
    // build.
    readyEvent_.Close();
    DeleteSingletons();
    trayApplication_.reset();
    guiLock_.Release();
    return false;
  }
  SentryUtilGui::Instance()->SignalCanBeEnabled();
  // Set only after Init has succeeded, as the event stands for a finished interface.
  readyEvent_.Set();
  VLOG(kLogInfo) << "Launching GUI...";
  initialised_ = true;
  return true;
}

void AppLauncher::ApplyUseStatus() {
  Json::Value request(Json::objectValue);
  request["type"] = "get_use_status";
  Json::Value reply;
  const PipeRequestStatus sent = SendPipeRequest(kServicePipe, request, &reply);
  // A reply that is not an object is malformed rather than missing.
  if (sent != PipeRequestStatus::kOk && sent != PipeRequestStatus::kBadReply) {
    VLOG(kLogError)
        << "Process started without Sentry crash handling: communication issue with core process";
    return;
  }
  JsonFields fields(reply);
  const Json::Value& items = fields.Array("use_status", JsonPresence::kRequired);
  if (!fields.Ok()) {
    VLOG(kLogError) << "Process started without Sentry crash handling: malformed json";
    return;
  }
  for (const Json::Value& item : items) {
    JsonFields itemFields(item);
    if (itemFields.String("type", JsonPresence::kOptional) != "is_saas") continue;
    const bool saas = itemFields.Bool("saas", JsonPresence::kOptional, false);
    // Tested before use, so that an item that did not read well is logged and skipped instead of
    // being applied with a default.
    if (!itemFields.Ok()) {
      VLOG(kLogError) << "AppLauncher: use status item refused: " << itemFields.Problem();
      continue;
    }
    SentryUtilGui::Instance()->ApplyPreference(saas, false);
  }
}

int AppLauncher::Exec() {
  if (!initialised_) {
    VLOG(kLogError) << "AppLauncher: can't exec event loop, gui is not initialized";
    return -1;
  }
  return QCoreApplication::exec();
}

// The lock goes last, so that a new interface cannot start while this one is still being taken
// down. Without a built interface, only the words are cleared.
void AppLauncher::Stop() {
  if (initialised_) {
    VLOG(kLogInfo) << "Stopping GUI...";
    trayApplication_->Release();
    readyEvent_.Close();
    DeleteSingletons();
    if (CanDestroyGui()) {
      trayApplication_.reset();
    } else {
      // release() gives up the pointer without running the destructor; left in place, the object
      // would be destroyed together with the launcher.
      VLOG(kLogWarning) << "AppLauncher: GUI left to the process exit, it cannot be destroyed safely";
      (void)trayApplication_.release();
    }
    guiLock_.Release();
    initialised_ = false;
  }
  arguments_.clear();
}
