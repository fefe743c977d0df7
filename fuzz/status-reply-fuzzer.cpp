// A status reply comes from the server, or from whatever answers in its place: whatever its
// body, the reader gives an outcome without fault, and a reply it accepts is internally sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "gui/account/status-reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const StatusReplyReading reading = ReadStatusReplyBody(body);
  if (reading.outcome == StatusReplyReading::Outcome::kOk) {
    // Account creation is only ever offered beside the local sign-in.
    if (reading.reply.accountCreation && !reading.reply.localEnabled) std::abort();
  }
  if (reading.outcome == StatusReplyReading::Outcome::kOutdated &&
      reading.protocol >= kOldestServerProtocol) {
    std::abort();
  }
  return 0;
}
