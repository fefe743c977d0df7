// Captions and AI cards come from velnor-core and from participants' apps: whatever a message
// holds, the captions manager and the card keeper read it or refuse it without fault, and never
// keep more lines or cards than they show.
//
// Input: messages (JSON) cut at each NUL byte, each handed to both, as the core link does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>

#include "common/foundation/pipe-frame.h"
#include "gui/captions/ai-card-manager.h"
#include "gui/captions/captions-manager.h"
#include "fuzz-support.h"
#include "offscreen-application.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  fuzz::StartOffscreenApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* piece = data; piece < end;) {
    const void* nul = std::memchr(piece, 0, static_cast<std::size_t>(end - piece));
    const std::uint8_t* stop = nul ? static_cast<const std::uint8_t*>(nul) : end;
    Json::Value message;
    if (ParseJsonBody(piece, static_cast<std::size_t>(stop - piece), &message)) {
      CaptionsManager::Instance()->InMessage(message, nullptr);
      AiCardManager::Instance()->HandleMessage(message, [](const Json::Value&) {}, nullptr);
      if (AiCardManager::Instance()->OpenCardCount() > AiCardManager::kMaxCards) std::abort();
    }
    piece = stop + 1;
  }
  QCoreApplication::processEvents();
  return 0;
}
