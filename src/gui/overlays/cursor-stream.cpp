/*
 * Gathers pointer positions, clicks and drawing operations and emits them in batches as JSON, for
 * viewers that draw the cursors themselves. Changes are stored and call Schedule; the single-shot
 * timer then runs Flush, which composes one message per share and leaves out those with nothing to
 * say. Beside this stream, CursorShapeSignal goes out at once to single tokens, carrying either a
 * tool's look or the local cursor's image for the peer that steers. Which images and tools were
 * already sent is recorded, so those records must be cleared whenever a receiver needs them again.
 */
#include "gui/overlays/cursor-stream.h"

#include <cmath>

#include "common/foundation/images/cursor-images.h"
#include "common/foundation/log-message.h"
#include "gui/overlays/mouse-widget-manager.h"

namespace {

// Rounded half away from zero.
int64_t Round(double value) {
  return static_cast<int64_t>(std::llround(value));
}

// The main share accepts every position, so its fractions can fall below 0 or above 1; an extra
// share takes only points inside its area.
bool Inside(const SharableResourceDescription& share, bool whole, double x, double y) {
  return whole || share.Contains(x, y);
}

}  // namespace

CursorStream::CursorStream(const CursorStreamSource* source, QObject* parent)
    : QObject(parent), source_(source) {
  timer_.setParent(this);
  timer_.setSingleShot(true);
  timer_.setInterval(kPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &CursorStream::Flush);
}

void CursorStream::RequestComposed(bool compose) {
  composedRequested_ = compose;
  // Cleared even when the mode stays the same, so each request makes the cursor image travel again
  // with the next message that needs it.
  shapesInStream_.clear();
  Apply();
}

void CursorStream::Apply() {
  if (composedRequested_ == composedApplied_) return;
  composedApplied_ = composedRequested_;
  const bool c = composedApplied_;
  VLOG(kLogInfo) << "UiInputController: our cursors are "
                 << (c ? "drawn by the viewers" : "kept in the shared screen");
  emit ComposedChangedSignal(c);
  // Needs composedApplied_ already changed: with composing off SendLooks treats each tool as
  // empty, which takes back the looks sent before.
  SendLooks();
  if (c) {
    Schedule();
    return;
  }
  // The viewers drop what they drew.
  if (!main_.operations.isArray()) main_.operations = Json::Value(Json::arrayValue);
  // Put into the queue directly, since DrawingOperated ignores operations once composing is off.
  // For the same reason Flush is called at once: Schedule would not start the timer.
  main_.operations.append(NewDrawingOperation(QStringLiteral("clear_all"), QString()));
  Flush();
}

void CursorStream::Schedule() {
  // A running timer is left alone. Restarting it on each change would let a steady stream of moves
  // postpone the flush without end.
  if (composedApplied_ && !timer_.isActive()) timer_.start(kPeriodMs);
}

void CursorStream::Flush() {
  for (const CursorShare& share : source_->ExtraCursorShares()) Compose(share, &extras_[share.id]);
  CursorShare main = source_->MainCursorShare();
  // An empty id marks the main share for Compose, which then omits share_id and does not filter by
  // area.
  main.id.clear();
  main.size = mainOverlaySize_;
  Compose(main, &main_);
  // Cleared only after every share was composed, as each picks its own clicks from the same list.
  pendingSpotlights_.clear();
}

