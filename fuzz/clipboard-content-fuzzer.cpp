// Clipboard contents come from participants and peers: whatever description and bytes arrive,
// reading the bitmap object, the DIB rows, the raw Mac image rows and the texts either gives a
// content within the bytes or refuses it, without fault; another program's text in two pieces is
// built exactly as Qt reads the whole, or left to that reading. Input: JSON description, NUL,
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <QByteArray>
#include <QString>

#include "common/foundation/json-checked.h"
#include "gui/clipboard/clipboard-formats.h"

namespace cf = clipboardformats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const std::size_t head = nul ? static_cast<const std::uint8_t*>(nul) - data : size;
  const std::uint8_t* bytes = data + (nul ? head + 1 : size);
  const std::uint64_t count = nul ? size - head - 1 : 0;
  cf::StringFromText(bytes, count);
  cf::StringFromUnicodeText(bytes, count);
  cf::StringFromPasteboardString(bytes, count);
  {
    const auto* text = reinterpret_cast<const char*>(bytes);
    const std::size_t cut = count ? bytes[0] % (count + 1) : 0;
    cf::UnicodeTextBuilder builder(1 << 20);
    builder.Add(text, cut);
    builder.Add(text + cut, count - cut);
    if (const std::uint64_t built = builder.Finish()) {
      QByteArray out(static_cast<qsizetype>(built), '\0');
      builder.Write(reinterpret_cast<std::uint8_t*>(out.data()));
      const std::uint64_t whole = count && bytes[count - 1] == 0 ? count - 1 : count;
      if (out !=
          cf::UnicodeTextFromString(QString::fromUtf8(text, static_cast<qsizetype>(whole)))) {
        __builtin_trap();
      }
    }
  }
  Json::Value meta;
  if (!ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), head), &meta)) return 0;
  std::string problem;
  cf::BitmapHeader header;
  if (cf::ReadBitmapObject(meta, &header, &problem)) cf::ImageFromDib(header, bytes, count, &problem);
  cf::ImageFromPasteboardRows(meta, bytes, count, &problem);
  return 0;
}
