// The remote cursors, spotlights, drawings and pointer shapes of the session's messages.

#include "gui/viewer/remote-marks.h"

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "gui/app/cursor-shape-cache.h"

namespace {

std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

bool Flag(const Json::Value& object, const char* key, bool fallback) {
  return JsonMembers(object).Bool(key, fallback);
}

// A colour in any form QColor reads; grey when invalid, if asked.
QColor ColourOf(const Json::Value& object, bool grey_when_invalid) {
  QColor colour = QColor::fromString(QString::fromStdString(Text(object, "color")));
  // Cursors and drawing tools ask for the grey. Drawing entries do not, so an invalid colour stays
  // invalid in their points.
  if (!colour.isValid() && grey_when_invalid) colour = Qt::gray;
  return colour;
}

bool UsablePoint(const Json::Value& entry) {
  // The object test must come first, since the lookups need an object. A missing coordinate reads
  // as null, which is not numeric, so the entry is refused.
  return entry.isObject() && entry["x"].isNumeric() && entry["y"].isNumeric();
}

const Json::Value& ArrayOf(const Json::Value& msg, const char* key) {
  // Callers loop over a reference, so the empty array has to outlive the call.
  static const Json::Value kEmpty(Json::arrayValue);
  if (!msg.isObject()) return kEmpty;
  const Json::Value& value = msg[key];
  return value.isArray() ? value : kEmpty;
}

std::vector<RemoteCursor> ReadCursors(const Json::Value& msg, const std::string& token,
                                      CursorShapeCache& shapes) {
  const std::string you = Text(msg, "you");
  std::vector<RemoteCursor> cursors;
  for (const Json::Value& entry : ArrayOf(msg, "cursors")) {
    if (!UsablePoint(entry)) continue;
    const std::string entryToken = Text(entry, "token");
    // Leaves out the receiver's own cursor. When the message does not say who "you" is, no cursor
    // is dropped, not even one without a token.
    if (!you.empty() && entryToken == you) continue;
    RemoteCursor cursor;
    cursor.token = QString::fromStdString(entryToken);
    // Cursor positions are kept as sent, unlike drawing points, which are divided by 10000.
    cursor.x = entry["x"].asDouble();
    cursor.y = entry["y"].asDouble();
    cursor.name = QString::fromStdString(Text(entry, "name"));
    cursor.color = ColourOf(entry, true);
    cursor.active = Flag(entry, "active", true);
    cursor.tool = QString::fromStdString(Text(entry, "tool"));
    // A cursor names its shape by id and scale, and the cache turns that into a picture. If it
    // cannot, or the picture does not decode, the cursor is still kept, only without an image.
    if (entry.isMember("shape")) {
      Json::Value request(Json::objectValue);
      request["id"] = entry["shape"];
      request["scale"] = entry["scale"];
      const Json::Value resolved = shapes.Resolve(token, request);
      QImage image;
      QPointF hotspot;
      if (!resolved.isNull() && CursorImages::CursorImageFromJson(resolved, image, hotspot)) {
        cursor.image = image;
        cursor.hotspot = hotspot;
      }
    }
    cursors.push_back(cursor);
  }
  return cursors;
}

std::vector<DrawingPoint> ReadDrawing(const Json::Value& msg) {
  std::vector<DrawingPoint> drawing;
  for (const Json::Value& entry : ArrayOf(msg, "drawing")) {
    if (!entry.isObject()) continue;
    const QString entryToken = QString::fromStdString(Text(entry, "token"));
    const QString op = QString::fromStdString(Text(entry, "op"));
    const QColor colour = ColourOf(entry, false);
    const Json::Value& points = entry["points"];
    if (!points.isArray()) {
      // An entry without points still carries its operation, so it is recorded once with zero
      // coordinates and width.
      drawing.push_back({entryToken, op, 0, 0, 0, colour});
      continue;
    }
    const Json::Value& widths = ArrayOf(entry, "widths");
    const Json::ArrayIndex n = points.size();
    // Points come as a flat list of x, y pairs, and an odd number at the end is ignored. Example:
    // points 1000, 2000, 3000, 4000 with widths 25 give (0.1, 0.2) of width 2.5 and (0.3, 0.4) of
    // width 0.
    for (Json::ArrayIndex i = 0; n >= 2 && i + 1 < n; i += 2) {
      // A bad pair is skipped alone. The width index comes from i, so later points keep their own
      // widths.
      if (!points[i].isNumeric() || !points[i + 1].isNumeric()) continue;
      // A width is read only where its index exists.
      const Json::ArrayIndex w = i / 2;
      const double width =
          w < widths.size() && widths[w].isNumeric() ? widths[w].asDouble() / 10 : 0;
      drawing.push_back({entryToken, op, points[i].asDouble() / 10000,
                         points[i + 1].asDouble() / 10000, width, colour});
    }
  }
  return drawing;
}

}  // namespace

