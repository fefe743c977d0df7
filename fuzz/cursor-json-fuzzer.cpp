// Cursor pictures arrive from peers as JSON with a Base64 PNG: any input must be refused or
// yield a picture within the limits, never a fault or a large allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>
#include <QByteArray>

#include "common/foundation/images/cursor-images.h"

namespace {

void Check(const Json::Value& value) {
  QImage picture;
  QPointF hotspot;
  if (!CursorImages::CursorImageFromJson(value, picture, hotspot)) {
    if (!picture.isNull()) std::abort();
    return;
  }
  if (picture.width() > CursorImages::kMaximumCursorPictureSide ||
      picture.height() > CursorImages::kMaximumCursorPictureSide) {
    std::abort();
  }
  const QSizeF shown = picture.deviceIndependentSize();
  if (hotspot.x() < 0 || hotspot.y() < 0 || hotspot.x() >= shown.width() ||
      hotspot.y() >= shown.height()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  const std::size_t length = size - 1;
  if (data[0] & 1) {
    // The rest is the PNG itself, with a hotspot and scale taken from the first byte.
    Json::Value value(Json::objectValue);
    value["image"] = QByteArray(text, static_cast<qsizetype>(length)).toBase64().toStdString();
    value["hotspot_x"] = static_cast<int>(data[0]) - 128;
    value["hotspot_y"] = static_cast<int>(data[0]) * 3;
    value["scale"] = data[0] / 16.0;
    Check(value);
  } else {
    // The rest is the JSON text as a peer sends it.
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    bool parsed = false;
    try {
      parsed = reader->parse(text, text + length, &value, &errors);
    } catch (const Json::Exception&) {
      return 0;  // too deep: the pipe reader refuses such text before it gets here
    }
    if (parsed) Check(value);
  }
  return 0;
}
