// Pipe frames come from any local peer: whatever bytes arrive, the reader hands out whole
// frames or fails, and a JSON body parses or is refused, without fault. The buffered reader of
// a connection hands out the same frames as the exact one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "common/foundation/json-read.h"
#include "common/foundation/pipe-frame.h"

namespace {

// A JSON server's limit: larger announcements are refused before any allocation.
constexpr int32_t kMaximum = 16 * 1024 * 1024;
// Stays below the socket buffer, so the bytes are written before the reader starts.
constexpr std::size_t kLargestInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestInput) return 0;
  int fds[2];
  int staged[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, staged) != 0) std::abort();
  for (int writer : {fds[0], staged[0]}) {
    if (size > 0 && send(writer, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
      std::abort();
    }
    close(writer);
  }
  PipeFrameReader reader;
  PipeReadBuffer kept;

  std::size_t consumed = 0;
  while (true) {
    uint8_t* body = nullptr;
    int32_t length = 0;
    const PipeReadResult result = ReadPipeFrame(fds[1], kMaximum, &body, &length);
    int32_t keptLength = 0;
    const PipeReadResult buffered = reader.ReadInto(staged[1], kMaximum, &kept, &keptLength);
    if (buffered != result || keptLength != length ||
        (length > 0 && std::memcmp(kept.Data(), body, static_cast<std::size_t>(length)) != 0)) {
      std::abort();
    }
    if (result != PipeReadResult::kOk) {
      if (body || length) std::abort();
      break;
    }
    consumed += 4 + static_cast<std::size_t>(length);
    if (length <= 0 || consumed > size) std::abort();

    Json::Value value;
    // The round trip holds for well-formed text; the writer escapes what is not UTF-8.
    const bool utf8 =
        IsValidUtf8(std::string_view(reinterpret_cast<const char*>(body), static_cast<std::size_t>(length)));
    if (utf8 && ParseJsonBody(body, static_cast<std::size_t>(length), &value)) {
      // What was read is written again, and the written text reads back to the same text.
      const std::string text = WriteCompactJson(value);
      Json::Value again;
      if (!ParseJsonBody(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &again)) {
        std::abort();
      }
      if (WriteCompactJson(again) != text) std::abort();
    }
    delete[] body;
  }
  close(fds[1]);
  close(staged[1]);
  return 0;
}
