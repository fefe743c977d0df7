#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QObject>

#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/shared-memory.h"

class PresenceState;

// One transfer: as host the last content handed to the core, as viewer the transfer with the
// host.
struct ClipboardTransfer {
  std::string data_type;
  Json::Value meta_data;
  uint64_t data_size = 0;
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t offset = 0;
  bool locked = false;
  std::string from;
  bool canceled = false;
  std::string os;
  std::string vn_version;
  // Sending to a peer: each byte leaves once (those before `sent` have), one self-paced chain
  // per transfer, and `serial` tells a chain's steps from those of an earlier transfer.
  uint64_t sent = 0;
  bool chained = false;
  uint64_t serial = 0;

  // Starts sending our own content, from "host" or "native_client": `owned` when given (it
  // holds `bytes`), else a copy of `bytes`.
  void BeginOwn(const char* sender, const std::string& type, const Json::Value& meta,
                uint64_t size, const uint8_t* bytes, std::unique_ptr<uint8_t[]> owned = nullptr);
  // What the receiving side is told: type, size, meta data, sender, system and version.
  void Describe(Json::Value& into) const;
};

// Keeps the clipboard of whoever holds the input: as host through the core's clipboard pipes
// and the segment "velnor_cb_sm", as viewer with the host over the data channel. Lives on the
// GUI thread; the system clipboard is touched there only.
class ClipboardManager : public QObject, public IPCServer {
  Q_OBJECT

 public:
  explicit ClipboardManager(QObject* parent = nullptr);
  ~ClipboardManager() override;

  // Not owned; read on the main thread for the in-call state and the participants count.
  void SetPresence(const PresenceState* presence) { presence_ = presence; }

  bool Init();
  void Release();
  bool IsInitialized() const { return initialized_; }

  // The input pipe server's thread (or the GUI thread for the local user's "0").
  void SetMasterSessionToken(std::string token);
  void SendClipboard(const std::string& data_type, const Json::Value& meta_data, uint64_t size,
                     const uint8_t* bytes);
  // Writes exactly the content's `size` bytes at its argument.
  using ContentWriter = std::function<void(uint8_t*)>;
  // The same with the bytes written by `write` where they go: as host straight into the
  // segment before the send, the transfer's own copy after it.
  void SendClipboard(const std::string& data_type, const Json::Value& meta_data, uint64_t size,
                     const ContentWriter& write);

  void InMessage(const Json::Value& message);
  void InBinaryMessage(const QByteArray& frame);
  static void ShowMaximumSizeMessage();

  bool HandleConnectionMessage(PipeHandle client) override;

  const std::string& TransferKey() const { return transfer_key_; }

  virtual void StopMonitoring() = 0;
  virtual void StartMonitoring() = 0;
  virtual void ReadClipboardChange() = 0;
  virtual bool SetClipboardData(const Json::Value& description, const uint8_t* bytes) = 0;
  virtual void ClearClipboard() = 0;
  virtual void SaveLocalClipboard() = 0;
  virtual void RestoreLocalClipboard() = 0;

 signals:
  void CancelHostToNativeClientSignal(const Json::Value& jmsg, Json::Value* jmsg_res);
  void UpdateClipboardSignal(const Json::Value& jmsg, Json::Value* jmsg_res);
  void EndCancelHostToNativeClientSignal(const Json::Value& jmsg, Json::Value* jmsg_res);
  void OutMessageSignal(const Json::Value& data);
  void OutMessageBinarySignal(const QByteArray& data);

 public slots:
  void ClipboardEnabled(const bool& enabled);
  void InCallStatusChanged(const Json::Value& in_call_state);
  void UsersListCountChanged();
  void CancelHostToNativeClient(const Json::Value& jmsg, Json::Value* jmsg_res);
  void UpdateClipboard(const Json::Value& jmsg, Json::Value* jmsg_res);
  void EndCancelHostToNativeClient(const Json::Value& jmsg, Json::Value* jmsg_res);

 protected:
  // What a switch of owner leaves for the system clipboard.
  struct SwitchOutcome {
    enum Kind { kNothing, kWrite, kClear, kRestore } kind = kNothing;
    Json::Value description;
    QByteArray bytes;
  };

  // Runs `operation` on the GUI thread: at once there, otherwise posted and waited for.
  void RunOnGuiThread(const std::function<void()>& operation);
  void SetClipboardChanged(bool changed);
  bool ClipboardChangedFlag();
  std::string MasterSessionToken();

  std::atomic<bool> enabled_{false};
  std::atomic<bool> in_call_{false};
  std::atomic<int32_t> users_list_count_{0};
  std::string master_session_token_;
  std::string previous_session_token_;
  bool clipboard_changed_ = false;
  std::string transfer_key_;
  // Read and written through its guarded copies only: the core may cut it short.
  SharedMemory shared_memory_;
  ClipboardTransfer transfer_;
  std::mutex mutex_;
  bool initialized_ = false;

 private:
  SwitchOutcome SwitchClipboardOwner();
  void ApplySwitch(const SwitchOutcome& outcome);
  void SendClipboard(const std::string& data_type, const Json::Value& meta_data, uint64_t size,
                     const uint8_t* bytes, std::unique_ptr<uint8_t[]> owned,
                     const ContentWriter* write = nullptr);
  void SendLocalClipboard(const std::string& data_type, const Json::Value& meta_data, uint64_t size,
                          const uint8_t* bytes, std::unique_ptr<uint8_t[]> owned,
                          const ContentWriter* write);
  void CancelTransfer(bool canceled);
  std::string InCallState() const;

  // The viewer's side of the peer protocol.
  void StartSendingToHost(const std::string& data_type, const Json::Value& meta_data,
                          uint64_t size, const uint8_t* bytes, std::unique_ptr<uint8_t[]> owned);
  void StartReceiving(const Json::Value& data);
  void SendRequestedChunk(const Json::Value& data);
  bool ReadyToSend() const;
  void SendChunk(uint64_t offset, uint64_t chunk, const std::string& version);
  void ContinueChain(uint64_t serial, uint64_t offset, uint64_t chunk, const std::string& version);
  void EndTransferToHost();
  void CancelReceiveFromHost();
  void RestartSendingToHost();
  Json::Value ViewerInit() const;
  void SendPeer(const Json::Value& data);

  const PresenceState* presence_ = nullptr;
};
