// The viewer's side of the clipboard exchange with the host over the data channel.
#include <cstring>
#include <new>

#include <QTimer>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "gui/clipboard/clipboard-formats.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/toolkit/notification-manager.h"

namespace {

// Serves both ways: the piece this side asks of the host, and the smallest piece it agrees to send
// when the host asks.
constexpr uint64_t kChunkSize = 4096;
// Length of the key in front of the bytes of each binary frame. Incoming frames are cut at this
// point, so a frame of 4170 bytes carries 4096 of content.
constexpr int kKeyLength = 74;

// The version travels in each request because it changes how the answer comes: a request that
// names one is answered by a chain of frames, one without it by a single frame, as
// SendRequestedChunk does for the host.
Json::Value RequestData(uint64_t offset) {
  Json::Value request(Json::objectValue);
  request["type"] = "request_data";
  request["offset"] = static_cast<Json::UInt64>(offset);
  request["chunk_size"] = static_cast<Json::UInt64>(kChunkSize);
  request["vn_version"] = clipboardformats::kOurVersion;
  return request;
}

Json::Value Kind(const char* kind) {
  Json::Value data(Json::objectValue);
  data["type"] = kind;
  return data;
}

}  // namespace

void ClipboardManager::SendPeer(const Json::Value& data) {
  Json::Value message(Json::objectValue);
  message["type"] = "clipboard";
  message["data"] = data;
  emit OutMessageSignal(message);
}

void ClipboardManager::ShowMaximumSizeMessage() {
  NotificationManager::Instance()->ShowMessage(tr("The maximum size of the clipboard is 10 MB"));
}

void ClipboardManager::InMessage(const Json::Value& message) {
  // Only enabled_ is tested here; the handlers that touch a transfer test in_call_ themselves,
  // since a message can still arrive when the call is over.
  if (!enabled_) return;
  JsonFields fields(message);
  const Json::Value& data = fields.Value("data", JsonPresence::kOptional);
  JsonFields dataFields(data);
  const std::string kind = dataFields.String("type", JsonPresence::kOptional);
  if (kind == "request_data") {
    SendRequestedChunk(data);
  } else if (kind == "end") {
    EndTransferToHost();
  } else if (kind == "init") {
    StartReceiving(data);
  } else if (kind == "end_cancel_native_client_to_host") {
    RestartSendingToHost();
  } else if (kind == "cancel_host_to_native_client") {
    CancelReceiveFromHost();
  } else if (kind == "clipboard_maximum_size") {
    ShowMaximumSizeMessage();
  } else {
    // Types that match none of the names above end here too, not only an empty one; the message is
    // dropped without an answer.
    VLOG(kLogError) << "ClipboardManager: in message from data channel with type is empty";
  }
}

Json::Value ClipboardManager::ViewerInit() const {
  Json::Value init = Kind("init");
  transfer_.Describe(init);
  return init;
}

// One transfer_ serves both directions, so a new copy can meet a transfer still under way. The
// copy is then stored but not announced: the host is told to cancel, and its
// "end_cancel_native_client_to_host" leads to RestartSendingToHost, which announces what transfer_
// holds by then.
void ClipboardManager::StartSendingToHost(const std::string& data_type,
                                          const Json::Value& meta_data, uint64_t size,
                                          const uint8_t* bytes,
                                          std::unique_ptr<uint8_t[]> owned) {
  if (!enabled_ || !in_call_) return;
  transfer_.BeginOwn("native_client", data_type, meta_data, size, bytes, std::move(owned));
  if (transfer_.locked) {
    VLOG(kLogInfo) << "ClipboardManager: native client to host, cancel transfert";
    // Until the host confirms, canceled makes ReadyToSend refuse its requests and InBinaryMessage
    // drop its frames, so bytes of the old transfer and the new one do not mix.
    transfer_.canceled = true;
    SendPeer(Kind("cancel_native_client_to_host"));
    return;
  }
  VLOG(kLogInfo) << "ClipboardManager: native client to host, initialization with type "
                 << data_type << " and size " << size << " bytes";
  transfer_.canceled = false;
  transfer_.locked = true;
  SendPeer(ViewerInit());
}

