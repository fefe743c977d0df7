/*
 * Moves clipboard content between the system clipboard, the core process and the peer as the input
 * passes from one session to another. A switch of owner first decides under `mutex_` what the
 * system clipboard should become, then carries that out on the GUI thread with the mutex released.
 * Local copies go the other way: SendClipboard picks the route from the in-call state, and as host
 * the bytes go into the shared segment before the JSON request that describes them. `mutex_` stays
 * held across the segment access and its core request, so that a send and a switch can't mix their
 * bytes. Init must map the segment before the pipe server starts, and Release undoes this in
 * reverse.
 */
#include "gui/clipboard/clipboard-manager.h"

#include <cstring>
#include <future>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-utils.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/clipboard/clipboard-formats.h"

namespace {

// Passed to Init as the size of the segment, 10,000,000 bytes. The bounds checks further down
// compare with shared_memory_.Size(), not with this constant.
constexpr uint32_t kSegmentSize = 10000000;
// Our requests and the core's descriptions are small; the bytes travel in the segment.
constexpr int32_t kMaximumFrame = 64 * 1024;
// A switch on the input thread waits this long for the GUI thread to write the clipboard.
constexpr auto kGuiWriteWait = std::chrono::seconds(10);

// One request to the core; failures are logged by SendPipeRequest and leave the reply empty.
Json::Value RequestCore(const Json::Value& message, bool readReply) {
  // Stays a null value when no reply is wanted, so only callers that pass `readReply` as true can
  // read a status from the result.
  Json::Value reply;
  SendPipeRequest(kClipboardCorePipe, message, readReply ? &reply : nullptr);
  return reply;
}

Json::Value CoreMessage(const char* type, const std::string& token) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  message["data"]["session_token"] = token;
  return message;
}

// The outer type is the same for each notice; the kind sits one level down, in data.type.
Json::Value PeerNotice(const char* kind) {
  Json::Value notice(Json::objectValue);
  notice["type"] = "clipboard";
  notice["data"]["type"] = kind;
  return notice;
}

}  // namespace

ClipboardManager::ClipboardManager(QObject* parent) : QObject(parent) {
  VLOG(kLogInfo) << "ClipboardManager: create";
  RegisterJsonMetaType();
  // The pipe handler emits signals whose slots run on the GUI thread. Qt can copy arguments into a
  // queued call only when their types are registered, so without these registrations the calls
  // would be dropped.
  qRegisterMetaType<Json::Value*>("Json::Value*");
  transfer_key_ = "cb" + CreateUuidString() + CreateUuidString();
  connect(ConfigManager::Instance(), &ConfigManager::ClipboardEnabledSignal, this,
          &ClipboardManager::ClipboardEnabled);
  connect(this, &ClipboardManager::CancelHostToNativeClientSignal, this,
          &ClipboardManager::CancelHostToNativeClient);
  connect(this, &ClipboardManager::UpdateClipboardSignal, this, &ClipboardManager::UpdateClipboard);
  connect(this, &ClipboardManager::EndCancelHostToNativeClientSignal, this,
          &ClipboardManager::EndCancelHostToNativeClient);
}

ClipboardManager::~ClipboardManager() {
  // A pipe handler must not run into a half-destroyed object.
  IPCServer::Stop();
  VLOG(kLogInfo) << "ClipboardManager: destroy";
}

// Returns false with nothing left open when the segment can't be opened or mapped, and
// `initialized_` stays false, so a later call can try again. A second call after success is
// refused rather than repeated.
bool ClipboardManager::Init() {
  if (initialized_) {
    VLOG(kLogError) << "ClipboardManager: can't initialize, already initialized";
    return false;
  }
  VLOG(kLogInfo) << "ClipboardManager: init";
  const bool system = ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
  // With `openOnly` the segment has to exist already; this side doesn't create it.
  if (!shared_memory_.Init(kClipboardSegment, kSegmentSize, system, /*openOnly=*/true)) {
    VLOG(kLogError) << "ClipboardManager, shared memory failed";
    return false;
  }
  if (!shared_memory_.Map()) {
    VLOG(kLogError) << "ClipboardManager, shared memory map failed";
    shared_memory_.Release();
    return false;
  }
  // Set before Start, so that the limit already holds for the first connection.
  SetMaximumLength(kMaximumFrame);
  Start(kClipboardGuiPipe, {.systemLevel = system, .unlocked = false, .verbose = true});
  initialized_ = true;
  return true;
}

