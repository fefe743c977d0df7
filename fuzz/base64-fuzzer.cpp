// Base64 decoding takes text from peers (data-channel payloads, cookies): any input must decode
// without fault, and encoding must round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/foundation/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const StandardBase64Encoder encoder;
  const StandardBase64Decoder decoder;

  std::string decoded;
  decoder.Base64Decode(input, &decoded);
  if (decoded.size() > size * 3 / 4) std::abort();

  std::string encoded;
  std::string again;
  encoder.Base64Encode(decoded, &encoded);
  decoder.Base64Decode(encoded, &again);
  if (again != decoded) std::abort();

  encoder.Base64Encode(input, &encoded);
  decoder.Base64Decode(encoded, &again);
  if (again != input) std::abort();
  return 0;
}
