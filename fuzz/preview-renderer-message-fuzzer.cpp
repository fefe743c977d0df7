// The preview renderer pipe's messages come from any local peer: whatever JSON a body holds, it
// is understood or refused without fault, and an accepted camera id is a plain 32-bit decimal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/foundation/pipe-frame.h"
#include "gui/app/preview-renderer-message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value message;
  if (!ParseJsonBody(data, size, &message)) return 0;
  const PreviewRendererMessage read = ReadPreviewRendererMessage(message);
  if (read.kind != PreviewRendererMessage::Kind::kRegister) return 0;
  const std::string& id = read.id;
  if (id.empty() || id.size() > 10 || (id.size() > 1 && id[0] == '0')) std::abort();
  for (char digit : id) {
    if (digit < '0' || digit > '9') std::abort();
  }
  if (std::stoull(id) > 4294967295ull) std::abort();
  return 0;
}