void ClipboardManager::Release() {
  if (!initialized_) {
    VLOG(kLogError) << "ClipboardManager: can't release, not initialized";
    return;
  }
  // The pipe server stops before the buffer and the segment go, so no handler is still running
  // while they are released.
  IPCServer::Stop();
  transfer_.buffer.reset();
  shared_memory_.Release();
  initialized_ = false;
}

void ClipboardManager::ClipboardEnabled(const bool& enabled) {
  VLOG(kLogInfo) << "ClipboardManager: the clipboard is " << (enabled ? "enabled" : "disabled");
  // Stored even outside a call: the early return below then leaves the saving and monitoring to
  // InCallStatusChanged, which reads this flag when a call begins.
  enabled_ = enabled;
  if (!in_call_) return;
  if (enabled) {
    // The local content is saved before monitoring starts, the same order as at the start of a
    // call, so that there is something to restore when the input comes back to the local user.
    SaveLocalClipboard();
    StartMonitoring();
    return;
  }
  StopMonitoring();
  CancelTransfer(false);
  Json::Value disabled(Json::objectValue);
  disabled["type"] = "clipboard_disabled";
  RequestCore(disabled, false);
  // The core was told just above; this signal carries the same news to the peer.
  emit OutMessageSignal(PeerNotice("clipboard_disabled"));
}

// Starts or ends the clipboard's part in a call. A host begins with token "0", the local user, and
// anything else begins with an empty token. States other than host and native client count as
// leaving the call.
void ClipboardManager::InCallStatusChanged(const Json::Value& in_call_state) {
  JsonFields fields(in_call_state);
  const std::string state = fields.String("in_call_state", JsonPresence::kOptional);
  const bool host = state == "in_call_state_host";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    master_session_token_ = host ? "0" : "";
    // Equal tokens mean that nothing has switched yet. A host that first receives "0" again finds
    // no change and leaves the clipboard alone, while a first token "A" differs from "0" and
    // raises `clipboard_changed_`.
    previous_session_token_ = master_session_token_;
    clipboard_changed_ = false;
  }
  if (state == "in_call_state_native_client" || host) {
    if (enabled_) {
      SaveLocalClipboard();
      StartMonitoring();
    }
    // Set after the save and the start of monitoring: until then SendClipboard returns at once, so
    // content offered during those steps isn't sent.
    in_call_ = true;
  } else {
    StopMonitoring();
    CancelTransfer(false);
    emit OutMessageSignal(PeerNotice("clipboard_disabled"));
    users_list_count_ = 0;
    in_call_ = false;
  }
  VLOG(kLogInfo) << "ClipboardManager: status changed, in call " << in_call_.load();
}

void ClipboardManager::UsersListCountChanged() {
  // Cached in an atomic, so that SetMasterSessionToken can check it from the input thread without
  // touching `presence_`, which belongs to the main thread. Without a presence the count is 0 and
  // switches are ignored.
  users_list_count_ = presence_ ? presence_->UsersCount() : 0;
}

std::string ClipboardManager::InCallState() const {
  // An empty state matches neither host nor native client, so SendClipboard then sends nothing.
  if (!presence_) return {};
  const Json::Value status = presence_->InCallStatus();
  JsonFields fields(status);
  return fields.String("in_call_state", JsonPresence::kOptional);
}

