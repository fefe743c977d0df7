// The clipboard hears from velnor-core on the ClipboardGui pipe and, as viewer, from the host
// over the data channel: a content's description ("init"), its chunks (binary frames) and the
// other notices. Whatever arrives, in whatever order, each is read or refused without fault,
// and a content is handed to the system clipboard only whole: as many bytes as described.
//
// As host, a new holder of the input token has the core describe the content it keeps for
// that participant (the segment's description): that reply is read the same way.
//
// Input: pieces cut at each NUL byte; a piece's first byte says where the rest goes: 'p' the
// ClipboardGui pipe, 'j' the data channel's JSON, 'b' a binary frame (key, then bytes), 'c' the
// core's reply to the requests that follow, 't' the session token that now holds the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QByteArray>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/clipboard/clipboard-manager.h"
#include "fuzz-support.h"
#include "offscreen-application.h"
#include "reply-server.h"

namespace {

// The system clipboard's part: nothing is written to it here; a content handed over is checked.
class CheckedClipboard : public ClipboardManager {
 public:
  // Others are in the call, so a change of the token's holder switches the clipboard.
  CheckedClipboard() { users_list_count_ = 1; }
  void StopMonitoring() override {}
  void StartMonitoring() override {}
  void ReadClipboardChange() override {}
  bool SetClipboardData(const Json::Value& description, const uint8_t* bytes) override {
    if (!description.isObject() || !description["data_size"].isUInt64()) std::abort();
    const uint64_t size = description["data_size"].asUInt64();
    // The whole content is readable.
    volatile uint8_t sum = 0;
    for (uint64_t i = 0; i < size; ++i) sum = sum + bytes[i];
    return true;
  }
  void ClearClipboard() override {}
  void SaveLocalClipboard() override {}
  void RestoreLocalClipboard() override {}
};

fuzz::ReplyServer* g_core = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  fuzz::StartOffscreenApplication();
  // The core's clipboard pipe: without it every request would wait for the core to appear.
  g_core = new fuzz::ReplyServer(kClipboardCorePipe);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char kOk[] = "{\"status\":\"ok\"}";
  g_core->SetReply(reinterpret_cast<const std::uint8_t*>(kOk), sizeof kOk - 1);
  CheckedClipboard clipboard;
  clipboard.ClipboardEnabled(true);
  Json::Value state(Json::objectValue);
  state["in_call_state"] = "in_call_state_native_client";
  clipboard.InCallStatusChanged(state);
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* piece = data; piece < end;) {
    const void* nul = std::memchr(piece, 0, static_cast<std::size_t>(end - piece));
    const std::uint8_t* stop = nul ? static_cast<const std::uint8_t*>(nul) : end;
    if (stop > piece) {
      const std::uint8_t* body = piece + 1;
      const std::size_t length = static_cast<std::size_t>(stop - body);
      switch (piece[0]) {
        case 'p':
          fuzz::FeedFrame(body, length,
                          [&](int client) { return clipboard.HandleConnectionMessage(client); });
          break;
        case 'j': {
          Json::Value message;
          if (ParseJsonBody(body, length, &message)) clipboard.InMessage(message);
          break;
        }
        case 'b':
          clipboard.InBinaryMessage(QByteArray(reinterpret_cast<const char*>(body),
                                               static_cast<qsizetype>(length)));
          break;
        case 'c':
          g_core->SetReply(body, length);
          break;
        case 't':
          clipboard.SetMasterSessionToken(std::string(reinterpret_cast<const char*>(body), length));
          break;
        default:
          break;
      }
    }
    piece = stop + 1;
  }
  return 0;
}
