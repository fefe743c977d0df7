// Remote cursors, spotlights and drawings over the shown screens; the local pointer's tracking.

#include <cmath>
#include <optional>

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include "common/foundation/images/cursor-images.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/session/session-command.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/cursor-overlay.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-windows.h"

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
  if (!colour.isValid() && grey_when_invalid) colour = Qt::gray;
  return colour;
}

bool UsablePoint(const Json::Value& entry) {
  return entry.isObject() && entry["x"].isNumeric() && entry["y"].isNumeric();
}

const Json::Value& ArrayOf(const Json::Value& msg, const char* key) {
  static const Json::Value kEmpty(Json::arrayValue);
  if (!msg.isObject()) return kEmpty;
  const Json::Value& value = msg[key];
  return value.isArray() ? value : kEmpty;
}

}  // namespace

void ClientApplication::ApplyCursors(const Json::Value& msg) {
  const std::string token = Text(msg, "session_token");
  if (token.empty()) return;
  for (const Json::Value& shape : ArrayOf(msg, "shapes")) cursorShapes_.Resolve(token, shape);

  const std::string you = Text(msg, "you");
  std::vector<RemoteCursor> cursors;
  for (const Json::Value& entry : ArrayOf(msg, "cursors")) {
    if (!UsablePoint(entry)) continue;
    const std::string entryToken = Text(entry, "token");
    if (!you.empty() && entryToken == you) continue;
    RemoteCursor cursor;
    cursor.token = QString::fromStdString(entryToken);
    cursor.x = entry["x"].asDouble();
    cursor.y = entry["y"].asDouble();
    cursor.name = QString::fromStdString(Text(entry, "name"));
    cursor.color = ColourOf(entry, true);
    cursor.active = Flag(entry, "active", true);
    cursor.tool = QString::fromStdString(Text(entry, "tool"));
    if (entry.isMember("shape")) {
      Json::Value request(Json::objectValue);
      request["id"] = entry["shape"];
      request["scale"] = entry["scale"];
      const Json::Value resolved = cursorShapes_.Resolve(token, request);
      QImage image;
      QPointF hotspot;
      if (!resolved.isNull() && CursorImages::CursorImageFromJson(resolved, image, hotspot)) {
        cursor.image = image;
        cursor.hotspot = hotspot;
      }
    }
    cursors.push_back(cursor);
  }

  std::vector<RemoteSpotlight> spotlights;
  for (const Json::Value& entry : ArrayOf(msg, "spotlights")) {
    if (!UsablePoint(entry)) continue;
    const int btn = entry["btn"].isInt() ? entry["btn"].asInt() : 1;
    spotlights.push_back({entry["x"].asDouble(), entry["y"].asDouble(), btn == 3});
  }

  std::vector<DrawingPoint> drawing;
  for (const Json::Value& entry : ArrayOf(msg, "drawing")) {
    if (!entry.isObject()) continue;
    const QString entryToken = QString::fromStdString(Text(entry, "token"));
    const QString op = QString::fromStdString(Text(entry, "op"));
    const QColor colour = ColourOf(entry, false);
    const Json::Value& points = entry["points"];
    if (!points.isArray()) {
      drawing.push_back({entryToken, op, 0, 0, 0, colour});
      continue;
    }
    const Json::Value& widths = ArrayOf(entry, "widths");
    const Json::ArrayIndex n = points.size();
    for (Json::ArrayIndex i = 0; n >= 2 && i + 1 < n; i += 2) {
      if (!points[i].isNumeric() || !points[i + 1].isNumeric()) continue;
      // A width is read only where its index exists.
      const Json::ArrayIndex w = i / 2;
      const double width = w < widths.size() && widths[w].isNumeric() ? widths[w].asDouble() / 10
                                                                      : 0;
      drawing.push_back({entryToken, op, points[i].asDouble() / 10000,
                         points[i + 1].asDouble() / 10000, width, colour});
    }
  }

  const bool fades = Flag(msg, "drawing_fades", true);
  const Json::Value& namesValue = msg["names"];
  const QString names = namesValue.isString() ? QString::fromStdString(namesValue.asString())
                                              : QStringLiteral("display_cursors");
  const double remoteWidth = CursorImages::WidthFromJson(msg);
  const QString shareId = QString::fromStdString(Text(msg, "share_id"));
  const QString qtoken = QString::fromStdString(token);
  QString key;
  if (!shareId.isEmpty()) {
    key = screenWindows_->FindShareKey(qtoken, shareId);
    if (key.isEmpty()) return;
  } else if (token == "0") {
    if (!view_) return;
    view_->SetCursors(cursors, names, remoteWidth);
    view_->SetSpotlights(spotlights);
    view_->SetDrawing(drawing, fades);
    return;
  } else {
    key = qtoken;
  }
  screenWindows_->SetCursors(key, cursors, names, remoteWidth);
  screenWindows_->SetSpotlights(key, spotlights);
  screenWindows_->SetDrawing(key, drawing, fades);
}