// Asked again for each link of a chain, not just for the first request: a timer that fires after
// the transfer was ended or canceled stops here.
bool ClipboardManager::ReadyToSend() const {
  if (!transfer_.locked) {
    VLOG(kLogError) << "ClipboardManager: request data is not locked";
    return false;
  }
  if (transfer_.canceled) {
    VLOG(kLogError) << "ClipboardManager: request data is cancel";
    return false;
  }
  return true;
}

void ClipboardManager::SendRequestedChunk(const Json::Value& data) {
  if (!enabled_ || !in_call_ || !ReadyToSend()) return;
  JsonFields fields(data);
  const uint64_t offset = fields.UInt64("offset", JsonPresence::kOptional);
  const uint64_t chunk = fields.UInt64("chunk_size", JsonPresence::kOptional);
  const std::string version = fields.String("vn_version", JsonPresence::kOptional);
  // One check after the three reads covers them all, before any of the host's numbers is used.
  if (!fields.Ok()) {
    VLOG(kLogError) << "ClipboardManager: request data refused: " << fields.Problem();
    return;
  }
  // Every chunk carries the key: small chunks would multiply what one copy sends.
  if (chunk < kChunkSize) {
    VLOG(kLogError) << "ClipboardManager: request data refused: chunk size under " << kChunkSize
                    << " bytes";
    return;
  }
  // Past this test offset is below data_size, which SendChunk relies on for its subtraction.
  if (offset >= transfer_.data_size || !transfer_.buffer) return;
  // A host repeating its requests must not have the copy sent again and again.
  if (!version.empty() && transfer_.chained) {
    VLOG(kLogError) << "ClipboardManager: request data refused: the transfer has its chain";
    return;
  }
  // sent only moves forward, so a request may continue at it or skip ahead but not go back. After
  // 4096 bytes an offset of 4096 passes and 0 is refused.
  if (offset < transfer_.sent) {
    VLOG(kLogError) << "ClipboardManager: request data refused: offset already sent";
    return;
  }
  // Set before the first frame goes out, so that a second request naming a version is refused from
  // here on while the timers carry the rest.
  if (!version.empty()) transfer_.chained = true;
  SendChunk(offset, chunk, version);
}

// Sends the key and one piece, then books the next piece if the request named a version. Needs
// offset below data_size and a buffer, which both callers check.
void ClipboardManager::SendChunk(uint64_t offset, uint64_t chunk, const std::string& version) {
  // Compared by subtraction because chunk is the host's number and offset + chunk could wrap. With
  // 10000 bytes, offset 8192 and chunk 4096, 1808 are left, so the last piece is 1808 bytes.
  const uint64_t length = chunk > transfer_.data_size - offset ? transfer_.data_size - offset
                                                               : chunk;
  if (version.empty()) {
    VLOG(kLogVerbose) << "ClipboardManager: native client to host, send binary data with offset "
                      << offset << " chunk size " << length << " and size "
                      << transfer_.data_size << " bytes";
  }
  QByteArray frame;
  frame.reserve(static_cast<qsizetype>(kKeyLength + length));
  frame.append(transfer_key_.data(), static_cast<qsizetype>(transfer_key_.size()));
  frame.append(reinterpret_cast<const char*>(transfer_.buffer.get() + offset),
               static_cast<qsizetype>(length));
  // Moved on before the signal: a slot connected directly runs inside the emit, and must already
  // find these bytes counted as sent.
  transfer_.sent = offset + length;
  const uint64_t serial = transfer_.serial;
  emit OutMessageBinarySignal(frame);
  if (version.empty()) return;
  const uint64_t next = offset + length;
  // Going back to the event loop between pieces lets a cancel, an end or a new copy be handled in
  // the middle of a chain. With this as the context, Qt drops the call if the manager is destroyed
  // first.
  QTimer::singleShot(1, this, [this, serial, next, chunk, version] {
    ContinueChain(serial, next, chunk, version);
  });
}