// Makes `token` the owner of the clipboard: "0" is the local user, an empty token is nobody, and
// other values name a session known to the core. The call is ignored, and the token not stored,
// while the clipboard is disabled, outside a call or with no users listed.
void ClipboardManager::SetMasterSessionToken(std::string token) {
  if (!enabled_ || !in_call_ || users_list_count_ == 0) {
    VLOG(kLogVerbose) << "ClipboardManager: could not affect clipboard at session token " << token
                      << " because clipboard_enabled is " << enabled_.load()
                      << ", status in call " << in_call_.load() << " user list count is empty";
    return;
  }
  SwitchOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    VLOG(kLogVerbose) << "ClipboardManager: master session token of clipboard is " << token
                      << " with clipboard enabled " << enabled_.load() << " and status in call "
                      << in_call_.load() << ", clipboard has changed " << clipboard_changed_;
    master_session_token_ = token;
    // The flag is only raised here, never lowered. Going from "0" to "A" sets it; a second "A"
    // leaves it as it was, so a change reported in between by UpdateClipboard still makes that
    // second call fetch the content.
    if (token != previous_session_token_) clipboard_changed_ = true;
    outcome = SwitchClipboardOwner();
    previous_session_token_ = master_session_token_;
  }
  // The GUI thread may itself wait for the mutex (a local copy being sent), so the write runs
  // there only after it is released.
  ApplySwitch(outcome);
}

// The caller must hold `mutex_`: the function reads the token, may lower `clipboard_changed_` and
// uses the segment. It only decides; the outcome carries its own copy of description and bytes,
// and kNothing leaves the system clipboard as it is.
ClipboardManager::SwitchOutcome ClipboardManager::SwitchClipboardOwner() {
  SwitchOutcome outcome;
  if (!enabled_ || !in_call_) return outcome;
  const std::string token = master_session_token_;
  if (token == "0") {
    if (clipboard_changed_) {
      outcome.kind = SwitchOutcome::kRestore;
    } else {
      VLOG(kLogVerbose) << "ClipboardManager: clipboard has not changed for local user";
    }
    return outcome;
  }
  // Nobody owns the clipboard, so it is cleared without looking at `clipboard_changed_`, unlike
  // the restore above.
  if (token.empty()) {
    VLOG(kLogInfo) << "ClipboardManager: current clipboard is clear";
    outcome.kind = SwitchOutcome::kClear;
    return outcome;
  }
  // The reply only describes the content; its bytes are read from the start of the segment below.
  // The mutex held by the caller keeps SendLocalClipboard from overwriting them between this reply
  // and the read.
  const Json::Value reply = RequestCore(CoreMessage("get_current_clipboard", token), true);
  const std::string status = JsonMembers(reply).String("status", "error");
  JsonFields replyFields(reply);
  const Json::Value& data = replyFields.Value("data", JsonPresence::kOptional);
  JsonFields fields(data);
  const std::string dataType = fields.String("data_type", JsonPresence::kOptional);
  const uint64_t dataSize = fields.UInt64("data_size", JsonPresence::kOptional);
  const std::string os = fields.String("os", JsonPresence::kOptional);
  const std::string from = fields.String("from", JsonPresence::kOptional);
  if (status == "ok") {
    if (from == "host") {
      VLOG(kLogVerbose) << "ClipboardManager: current clipboard of session token " << token
                        << " comes from the host, keeping the local one";
      // The content came from this machine, so the system clipboard isn't rewritten. With the flag
      // lowered, repeating this token writes nothing until another change is noted.
      clipboard_changed_ = false;
    } else if (clipboard_changed_) {
      VLOG(kLogInfo) << "ClipboardManager: restore clipboard native client with session token "
                     << token << ", type " << dataType << ", size " << dataSize
                     << " bytes from os " << os;
      // The size comes from the reply, so it is checked before it is narrowed to qsizetype and
      // used for an allocation. With a segment of 10,000,000 bytes, a stated size of 10,000,001 is
      // refused. A refusal leaves the flag raised, so the next call with this token tries again.
      if (!fields.Ok() || dataSize > shared_memory_.Size() || !shared_memory_.IsInitialised()) {
        VLOG(kLogError) << "ClipboardManager: current clipboard of session token " << token
                        << " refused: " << (fields.Ok() ? "size exceeds the segment"
                                                        : fields.Problem());
        return outcome;
      }
      // Left uninitialized because the read either fills it entirely or the array is dropped.
      // Copying here lets the GUI thread write the clipboard later, when the segment may already
      // hold something else.
      QByteArray bytes(static_cast<qsizetype>(dataSize), Qt::Uninitialized);
      if (!shared_memory_.Read(0, bytes.data(), dataSize)) {
        VLOG(kLogError) << "ClipboardManager: current clipboard of session token " << token
                        << " refused: the segment was cut short";
        return outcome;
      }
      outcome.kind = SwitchOutcome::kWrite;
      outcome.description = data;
      outcome.bytes = std::move(bytes);
    } else {
      VLOG(kLogVerbose) << "ClipboardManager: clipboard has not changed for native client with "
                           "session token "
                        << token << ", type " << dataType << ", size " << dataSize
                        << " bytes from os " << os;
    }
  } else if (status == "no_clipboard") {
    // Clears only after a change, whereas a locked clipboard below is cleared each time.
    if (clipboard_changed_) {
      VLOG(kLogVerbose) << "ClipboardManager: no current clipboard for " << token;
      outcome.kind = SwitchOutcome::kClear;
    }
  } else if (status == "is_locked") {
    VLOG(kLogInfo) << "ClipboardManager: current clipboard is locked for " << token;
    outcome.kind = SwitchOutcome::kClear;
  } else {
    // Any other status, including that of a failed request, leaves the system clipboard untouched.
    VLOG(kLogError) << "ClipboardManager: get current status unknown with session token " << token
                    << " and status " << status;
  }
  return outcome;
}

