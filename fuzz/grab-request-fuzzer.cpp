// The grabber pipe's records: a request from velnor-core and the two replies the core reads.
// Whatever a body holds, each reader gives a record only for a body of its exact form, and the
// record encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gui/capture/grab-protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto code = DecodeGrabRequest(data, size)) {
    if (size < kGrabRequestBytes) std::abort();
    const auto body = EncodeGrabRequest(*code);
    if (std::memcmp(body.data(), data, kGrabRequestBytes) != 0) std::abort();
  }
  if (const auto frame = GrabFrameReply::Decode(data, size)) {
    const auto body = frame->Encode();
    if (size != body.size() || std::memcmp(body.data(), data, size) != 0) std::abort();
  }
  if (const auto sized = GrabSizeReply::Decode(data, size)) {
    const auto body = sized->Encode();
    if (size != body.size() || std::memcmp(body.data(), data, size) != 0) std::abort();
  }
  return 0;
}