void ClipboardManager::ContinueChain(uint64_t serial, uint64_t offset, uint64_t chunk,
                                     const std::string& version) {
  if (!enabled_ || !in_call_ || !ReadyToSend()) return;
  // A copy made since started a transfer of its own: this chain was the earlier one's.
  if (serial != transfer_.serial) return;
  // The usual end of a chain: for 10000 bytes in pieces of 4096 the links start at 0, 4096 and
  // 8192, and the one at 10000 returns here.
  if (offset >= transfer_.data_size || offset < transfer_.sent || !transfer_.buffer) return;
  SendChunk(offset, chunk, version);
}

void ClipboardManager::EndTransferToHost() {
  if (!enabled_ || !in_call_) return;
  VLOG(kLogInfo) << "ClipboardManager: end transfert to host with type " << transfer_.data_type
                 << " and size " << transfer_.data_size << " bytes";
  CancelTransfer(false);
}

// The host has confirmed our cancel. The transfer is locked and announced afresh, and the host
// then asks for the data as after any init.
void ClipboardManager::RestartSendingToHost() {
  if (!enabled_ || !in_call_) return;
  VLOG(kLogInfo) << "ClipboardManager: native client to host, canceled transfer with type "
                 << transfer_.data_type << " size " << transfer_.data_size << " bytes from os "
                 << transfer_.os << " vn version " << transfer_.vn_version;
  transfer_.locked = true;
  transfer_.canceled = false;
  SendPeer(ViewerInit());
}

// The host's init only prepares the buffer and asks for offset 0; the content arrives through
// InBinaryMessage. While another transfer holds the lock, the init is dropped without an answer.
void ClipboardManager::StartReceiving(const Json::Value& data) {
  if (!enabled_ || !in_call_) return;
  if (transfer_.locked) {
    VLOG(kLogInfo) << "ClipboardManager: clipboard is locked";
    return;
  }
  JsonFields outer(data);
  // The description sits one level deeper than the type: the message's data holds "type" and a
  // second "data", and that one holds data_type, data_size and the rest.
  const Json::Value& description = outer.Value("data", JsonPresence::kOptional);
  JsonFields fields(description);
  const std::string type = fields.String("data_type", JsonPresence::kOptional);
  const uint64_t size = fields.UInt64("data_size", JsonPresence::kOptional);
  const Json::Value meta = fields.Value("meta_data", JsonPresence::kOptional);
  const std::string from = fields.String("from", JsonPresence::kOptional);
  const std::string os = fields.String("os", JsonPresence::kOptional);
  const std::string version = fields.String("vn_version", JsonPresence::kOptional);
  if (!fields.Ok()) {
    VLOG(kLogError) << "ClipboardManager: native client from host, initialization refused: "
                    << fields.Problem();
    return;
  }
  if (type.empty()) {
    VLOG(kLogError) << "ClipboardManager: native client from host, initialization error: data "
                       "type is empty";
  }
  if (size == 0) {
    VLOG(kLogError) << "ClipboardManager: native client from host, initialization error: size is "
                       "null";
  }
  // The size is the host's word, so it is bounded before anything is allocated from it.
  if (size > clipboardformats::kMaximumContentSize) {
    VLOG(kLogWarning) << "ClipboardManager: native client from host, size " << size
                      << " is greater then " << clipboardformats::kMaximumContentSize;
    ShowMaximumSizeMessage();
    return;
  }
  // The old content is freed before the new buffer is made, so the two are not held at the same
  // time.
  transfer_.buffer.reset();
  VLOG(kLogInfo) << "ClipboardManager: native client from host, initialization with type " << type
                 << " size " << size << " bytes from os " << os << " vn version " << version;
  transfer_.data_type = type;
  transfer_.data_size = size;
  transfer_.meta_data = meta;
  // A failed allocation leaves a null buffer instead of throwing; the first frame then takes the
  // overflow branch of InBinaryMessage, which cancels the transfer.
  transfer_.buffer.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  transfer_.offset = 0;
  transfer_.sent = 0;
  transfer_.chained = false;
  // A chain of our own may still have a timer pending when the host's transfer takes the lock. The
  // new serial makes ContinueChain drop it, or it would send the host its own content.
  ++transfer_.serial;
  transfer_.from = from;
  transfer_.os = os;
  transfer_.vn_version = version;
  transfer_.locked = true;
  transfer_.canceled = false;
  SendPeer(RequestData(0));
}

