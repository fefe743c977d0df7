// An avatar reply's body comes from the avatar service, or from whatever answers in its place:
// whatever it holds, the check gives a verdict without fault, decodes only a JPEG or PNG within
// the limits, and never yields a picture beyond them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QImage>

#include "gui/toolkit/avatar-reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QImage image;
  const AvatarReplyVerdict verdict = DecodeAvatarReply(body, &image);
  if ((verdict == AvatarReplyVerdict::kImage) == image.isNull()) std::abort();
  if (verdict == AvatarReplyVerdict::kImage) {
    if (image.width() < 1 || image.height() < 1 || image.width() > kAvatarReplyMaxSide ||
        image.height() > kAvatarReplyMaxSide || body.size() > kAvatarReplyMaxBytes) {
      std::abort();
    }
    if (!body.startsWith("\xFF\xD8\xFF") && !body.startsWith("\x89PNG\r\n\x1A\n")) std::abort();
  }
  if (AvatarReplyVerdictText(verdict) == nullptr) std::abort();
  return 0;
}