void CursorStream::Compose(const CursorShare& share, Pending* pending) {
  Json::Value message(Json::objectValue);
  if (!share.id.empty()) message["share_id"] = share.id;
  message["cursors"] = Json::Value(Json::arrayValue);
  message["names"] = source_->ShowNamesCursors().toStdString();
  if (!share.size.isEmpty()) {
    message["width"] = share.size.width();
    message["height"] = share.size.height();
  }
  const bool whole = share.id.empty();
  const SharableResourceDescription& area = share.resource;
  // A share smaller than one unit gets no cursors or clicks, which also keeps the divisions below
  // from dividing by zero. Its drawing operations still go out.
  if (composedApplied_ && area.width >= 1 && area.height >= 1) {
    for (const auto& [token, position] : pointerPositions_) {
      if (!Inside(area, whole, position.x(), position.y())) continue;
      Json::Value entry = source_->DescribeCursor(token);
      if (entry.isNull()) continue;
      entry["token"] = token.toStdString();
      // Positions are fractions of the area: with left 100 and width 800, x = 300 becomes 0.25.
      entry["x"] = (position.x() - area.left) / area.width;
      entry["y"] = (position.y() - area.top) / area.height;
      if (entry["system"].asBool() && localCursorId_ >= 0) {
        // The image travels once per id, and later entries only name the id. The record is common
        // to all shares, so one share's message may refer to an image carried by another's. If the
        // conversion fails the id stays unrecorded, the entry goes without a shape, and the next
        // message tries again.
        if (shapesInStream_.count(localCursorId_) == 0) {
          Json::Value shape =
              CursorImages::CursorImageToJson(localCursorImage_, localHotspotX_, localHotspotY_);
          if (!shape.isNull()) {
            shape["id"] = localCursorId_;
            message["shapes"].append(shape);
            shapesInStream_.insert(localCursorId_);
          }
        }
        if (shapesInStream_.count(localCursorId_) > 0) {
          entry["shape"] = localCursorId_;
          entry["scale"] = localCursorScale_;
        }
      }
      // This flag only tells Compose to attach the local cursor; it is not part of what viewers
      // receive.
      entry.removeMember("system");
      message["cursors"].append(entry);
    }
    for (const Spotlight& spotlight : pendingSpotlights_) {
      if (!Inside(area, whole, spotlight.x, spotlight.y)) continue;
      Json::Value click(Json::objectValue);
      click["btn"] = spotlight.btn;
      click["x"] = (spotlight.x - area.left) / area.width;
      click["y"] = (spotlight.y - area.top) / area.height;
      // The member comes into being with the first append, so its presence below means there was
      // at least one click.
      message["spotlights"].append(click);
    }
  }
  Json::Value* operations = &pending->operations;
  // Not tied to composing being on, so the clear_all queued by Apply when it goes off still gets
  // out.
  if (operations->isArray() && !operations->empty()) {
    message["drawing"] = *operations;
    *operations = Json::Value(Json::arrayValue);
  }
  if (composedApplied_ && share.overlay) message["drawing_fades"] = share.fades;
  const bool hasCursors = !message["cursors"].empty();
  // After a message with cursors, one more goes out with an empty list, so viewers learn that the
  // last cursor left. That one sets sent to false, and further empty messages are held back.
  if (!hasCursors && !message.isMember("spotlights") && !message.isMember("drawing") &&
      !pending->sent) {
    return;
  }
  pending->sent = hasCursors;
  emit CursorsSignal(message);
}

void CursorStream::PointerMoved(const QString& token, QPointF position) {
  // Only the newest position counts: ten moves within one period give one entry. It is stored even
  // while composing is off, so it is at hand when composing starts.
  pointerPositions_[token] = position;
  Schedule();
}

void CursorStream::SpotlightAdded(int btn, double x, double y) {
  // Dropped rather than kept, or old clicks would show up when composing is switched on.
  if (!composedApplied_) return;
  pendingSpotlights_.push_back({btn, x, y});
  Schedule();
}

void CursorStream::LocalCursorChanged(const QImage& image, int hotspot_x, int hotspot_y,
                                      int cursor_id, double scale) {
  localCursorImage_ = image;
  localHotspotX_ = hotspot_x;
  localHotspotY_ = hotspot_y;
  localCursorId_ = cursor_id;
  localCursorScale_ = scale;
  // The steering peer gets the new shape at once, while the stream carries it with the next batch.
  if (!steeringPeer_.isEmpty()) SendSteeringPeerShape(steeringPeer_);
  Schedule();
}

