// The session chat's files move on the peer's commands: an offered file, the start of a
// download, a request for a block of an upload, a file's state, and the binary frames of
// blocks. Whatever they hold and in whatever order, the viewer's chat reads each or refuses it
// without fault.
//
// Input: pieces cut at each NUL byte; a piece's first byte picks the command, the rest is its
// JSON ('f' a "chat_file" message, 'd' a download's start, 'g' a block request, 's' a file's
// state) or, for 'b', a binary frame.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QCoreApplication>

#include "common/foundation/pipe-frame.h"
#include "gui/chat/file-transfer.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "fuzz-support.h"
#include "offscreen-application.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  fuzz::StartOffscreenApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NCChatPanelWidget chat;
  Json::Value peer(Json::objectValue);
  peer["username"] = "Ann";
  peer["session_token"] = "tok-1";
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* piece = data; piece < end;) {
    const void* nul = std::memchr(piece, 0, static_cast<std::size_t>(end - piece));
    const std::uint8_t* stop = nul ? static_cast<const std::uint8_t*>(nul) : end;
    if (stop > piece) {
      const std::uint8_t* body = piece + 1;
      const std::size_t length = static_cast<std::size_t>(stop - body);
      Json::Value message;
      const bool json = ParseJsonBody(body, length, &message);
      switch (piece[0]) {
        case 'f':
          if (json) chat.AddFileMessage(peer, message);
          break;
        case 'd':
          if (json) chat.InFileDownloadBegin(message);
          break;
        case 'g':
          if (json) chat.InGetFileBlock(message);
          break;
        case 's':
          if (json) chat.InSendFileMessage(message);
          break;
        case 'b':
          chat.InBinaryMessage(QByteArray(reinterpret_cast<const char*>(body),
                                          static_cast<qsizetype>(length)));
          break;
        default:
          break;
      }
      if (json) file_transfer::FileRecord::FromJson(message).ToJson();
    }
    piece = stop + 1;
  }
  QCoreApplication::processEvents();
  return 0;
}
