// The session layer opens whatever the server's peer sends: sealed objects and signed answers
// of any shape are opened or refused, without fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/reader.h>

#include "common/session/bus-session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  std::string bytes;
  BusSession::DecodeStrictBase64(std::string(begin, size), &bytes);

  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  try {
    if (!reader->parse(begin, begin + size, &value, &errors)) return 0;
  } catch (...) {
    return 0;
  }
  // Never destroyed: Botan's secure memory pool goes away before static objects would.
  static BusSession* const session = new BusSession();
  Json::Value request;
  session->BuildRequest(&request);
  session->Accept(value);
  Json::Value inner;
  session->Open(value, &inner);
  return 0;
}