void ClipboardManager::InBinaryMessage(const QByteArray& frame) {
  if (!enabled_ || !in_call_) return;
  if (frame.size() <= kKeyLength) {
    VLOG(kLogError) << "ClipboardManager: native client from host, transfert process error: key "
                       "unknown";
    return;
  }
  // At least 1 after the test above, so each accepted frame moves the offset forward.
  const uint64_t length = static_cast<uint64_t>(frame.size() - kKeyLength);
  if (!transfer_.locked) {
    VLOG(kLogInfo) << "ClipboardManager: binary message not locked";
    return;
  }
  if (transfer_.canceled) {
    VLOG(kLogInfo) << "ClipboardManager: binary message is canceled";
    return;
  }
  // Frames carry no offset: they are laid one after another in the order they arrive, and this
  // test keeps the last one inside the buffer.
  if (!transfer_.buffer || transfer_.offset + length > transfer_.data_size) {
    VLOG(kLogError) << "ClipboardManager: native client from host, transfert process overflow "
                       "with offset "
                    << transfer_.offset << ", chunk " << length << " and size "
                    << transfer_.data_size;
    CancelTransfer(true);
    return;
  }
  std::memcpy(transfer_.buffer.get() + transfer_.offset, frame.constData() + kKeyLength, length);
  transfer_.offset += length;
  if (transfer_.offset < transfer_.data_size) {
    // Without a version the host waits to be asked for each piece. With one it goes on by itself,
    // and a request here would ask for bytes already on their way.
    if (transfer_.vn_version.empty()) {
      VLOG(kLogVerbose) << "ClipboardManager: native client from host, transfert process with "
                           "size "
                        << transfer_.data_size << "bytes , offset " << transfer_.offset
                        << ", chuk size " << kChunkSize << ", type " << transfer_.data_type
                        << " from os " << transfer_.os;
      SendPeer(RequestData(transfer_.offset));
    }
    return;
  }
  VLOG(kLogInfo) << "ClipboardManager: native client from host, end transfert with size "
                 << transfer_.data_size << " bytes, offset " << transfer_.offset << ", chuk size "
                 << kChunkSize << ", type " << transfer_.data_type << " from os " << transfer_.os;
  // Unlocked before "end" goes out, so that an init the host sends in reply is not turned away.
  transfer_.locked = false;
  SendPeer(Kind("end"));
  Json::Value description(Json::objectValue);
  description["data_type"] = transfer_.data_type;
  description["data_size"] = static_cast<Json::UInt64>(transfer_.data_size);
  description["meta_data"] = transfer_.meta_data;
  SetClipboardData(description, transfer_.buffer.get());
}

// Mirror of our own cancel: the transfer is dropped first and the confirmation sent after, so the
// host hears of it when this side is ready for a new init.
void ClipboardManager::CancelReceiveFromHost() {
  if (!enabled_ || !in_call_) return;
  VLOG(kLogInfo) << "ClipboardManager: native client from host, cancel transfer";
  CancelTransfer(true);
  SendPeer(Kind("end_cancel_host_to_native_client"));
}
