// A received file's name comes from the peer: whatever its bytes, the name kept must be one
// component of at most 255 UTF-8 bytes, without separators, control characters or "..", and
// frames must split only after the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "gui/chat/file-transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype cut = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1);
  const QString name = QString::fromUtf8(bytes.mid(1, cut));
  const QString extension = QString::fromUtf8(bytes.mid(1 + cut));
  QString stem;
  QString suffix;
  file_transfer::SafeReceivedName(name, extension, &stem, &suffix);
  for (int n : {0, 1, 9999}) {
    const QString kept = file_transfer::NumberedName(stem, suffix, n);
    if (kept.isEmpty() || kept.toUtf8().size() > file_transfer::kMaxNameBytes) std::abort();
    if (kept.contains(QLatin1Char('/')) || kept.contains(QLatin1Char('\\'))) std::abort();
    if (kept == QLatin1String(".") || kept == QLatin1String("..")) std::abort();
    for (QChar c : kept) {
      if (c.unicode() < 0x20 || c.unicode() == 0x7f) std::abort();
    }
  }
  QByteArray key;
  QByteArray block;
  const uint32_t key_size = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]);
  if (file_transfer::SplitFrame(bytes, key_size, &key, &block)) {
    if (key.size() != key_size || block.isEmpty() || key + block != bytes) std::abort();
  }
  return 0;
}