void ClientApplication::ApplyCursorShape(const Json::Value& msg) {
  const std::string token = Text(msg, "session_token");
  const QString tool = QString::fromStdString(Text(msg, "tool"));
  std::optional<PointerLook> look;
  if (tool.isEmpty()) {
    const Json::Value resolved = msg.isObject() ? cursorShapes_.Resolve(token, msg) : Json::Value();
    if (resolved.isNull() && msg.isObject() && msg.isMember("id")) {
      VLOG(kLogWarning) << "ClientApplication: cursor shape " << WriteCompactJson(msg["id"])
                        << " of " << token << " was never received";
    }
    PointerLook picture;
    if (!resolved.isNull() &&
        CursorImages::CursorImageFromJson(resolved, picture.picture, picture.hotspot)) {
      picture.width = CursorImages::WidthFromJson(msg);
      look = picture;
    }
  } else if (!CursorImages::DrawToolIconPath(tool).isEmpty()) {
    PointerLook drawTool;
    drawTool.tool = tool;
    drawTool.color = ColourOf(msg, true);
    drawTool.width = CursorImages::WidthFromJson(msg);
    look = drawTool;
  }
  if (token == "0" && view_) view_->SetCursorShape(look ? &*look : nullptr);
  if (!token.empty()) screenWindows_->SetCursorShape(QString::fromStdString(token), look);
}

void ClientApplication::SetSteeredRemotely(bool steered) {
  if (steered == steeredRemotely_) return;
  VLOG(kLogInfo) << "ClientApplication: steered remotely " << (steered ? 1 : 0);
  steeredRemotely_ = steered;
  // The main view forwards nothing either while someone else steers this desktop.
  if (view_) view_->SetSteeredRemotely(steered);
  screenWindows_->SetSteeredRemotely(steered);
}

void ClientApplication::SendCursorShape(const QString& session_token, const Json::Value& shape) {
  encoder_->SendCursorShape(session_token.toStdString(), shape);
}

void ClientApplication::BroadcastCursors(const Json::Value& cursors) {
  encoder_->BroadcastCursors(cursors);
}

bool ClientApplication::UnderPointer() const {
  return pointerWindow_ && pointerWindow_->isVisible();
}

void ClientApplication::LocalPointerMoved(QPointF position) {
  pointerPosition_ = position;
  if (UnderPointer()) {
    if (pointerTimer_ && !pointerTimer_->isActive()) pointerTimer_->start();
  } else {
    SetPointerWindow(nullptr);
  }
}

bool ClientApplication::PointerCheckPendingForTesting() const {
  return pointerTimer_ && pointerTimer_->isActive();
}

void ClientApplication::CheckPointer() {
  if (windowEventClock_.isValid() && windowEventClock_.elapsed() < 100) {
    if (UnderPointer() && pointerTimer_) pointerTimer_->start();
    return;
  }
  const QPointF d = pointerPosition_ - positionAtWindowEvent_;
  if (std::hypot(d.x(), d.y()) >= 20) SetPointerWindow(nullptr);
}

void ClientApplication::SetPointerWindow(QWindow* window) {
  pointerWindow_ = window;
  const bool over = UnderPointer();
  if (over == pointerOver_) return;
  pointerOver_ = over;
  VLOG(kLogVerbose) << "ClientApplication: pointer " << (over ? "over" : "away from")
                    << " a screen we show";
  emit OutPointerOverScreensChangedSignal();
}

bool ClientApplication::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Enter || type == QEvent::Leave || type == QEvent::MouseMove) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window && (window == windowHandle() ||
                   (screenWindows_ && screenWindows_->OwnsWindowHandle(window)))) {
      if (type == QEvent::Leave) {
        if (window == pointerWindow_) SetPointerWindow(nullptr);
      } else {
        windowEventClock_.restart();
        positionAtWindowEvent_ = pointerPosition_;
        SetPointerWindow(window);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