void CursorStream::InputTokenMoved(const QString& token) {
  // The previous peer's shape is taken back before the next one is set. When input returns to the
  // local user no peer is left, and an empty token changes nothing here.
  if (!token.isEmpty() && token != steeringPeer_) {
    ClearSteeringPeerShape();
    if (token != QLatin1String(MouseWidgetManager::kLocalToken)) SendSteeringPeerShape(token);
  }
  Schedule();
}

void CursorStream::ForgetSteering() {
  ClearSteeringPeerShape();
  // Without these records, whoever steers next is sent the full image again.
  shapesSentToPeer_.Clear();
}

void CursorStream::ForgetPeer(const QString& token) {
  // Only the name is dropped; unlike ClearSteeringPeerShape this sends nothing to the token.
  if (token == steeringPeer_) steeringPeer_.clear();
  shapesSentToPeer_.Remove(token.toStdString());
  pointerPositions_.erase(token);
  lastToolSent_.erase(token);
  Schedule();
}

void CursorStream::ForgetPointer(const QString& token) {
  pointerPositions_.erase(token);
  lastToolSent_.erase(token);
}

void CursorStream::DrawingOperated(const QString& token, const QString& op, QPointF position,
                                   double width, const QColor& colour) {
  if (!composedApplied_) return;
  AppendDrawingOperation(&main_.operations, mainOverlaySize_.width(), token, op, position, colour,
                         width);
  Schedule();
}

void CursorStream::ExtraDrawingOperated(const std::string& share_id, int width_px,
                                        const QString& token, const QString& op,
                                        QPointF position, double width, const QColor& colour) {
  if (!composedApplied_) return;
  AppendDrawingOperation(&extras_[share_id].operations, width_px, token, op, position, colour,
                         width);
  Schedule();
}

void CursorStream::ClearExtraDrawing(const std::string& share_id) {
  // Works for a share without an entry too: the map creates one, and append turns a null value
  // into an array.
  extras_[share_id].operations.append(NewDrawingOperation(QStringLiteral("clear_all"), QString()));
}

void CursorStream::ForgetShare(const std::string& share_id) {
  extras_.erase(share_id);
}

Json::Value CursorStream::NewDrawingOperation(const QString& op, const QString& token) {
  Json::Value operation(Json::objectValue);
  operation["op"] = op.toStdString();
  if (!token.isEmpty()) operation["token"] = token.toStdString();
  return operation;
}

// Joins consecutive samples of one token and tool into a single element, with points as a flat x,
// y, x, y list and, for the pen, one width per point. Any other operation in between starts a new
// element, which keeps the order for replay.
void CursorStream::AppendDrawingOperation(Json::Value* operations, int width_px,
                                          const QString& token, const QString& op,
                                          QPointF position, const QColor& colour,
                                          double pen_width) {
  if (!operations->isArray()) *operations = Json::Value(Json::arrayValue);
  if (op != "draw" && op != "erase") {
    operations->append(NewDrawingOperation(op, token));
    return;
  }
  // Whole numbers keep the messages short: fractions become ten-thousandths and widths tenths, so
  // 0.25 becomes 2500 and 4.3 becomes 43.
  const Json::Int64 x = Round(position.x() * 10000);
  const Json::Int64 y = Round(position.y() * 10000);
  const Json::Int64 pen = Round(pen_width * 10);
  const bool draw = op == "draw";
  if (!operations->empty()) {
    Json::Value& last = (*operations)[operations->size() - 1];
    if (last["op"].asString() == op.toStdString() &&
        last.get("token", "").asString() == token.toStdString()) {
      // About one overlay pixel in these units: a width of 1920 gives 5, so a point within 5 of
      // the last kept one on both axes is left out. An unknown width gives 0, and then only exact
      // repeats are.
      const Json::Int64 threshold = width_px >= 1 ? 10000 / width_px : 0;
      Json::Value& points = last["points"];
      const Json::ArrayIndex n = points.size();
      if (n < 2 || std::llabs(x - points[n - 2].asInt64()) > threshold ||
          std::llabs(y - points[n - 1].asInt64()) > threshold) {
        points.append(x);
        points.append(y);
        if (draw) last["widths"].append(pen);
      }
      // Returns for a skipped point as well, so a resting pen does not open a new element.
      return;
    }
  }
  Json::Value element = NewDrawingOperation(op, token);
  if (colour.isValid()) element["color"] = colour.name(QColor::HexRgb).toUpper().toStdString();
  element["points"].append(x);
  element["points"].append(y);
  if (draw) element["widths"].append(pen);
  operations->append(element);
}