void ClipboardManager::ApplySwitch(const SwitchOutcome& outcome) {
  switch (outcome.kind) {
    case SwitchOutcome::kNothing:
      return;
    case SwitchOutcome::kWrite:
      // `outcome` is captured by value because the operation can still run after RunOnGuiThread
      // has given up waiting and this function has returned.
      RunOnGuiThread([this, outcome] {
        SetClipboardData(outcome.description,
                         reinterpret_cast<const uint8_t*>(outcome.bytes.constData()));
      });
      return;
    case SwitchOutcome::kClear:
      RunOnGuiThread([this] { ClearClipboard(); });
      return;
    case SwitchOutcome::kRestore:
      RunOnGuiThread([this] { RestoreLocalClipboard(); });
      return;
  }
}

void ClipboardManager::RunOnGuiThread(const std::function<void()>& operation) {
  // Already on the GUI thread, a posted operation could not run while this same thread waited for
  // it; the wait would last its full ten seconds.
  if (QThread::currentThread() == thread()) {
    operation();
    return;
  }
  // Shared between the waiter and the posted call: if the wait times out, the later set_value
  // still finds a living promise.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // The operation is copied: a wait that gives up leaves nothing dangling but `this`, which
  // outlives every input thread (the input server stops before the manager goes).
  QMetaObject::invokeMethod(
      this,
      [operation, done] {
        operation();
        done->set_value();
      },
      Qt::QueuedConnection);
  // Giving up doesn't cancel anything. The posted operation stays queued and runs when the GUI
  // thread gets to it, possibly after the caller has moved on.
  if (finished.wait_for(kGuiWriteWait) != std::future_status::ready) {
    VLOG(kLogError) << "ClipboardManager: the GUI thread did not write the clipboard in time";
  }
}

void ClipboardManager::SetClipboardChanged(bool changed) {
  // `mutex_` isn't recursive, so this and the two getters below must not be called by code that
  // already holds it.
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_changed_ = changed;
}