RemoteMarks ReadRemoteMarks(const Json::Value& msg, CursorShapeCache& shapes) {
  RemoteMarks marks;
  marks.token = Text(msg, "session_token");
  // Shapes are looked up by session token, so without one nothing else in the message is read and
  // the marks stay empty.
  if (marks.token.empty()) return marks;
  // Runs before ReadCursors because cursors of the same message refer to shapes by id through the
  // same cache.
  for (const Json::Value& shape : ArrayOf(msg, "shapes")) shapes.Resolve(marks.token, shape);
  marks.cursors = ReadCursors(msg, marks.token, shapes);
  for (const Json::Value& entry : ArrayOf(msg, "spotlights")) {
    if (!UsablePoint(entry)) continue;
    // A button that is missing or not an integer counts as 1; only 3 sets the spotlight's last
    // field.
    const int btn = entry["btn"].isInt() ? entry["btn"].asInt() : 1;
    marks.spotlights.push_back({entry["x"].asDouble(), entry["y"].asDouble(), btn == 3});
  }
  marks.drawing = ReadDrawing(msg);
  marks.drawingFades = Flag(msg, "drawing_fades", true);
  const Json::Value& names = msg["names"];
  // The default applies only when "names" is not a string; any string is passed on unchecked.
  marks.names = names.isString() ? QString::fromStdString(names.asString())
                                 : QStringLiteral("display_cursors");
  marks.remoteWidth = CursorImages::WidthFromJson(msg);
  marks.shareId = QString::fromStdString(Text(msg, "share_id"));
  return marks;
}

// Reads one of two kinds of pointer: without a tool, a picture from the shape cache; with a tool,
// its name and colour. The width is read the same way for both, and a pointer that cannot be shown
// gives no value.
std::optional<PointerLook> ReadPointerLook(const Json::Value& msg, CursorShapeCache& shapes) {
  const std::string token = Text(msg, "session_token");
  const QString tool = QString::fromStdString(Text(msg, "tool"));
  if (tool.isEmpty()) {
    const Json::Value resolved = msg.isObject() ? shapes.Resolve(token, msg) : Json::Value();
    // The warning is only for a message that names a shape the cache cannot resolve. One without
    // an id gives no value silently.
    if (resolved.isNull() && msg.isObject() && msg.isMember("id")) {
      VLOG(kLogWarning) << "ClientApplication: cursor shape " << WriteCompactJson(msg["id"])
                        << " of " << token << " was never received";
    }
    PointerLook picture;
    if (!resolved.isNull() &&
        CursorImages::CursorImageFromJson(resolved, picture.picture, picture.hotspot)) {
      picture.width = CursorImages::WidthFromJson(msg);
      return picture;
    }
    return std::nullopt;
  }
  // A tool that has no icon is treated as unknown and gives no value.
  if (CursorImages::DrawToolIconPath(tool).isEmpty()) return std::nullopt;
  PointerLook drawTool;
  drawTool.tool = tool;
  drawTool.color = ColourOf(msg, true);
  drawTool.width = CursorImages::WidthFromJson(msg);
  return drawTool;
}
