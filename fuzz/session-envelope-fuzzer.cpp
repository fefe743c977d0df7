// Session commands and events arrive as JSON from velnor-core: whatever the text, dispatch
// either calls one operation with well-formed arguments or refuses, without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>

#include "common/session/session-command.h"
#include "common/session/session-event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  Json::Value message;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  try {
    if (!reader->parse(begin, begin + size, &message, &errors)) return 0;
  } catch (...) {
    return 0;  // nesting beyond the reader's limit
  }

  // A delivered command re-encodes into an envelope that dispatches again.
  int written = 0;
  Json::Value again;
  SessionCommandEncoder encoder([&](const Json::Value& envelope) {
    ++written;
    again = envelope;
  });
  if (DispatchSessionCommand(message, &encoder)) {
    if (written != 1) std::abort();
    SessionCommandEncoder check(nullptr);
    if (!DispatchSessionCommand(again, &check)) std::abort();
  } else if (written != 0) {
    std::abort();
  }

  int events = 0;
  SessionEventEncoder eventEncoder([&](const Json::Value&) { ++events; });
  if (DispatchSessionEvent(message, &eventEncoder) != (events == 1)) std::abort();
  return 0;
}
