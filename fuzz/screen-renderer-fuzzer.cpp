// The viewer's screen renderer pipe takes registrations from any local peer, and each share's
// frame pipe answers with the core's frame replies. Whatever a registration or a reply holds,
// it is read or refused without fault, and a frame shown lies wholly inside its segment.
//
// Input: a registration (JSON), a NUL, then the frame reply's body. The reply is served on the
// frame pipe of share "1".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/foundation/pipe-names.h"
#include "gui/viewer/screen-share-renderer.h"
#include "fuzz-support.h"
#include "reply-server.h"

namespace {
fuzz::ReplyServer* g_core = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  g_core = new fuzz::ReplyServer(std::string(kScreenPipePrefix) + "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const std::size_t head = nul ? static_cast<const std::uint8_t*>(nul) - data : size;
  const std::uint8_t* reply = nul ? data + head + 1 : data + size;
  g_core->SetReply(reply, static_cast<std::size_t>(data + size - reply));
  ScreenShareRenderer renderer;
  fuzz::FeedFrame(data, head, [&](int client) { return renderer.HandleConnectionMessage(client); });
  renderer.ForEachReadySource([](ScreenShareSource& source) {
    const uint64_t bytes = uint64_t{source.Width()} * source.Height() * 4;
    volatile uint8_t sum = 0;
    for (uint64_t i = 0; i < bytes; i += 4096) sum = sum + source.Pixels()[i];
    if (bytes > 0) sum = sum + source.Pixels()[bytes - 1];
  });
  return 0;
}
