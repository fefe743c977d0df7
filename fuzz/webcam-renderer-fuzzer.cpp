// The session hub's camera renderer pipe takes registrations, unregistrations and voice scores
// from any local peer, and each camera's frame pipe answers with the core's frame replies.
// Whatever they hold, each is read or refused without fault.
//
// Input: renderer messages cut at each NUL byte, the last piece being the frame reply's body,
// served on the frame pipe of camera "1".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/foundation/pipe-names.h"
#include "gui/session/video-conferencing-renderer.h"
#include "gui/session/webcam-frame-source.h"
#include "fuzz-support.h"
#include "offscreen-application.h"
#include "reply-server.h"

namespace {
fuzz::ReplyServer* g_core = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateFolder();
  fuzz::StartOffscreenApplication();
  g_core = new fuzz::ReplyServer(std::string(kWebcamPipePrefix) + "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<const std::uint8_t*, std::size_t>> pieces;
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* piece = data;;) {
    const void* nul = std::memchr(piece, 0, static_cast<std::size_t>(end - piece));
    const std::uint8_t* stop = nul ? static_cast<const std::uint8_t*>(nul) : end;
    pieces.emplace_back(piece, static_cast<std::size_t>(stop - piece));
    if (!nul) break;
    piece = stop + 1;
  }
  const auto reply = pieces.back();
  pieces.pop_back();
  g_core->SetReply(reply.first, reply.second);
  {
    VideoConferencingRenderer renderer(false);
    for (const auto& [body, length] : pieces) {
      fuzz::FeedFrame(body, length,
                      [&](int client) { return renderer.HandleConnectionMessage(client); });
    }
    renderer.SlotIds();
    renderer.HiddenIds();
  }
  WebcamFrameSource camera("1", "Ann", "tok-1", false);
  camera.RequestFrame();
  return 0;
}