void CursorStream::LooksChanged() {
  SendLooks();
  Schedule();
}

void CursorStream::SendLooks() {
  std::set<QString> tokens = source_->LookTokens();
  tokens.erase(QString::fromLatin1(MouseWidgetManager::kLocalToken));
  tokens.erase(QString());
  for (const QString& token : tokens) {
    QString tool;
    QColor colour;
    if (!source_->PointerTool(token, &tool, &colour)) continue;
    if (!composedApplied_) tool.clear();
    const auto last = lastToolSent_.find(token);
    if (last != lastToolSent_.end() && last->second == tool) continue;
    // Recorded before anything is sent, because SendSteeringPeerShape reads it and would give up
    // on finding the old tool.
    lastToolSent_[token] = tool;
    if (tool.isEmpty()) {
      // With its tool gone, the steering peer goes back to the local cursor's shape; other tokens
      // get a null value.
      if (token == steeringPeer_) {
        SendSteeringPeerShape(token);
      } else {
        emit CursorShapeSignal(token, Json::Value());
      }
      continue;
    }
    Json::Value look(Json::objectValue);
    look["tool"] = tool.toStdString();
    look["color"] = colour.name(QColor::HexRgb).toUpper().toStdString();
    if (!mainOverlaySize_.isEmpty()) {
      look["width"] = mainOverlaySize_.width();
      look["height"] = mainOverlaySize_.height();
    }
    emit CursorShapeSignal(token, look);
  }
}

void CursorStream::SendSteeringPeerShape(const QString& token) {
  // Remembered even when no cursor is known yet, so LocalCursorChanged can send the shape later.
  steeringPeer_ = token;
  if (localCursorId_ < 0) return;
  const auto last = lastToolSent_.find(token);
  // A tool's look takes precedence over the system cursor.
  if (last != lastToolSent_.end() && !last->second.isEmpty()) return;
  Json::Value shape(Json::objectValue);
  // The image goes to a token once per cursor id; after that id and scale suffice. A failed
  // conversion is not marked as sent and is tried again next time.
  if (!shapesSentToPeer_.WasSent(token.toStdString(), localCursorId_)) {
    shape = CursorImages::CursorImageToJson(localCursorImage_, localHotspotX_, localHotspotY_);
    if (shape.isNull()) return;
    shapesSentToPeer_.MarkSent(token.toStdString(), localCursorId_);
  }
  shape["id"] = localCursorId_;
  shape["scale"] = localCursorScale_;
  if (!mainOverlaySize_.isEmpty()) {
    shape["width"] = mainOverlaySize_.width();
    shape["height"] = mainOverlaySize_.height();
  }
  emit CursorShapeSignal(token, shape);
}

void CursorStream::ClearSteeringPeerShape() {
  if (steeringPeer_.isEmpty()) return;
  const auto last = lastToolSent_.find(steeringPeer_);
  // A peer showing a tool keeps that look; a null shape would wipe it.
  if (last == lastToolSent_.end() || last->second.isEmpty()) {
    emit CursorShapeSignal(steeringPeer_, Json::Value());
  }
  steeringPeer_.clear();
}

void CursorStream::MainOverlaySizeChanged(QSize size) {
  if (size == mainOverlaySize_) return;
  mainOverlaySize_ = size;
  // Looks carry the overlay's size, so all of them are outdated now, and emptying the record makes
  // SendLooks repeat them.
  lastToolSent_.clear();
  SendLooks();
  // Follows SendLooks, which has filled the record again; otherwise the system cursor would
  // replace the look of a steering peer that has a tool.
  if (!steeringPeer_.isEmpty()) SendSteeringPeerShape(steeringPeer_);
  Schedule();
}