bool ClipboardManager::ClipboardChangedFlag() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipboard_changed_;
}

std::string ClipboardManager::MasterSessionToken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return master_session_token_;
}

void ClipboardManager::UpdateClipboard(const Json::Value& /*jmsg*/, Json::Value* /*jmsg_res*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Raising the flag touches no clipboard by itself; the next SetMasterSessionToken acts on it,
  // even when it brings the same token.
  if (master_session_token_ == previous_session_token_) clipboard_changed_ = true;
}

// Serves one request from the core on the pipe server's thread. An unreadable message ends it with
// false and no reply.
bool ClipboardManager::HandleConnectionMessage(PipeHandle client) {
  Json::Value message;
  if (!ReadJsonMessage(client, &message)) return false;
  JsonFields fields(message);
  const std::string type = fields.String("type", JsonPresence::kOptional);
  Json::Value reply;
  // The slots run later on the GUI thread: no reply pointer crosses, the reply is null.
  if (type == "cancel_host_to_native_client") {
    emit CancelHostToNativeClientSignal(message, nullptr);
  } else if (type == "update_clipboard") {
    emit UpdateClipboardSignal(message, nullptr);
  } else if (type == "end_cancel_host_to_native_client") {
    emit EndCancelHostToNativeClientSignal(message, nullptr);
  } else {
    // Only an unknown type gets a status. The null reply to a known one says that the request was
    // taken, not that its slot has run.
    reply = Json::Value(Json::objectValue);
    reply["status"] = "error";
  }
  return WriteJsonMessage(client, reply);
}

void ClipboardManager::CancelHostToNativeClient(const Json::Value& /*jmsg*/,
                                                Json::Value* /*jmsg_res*/) {
  if (!enabled_ || !in_call_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  VLOG(kLogInfo) << "ClipboardManager: host to native client, cancellation of the transfert with "
                    "type "
                 << transfer_.data_type << " and size " << transfer_.data_size
                 << " bytes, vn version " << transfer_.vn_version;
  // Drops the content and its description under the mutex. `sent`, `chained` and `serial` are left
  // alone, since BeginOwn sets them up for the next content.
  transfer_.buffer.reset();
  transfer_.data_size = 0;
  transfer_.from.clear();
  transfer_.os.clear();
  transfer_.vn_version.clear();
  transfer_.data_type.clear();
  transfer_.offset = 0;
  transfer_.meta_data = Json::Value();
}

// Sends the content still held in `transfer_` to the core again, under the token that is master
// now, which may differ from the one it was first sent with.
void ClipboardManager::EndCancelHostToNativeClient(const Json::Value& /*jmsg*/,
                                                   Json::Value* /*jmsg_res*/) {
  if (!enabled_ || !in_call_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  VLOG(kLogInfo) << "ClipboardManager: host to native client, end cancellation of the transfert "
                    "with type "
                 << transfer_.data_type << " and size " << transfer_.data_size << " bytes";
  Json::Value message(Json::objectValue);
  message["type"] = "send_clipboard_data";
  Json::Value& data = message["data"];
  data["session_token"] = master_session_token_;
  data["data_type"] = transfer_.data_type;
  data["data_size"] = static_cast<Json::UInt64>(transfer_.data_size);
  data["meta_data"] = transfer_.meta_data;
  data["from"] = transfer_.from;
  data["os"] = transfer_.os;
  data["vn_version"] = transfer_.vn_version;
  // The bytes must be in the segment before the request goes out, because the message carries only
  // their size. Without a buffer nothing is written and the description goes alone.
  if (transfer_.buffer && transfer_.data_size <= shared_memory_.Size() &&
      !shared_memory_.Write(0, transfer_.buffer.get(), transfer_.data_size)) {
    VLOG(kLogError) << "ClipboardManager: the segment was cut short; the copy is not sent";
    return;
  }
  const std::string status = JsonMembers(RequestCore(message, true)).String("status", "error");
  if (status == "ok") return;
  if (status == "is_locked") {
    VLOG(kLogError) << "ClipboardManager: is locked";
  } else if (status == "is_cancel") {
    VLOG(kLogError) << "ClipboardManager: is cancel";
  } else {
    VLOG(kLogError) << "ClipboardManager: send message from host failed";
  }
}

void ClipboardManager::SendClipboard(const std::string& data_type, const Json::Value& meta_data,
                                     uint64_t size, const uint8_t* bytes) {
  SendClipboard(data_type, meta_data, size, bytes, nullptr);
}

void ClipboardManager::SendClipboard(const std::string& data_type, const Json::Value& meta_data,
                                     uint64_t size, const ContentWriter& write) {
  // `bytes` stays null here; the private overload has `write` fill a buffer or the segment
  // instead.
  SendClipboard(data_type, meta_data, size, nullptr, nullptr, &write);
}

// Common end of both public overloads. A native client sends to the host over the peer connection,
// a host hands the content to the core, and in any other state nothing is sent.
void ClipboardManager::SendClipboard(const std::string& data_type, const Json::Value& meta_data,
                                     uint64_t size, const uint8_t* bytes,
                                     std::unique_ptr<uint8_t[]> owned, const ContentWriter* write) {
  if (!enabled_ || !in_call_) return;
  const std::string state = InCallState();
  // Content of exactly kMaximumContentSize still passes; one byte more is refused. A native client
  // then shows the message itself, while a host reports it to the core for the current token.
  const bool tooLarge = size > clipboardformats::kMaximumContentSize;
  if (tooLarge && (state == "in_call_state_native_client" || state == "in_call_state_host")) {
    VLOG(kLogWarning) << "ClipboardManager: native client send clipboard, size " << size
                      << " is greater then " << clipboardformats::kMaximumContentSize;
  }
  if (state == "in_call_state_native_client") {
    if (tooLarge) {
      ShowMaximumSizeMessage();
    } else {
      if (write) {
        // The viewer's route doesn't write into the segment, so the content is produced at once in
        // a buffer of its own. Empty content still gets one byte.
        owned.reset(new uint8_t[size ? size : 1]);
        (*write)(owned.get());
        // Stays valid after the move below: moving a unique_ptr hands over ownership and leaves
        // the memory where it is.
        bytes = owned.get();
      }
      StartSendingToHost(data_type, meta_data, size, bytes, std::move(owned));
    }
  } else if (state == "in_call_state_host") {
    if (tooLarge) {
      RequestCore(CoreMessage("send_clipboard_maximum_size", MasterSessionToken()), false);
    } else {
      SendLocalClipboard(data_type, meta_data, size, bytes, std::move(owned), write);
    }
  }
}

void ClipboardManager::SendLocalClipboard(const std::string& data_type,
                                          const Json::Value& meta_data, uint64_t size,
                                          const uint8_t* bytes, std::unique_ptr<uint8_t[]> owned,
                                          const ContentWriter* write) {
  if (!enabled_ || !in_call_) return;
  // Held until the core has answered and the transfer's own copy is complete, so a switch of owner
  // arriving meanwhile waits and can't read a half-written segment.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string token = master_session_token_;
  // No session owns the clipboard, so there is no token to file the content under; `transfer_`
  // keeps what it had.
  if (token.empty()) {
    VLOG(kLogError) << "ClipboardManager: could not send clipboard, master session token is "
                       "empty, type "
                    << data_type << " and size " << size;
    return;
  }
  if (token == "0") {
    VLOG(kLogInfo) << "ClipboardManager: send clipboard from local user, send clipboard of local "
                      "user to core with type "
                   << data_type << " and size " << size << " bytes";
  } else {
    VLOG(kLogInfo) << "ClipboardManager: send clipboard from host to native client, send "
                      "clipboard with session_token "
                   << token << ", type " << data_type << " and size " << size << " bytes";
  }
  // A written content: the transfer's room now, its bytes once the core has the segment's.
  if (write) owned.reset(new uint8_t[size ? size : 1]);
  // With `write` the buffer handed over is still unfilled; keepOwnCopy completes it below.
  transfer_.BeginOwn("host", data_type, meta_data, size, bytes, std::move(owned));
  // Each return after BeginOwn has to run this first, or `transfer_` would keep uninitialized
  // bytes that EndCancelHostToNativeClient could send. Since `write` runs once for the segment and
  // again here, it must produce the same bytes both times.
  const auto keepOwnCopy = [&] {
    if (write) (*write)(transfer_.buffer.get());
  };
  Json::Value message(Json::objectValue);
  message["type"] = "send_clipboard_data";
  Json::Value& data = message["data"];
  data["session_token"] = token;
  transfer_.Describe(data);
  // Empty content skips the segment, and its description with size 0 is enough. A false result
  // from either way of writing means that the segment was too short, so no request follows.
  if (size && size <= shared_memory_.Size() &&
      !(write ? shared_memory_.Access(0, size, *write) : shared_memory_.Write(0, bytes, size))) {
    VLOG(kLogError) << "ClipboardManager: the segment was cut short; the copy is not sent";
    keepOwnCopy();
    return;
  }
  const std::string status = JsonMembers(RequestCore(message, true)).String("status", "error");
  keepOwnCopy();
  if (status == "ok") return;
  if (status == "is_locked") {
    VLOG(kLogVerbose) << "ClipboardManager: is locked";
    // Only a locked clipboard is answered with a cancellation, under the token used for the send;
    // the other failures are just logged.
    RequestCore(CoreMessage("cancel_host_to_native_client", token), false);
  } else if (status == "is_cancel") {
    VLOG(kLogVerbose) << "ClipboardManager: is cancel";
  } else {
    VLOG(kLogError) << "ClipboardManager: send message from host failed";
  }
}

// `bytes` is read only when `owned` is null, so a caller that passes a buffer may leave it null.
// `locked` and `canceled` keep their values.
void ClipboardTransfer::BeginOwn(const char* sender, const std::string& type,
                                 const Json::Value& meta, uint64_t size, const uint8_t* bytes,
                                 std::unique_ptr<uint8_t[]> owned) {
  if (owned) {
    buffer = std::move(owned);
  } else {
    buffer.reset(new uint8_t[size ? size : 1]);
    // Skipped for size 0, where `bytes` may be null: memcpy must not be given a null pointer even
    // for no bytes.
    if (size) std::memcpy(buffer.get(), bytes, size);
  }
  data_type = type;
  data_size = size;
  offset = 0;
  meta_data = meta;
  from = sender;
  vn_version = clipboardformats::kOurVersion;
  os = clipboardformats::kOurOs;
  sent = 0;
  chained = false;
  // Makes steps of an earlier chain recognizable: one posted with serial 4 no longer matches once
  // this content has raised it to 5.
  ++serial;
}

void ClipboardTransfer::Describe(Json::Value& into) const {
  into["data_type"] = data_type;
  into["data_size"] = static_cast<Json::UInt64>(data_size);
  into["meta_data"] = meta_data;
  into["from"] = from;
  into["os"] = os;
  into["vn_version"] = vn_version;
}

// Empties the transfer when the clipboard is disabled or the call ends. `serial` isn't put back to
// 0, so numbers already given to earlier transfers aren't handed out again.
void ClipboardManager::CancelTransfer(bool canceled) {
  transfer_.buffer.reset();
  transfer_.data_type.clear();
  transfer_.meta_data = Json::Value();
  transfer_.data_size = 0;
  transfer_.offset = 0;
  transfer_.from.clear();
  transfer_.os.clear();
  transfer_.vn_version.clear();
  transfer_.locked = false;
  transfer_.canceled = canceled;
}
