// Pictures of peers' applications and windows arrive as base64 PNG text: any input must be
// refused or give a picture of at most 256 x 256 pixels, never a fault or a large allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/viewer/peer-picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const QImage picture = DecodePeerImage(text);
  if (!picture.isNull() && (picture.width() > kMaximumPeerPictureSide ||
                            picture.height() > kMaximumPeerPictureSide)) {
    std::abort();
  }
  // The same bytes as raw PNG, base64-encoded, go through the header check.
  const QByteArray encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64();
  const QImage raw = DecodePeerImage(encoded.toStdString());
  if (!raw.isNull() && (raw.width() > kMaximumPeerPictureSide ||
                        raw.height() > kMaximumPeerPictureSide)) {
    std::abort();
  }
  return 0;
}
