// The cursors stream for viewers that draw our pointers, spotlights and pens themselves.
#include <cmath>

#include "common/foundation/images/cursor-images.h"
#include "common/foundation/log-message.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/grab-manager.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"

namespace {

// Rounded half away from zero.
int64_t Round(double value) {
  return static_cast<int64_t>(std::llround(value));
}

// The main share is passed as whole and takes each pointer without a bounds test; an extra share
// takes just those that its own rectangle contains.
bool Inside(const SharableResourceDescription& share, bool whole, double x, double y) {
  return whole || share.Contains(x, y);
}

}  // namespace

// Forgetting the streamed shapes makes the next message that needs the cursor image carry it
// again; a viewer who has just come would otherwise get an id without a picture. The mode is
// applied before the local cursor's look is set, because that line reads the applied mode.
void UiInputController::CursorViewersChanged(bool compose, bool watched) {
  composedRequested_ = compose;
  shapesInStream_.clear();
  ApplyCursorViewersMode();
  parts_.mice->SetLocalCursorPlain(!watched || composedApplied_);
  ScheduleCursors();
}

// Does nothing unless the requested mode differs from the applied one. Turning it on takes
// pointers, spotlights and annotations out of the capture, since the viewers would otherwise see
// them twice; turning it off puts them back. The applied flag changes first because
// SendCursorLooks, ScheduleCursors and ComposeCursors all read it.
void UiInputController::ApplyCursorViewersMode() {
  if (composedRequested_ == composedApplied_) return;
  composedApplied_ = composedRequested_;
  const bool c = composedApplied_;
  VLOG(kLogInfo) << "UiInputController: our cursors are "
                 << (c ? "drawn by the viewers" : "kept in the shared screen");
  parts_.mice->SetExcludedFromCapture(c);
  parts_.spotlights->SetExcludedFromCapture(c);
  for (AnnotationOverlay* overlay : AllOverlays()) overlay->SetExcludedFromCapture(c);
  if (parts_.grabManager) parts_.grabManager->SetDrawCursor(!c);
  ExtraScreenGrabs::Instance()->SetShowMice(!c);
  SendCursorLooks();
  if (c) {
    ScheduleCursors();
    return;
  }
  // The viewers drop what they drew.
  if (!mainOperations_.isArray()) mainOperations_ = Json::Value(Json::arrayValue);
  // Appended behind the strokes still waiting, so that the clear also removes those.
  mainOperations_.append(NewDrawingOperation(QStringLiteral("clear_all"), QString()));
  // Sent at once, because ScheduleCursors no longer starts the timer when the mode is off.
  FlushCursors();
}

// A running timer is not restarted, so a steady run of pointer moves cannot keep pushing its
// timeout back.
void UiInputController::ScheduleCursors() {
  if (composedApplied_ && !cursorsTimer_.isActive()) cursorsTimer_.start(kCursorsPeriodMs);
}

// Composes one message for each extra share and then one for the main share, which has an empty
// id. The clicks are cleared after the last of them, since one click may belong to several shares.
void UiInputController::FlushCursors() {
  for (auto& [id, share] : extraShares_) {
    const QSize size = share.overlay ? share.overlay->size() : QSize();
    ComposeCursors(id.toStdString(), share.resource, size, share.overlay, &share.operations,
                   &share.sent);
  }
  // When the grabber shares nothing, a default description replaces the remembered one, so that
  // old measures are not used.
  const SharableResourceDescription main =
      GrabberShares() ? mainShare_ : SharableResourceDescription();
  ComposeCursors(std::string(), main, mainOverlaySize_, mainOverlay_, &mainOperations_, &mainSent_);
  pendingSpotlights_.clear();
}

// Builds one share's message and broadcasts it unless it would say nothing new. Positions are
// fractions of the share: with left 100 and width 800, a pointer at 300 gets (300 - 100) / 800 =
// 0.25. The waiting operations are emptied once they are in the message.
void UiInputController::ComposeCursors(const std::string& share_id,
                                       const SharableResourceDescription& share, const QSize& size,
                                       AnnotationOverlay* overlay, Json::Value* operations,
                                       bool* sent) {
  Json::Value message(Json::objectValue);
  if (!share_id.empty()) message["share_id"] = share_id;
  message["cursors"] = Json::Value(Json::arrayValue);
  message["names"] = parts_.mice->ShowNamesCursors().toStdString();
  if (!size.isEmpty()) {
    message["width"] = size.width();
    message["height"] = size.height();
  }
  const bool whole = share_id.empty();
  // The size test keeps the divisions below away from zero. With the mode off the cursor list
  // stays empty, but waiting drawing operations still go out, as the final clear_all needs.
  if (composedApplied_ && share.width >= 1 && share.height >= 1) {
    for (const auto& [token, position] : pointerPositions_) {
      if (!Inside(share, whole, position.x(), position.y())) continue;
      Json::Value entry = parts_.mice->DescribeCursor(token);
      if (entry.isNull()) continue;
      entry["token"] = token.toStdString();
      entry["x"] = (position.x() - share.left) / share.width;
      entry["y"] = (position.y() - share.top) / share.height;
      if (entry["system"].asBool() && localCursorId_ >= 0) {
        // The image travels once and later entries refer to it by id. The set is common to all
        // shares, so when two of them show the same cursor in one flush, just the first message
        // carries the picture.
        if (shapesInStream_.count(localCursorId_) == 0) {
          Json::Value shape =
              CursorImages::CursorImageToJson(localCursorImage_, localHotspotX_, localHotspotY_);
          // A null image is not marked as sent: this entry goes out without a shape, and the next
          // message tries again.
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
      // This flag served the choice above and is not meant for the viewers.
      entry.removeMember("system");
      message["cursors"].append(entry);
    }
    for (const Spotlight& spotlight : pendingSpotlights_) {
      if (!Inside(share, whole, spotlight.x, spotlight.y)) continue;
      Json::Value click(Json::objectValue);
      click["btn"] = spotlight.btn;
      click["x"] = (spotlight.x - share.left) / share.width;
      click["y"] = (spotlight.y - share.top) / share.height;
      message["spotlights"].append(click);
    }
  }
  if (operations->isArray() && !operations->empty()) {
    message["drawing"] = *operations;
    *operations = Json::Value(Json::arrayValue);
  }
  if (composedApplied_ && overlay) message["drawing_fades"] = overlay->FadeAway();
  const bool hasCursors = !message["cursors"].empty();
  // After the last pointer has gone, one message with an empty list still goes out so that the
  // viewers remove it. With cursors in two messages and none in the next two, the third is sent
  // and the fourth is not. The fading flag alone is no reason to send.
  if (!hasCursors && !message.isMember("spotlights") && !message.isMember("drawing") && !*sent) {
    return;
  }
  *sent = hasCursors;
  parts_.viewer->BroadcastCursors(message);
}

// With the mode off the strokes are part of the captured picture, so nothing is collected.
void UiInputController::DrawingOperated(QString session_token, QString operation, QPointF position,
                                        double width, QColor color) {
  if (!composedApplied_) return;
  AppendDrawingOperation(&mainOperations_, mainOverlaySize_.width(), session_token, operation,
                         position, color, width);
  ScheduleCursors();
}

// Operations for an unknown share are dropped. A share without an overlay passes width 0, which
// makes the thinning threshold 0, so that just exact repeats of the last point are left out.
void UiInputController::ExtraDrawingOperated(const QString& share_id, const QString& token,
                                             const QString& op, QPointF position, double width,
                                             const QColor& colour) {
  if (!composedApplied_) return;
  const auto found = extraShares_.find(share_id);
  if (found == extraShares_.end()) return;
  ExtraShare& share = found->second;
  const int overlayWidth = share.overlay ? share.overlay->width() : 0;
  AppendDrawingOperation(&share.operations, overlayWidth, token, op, position, colour, width);
  ScheduleCursors();
}

Json::Value UiInputController::NewDrawingOperation(const QString& op, const QString& token) {
  Json::Value operation(Json::objectValue);
  operation["op"] = op.toStdString();
  if (!token.isEmpty()) operation["token"] = token.toStdString();
  return operation;
}

// Consecutive draw or erase calls with the same token grow one element, whose points hold x and y
// in turn; draw adds one width per point. A different operation or token in between starts a new
// element. Position (0.5, 0.25) with pen width 2.5 is stored as 5000, 2500 and 25.
void UiInputController::AppendDrawingOperation(Json::Value* operations, int width_px,
                                               const QString& token, const QString& op,
                                               QPointF position, const QColor& colour,
                                               double pen_width) {
  if (!operations->isArray()) *operations = Json::Value(Json::arrayValue);
  if (op != "draw" && op != "erase") {
    operations->append(NewDrawingOperation(op, token));
    return;
  }
  const Json::Int64 x = Round(position.x() * 10000);
  const Json::Int64 y = Round(position.y() * 10000);
  const Json::Int64 pen = Round(pen_width * 10);
  const bool draw = op == "draw";
  if (!operations->empty()) {
    Json::Value& last = (*operations)[operations->size() - 1];
    if (last["op"].asString() == op.toStdString() &&
        last.get("token", "").asString() == token.toStdString()) {
      // Steps of about one pixel or less are left out. At a width of 1920 the threshold is 10000 /
      // 1920 = 5, so a move from 5000 to 5005 is dropped and one to 5006 is kept, unless y moved
      // further.
      const Json::Int64 threshold = width_px >= 1 ? 10000 / width_px : 0;
      Json::Value& points = last["points"];
      const Json::ArrayIndex n = points.size();
      // The count is tested first, because the unsigned index n - 2 would wrap round on a shorter
      // array.
      if (n < 2 || std::llabs(x - points[n - 2].asInt64()) > threshold ||
          std::llabs(y - points[n - 1].asInt64()) > threshold) {
        points.append(x);
        points.append(y);
        if (draw) last["widths"].append(pen);
      }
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

void UiInputController::CursorsLookChanged() {
  SendCursorLooks();
  ScheduleCursors();
}

// Tells each remote peer which tool its own pointer has, and again only when that tool changes.
// With the mode off the tool counts as empty, so a peer that had one goes back to a plain shape.
void UiInputController::SendCursorLooks() {
  std::set<QString> tokens(guestSteerers_.begin(), guestSteerers_.end());
  if (usersList_.isArray()) {
    for (const Json::Value& user : usersList_) {
      tokens.insert(QString::fromStdString(user.get("session_token", "").asString()));
    }
  }
  // The local user and an empty token have no peer to send to.
  tokens.erase(QString::fromLatin1(MouseWidgetManager::kLocalToken));
  tokens.erase(QString());
  for (const QString& token : tokens) {
    QString tool;
    QColor colour;
    if (!parts_.mice->GetUserTool(token, tool, colour)) continue;
    if (!composedApplied_) tool.clear();
    const auto last = lastToolSent_.find(token);
    if (last != lastToolSent_.end() && last->second == tool) continue;
    // Recorded before the branch below, because SendSteeringPeerShape gives up while the map still
    // holds a tool for this token.
    lastToolSent_[token] = tool;
    if (tool.isEmpty()) {
      if (token == steeringPeer_) {
        SendSteeringPeerShape(token);
      } else {
        parts_.viewer->SendCursorShape(token, Json::Value());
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
    parts_.viewer->SendCursorShape(token, look);
  }
}

// Remembers the peer even if no cursor is known yet, so that later calls can act for it. A peer
// with a tool keeps the tool's look. The image goes to a peer once per cursor id; after that the
// id, scale and size are enough.
void UiInputController::SendSteeringPeerShape(const QString& token) {
  steeringPeer_ = token;
  if (localCursorId_ < 0) return;
  const auto last = lastToolSent_.find(token);
  if (last != lastToolSent_.end() && !last->second.isEmpty()) return;
  Json::Value shape(Json::objectValue);
  if (!shapesSentToPeer_.WasSent(token.toStdString(), localCursorId_)) {
    shape = CursorImages::CursorImageToJson(localCursorImage_, localHotspotX_, localHotspotY_);
    // Returns before the mark, so a failed image is tried again on the next call.
    if (shape.isNull()) return;
    shapesSentToPeer_.MarkSent(token.toStdString(), localCursorId_);
  }
  shape["id"] = localCursorId_;
  shape["scale"] = localCursorScale_;
  if (!mainOverlaySize_.isEmpty()) {
    shape["width"] = mainOverlaySize_.width();
    shape["height"] = mainOverlaySize_.height();
  }
  parts_.viewer->SendCursorShape(token, shape);
}

// A peer that shows a tool is left as it is, since the empty shape would wipe the tool's look; it
// is forgotten as the steering peer either way.
void UiInputController::ClearSteeringPeerShape() {
  if (steeringPeer_.isEmpty()) return;
  const auto last = lastToolSent_.find(steeringPeer_);
  if (last == lastToolSent_.end() || last->second.isEmpty()) {
    parts_.viewer->SendCursorShape(steeringPeer_, Json::Value());
  }
  steeringPeer_.clear();
}

// Looks and shapes carry the overlay's size, so the record of sent tools is emptied to make
// unchanged ones go out again. The steering peer comes after the looks, as its shape depends on
// the record that SendCursorLooks fills anew.
void UiInputController::CheckOverlaySize() {
  const QSize size = mainOverlay_ ? mainOverlay_->size() : QSize();
  if (size == mainOverlaySize_) return;
  mainOverlaySize_ = size;
  lastToolSent_.clear();
  SendCursorLooks();
  if (!steeringPeer_.isEmpty()) SendSteeringPeerShape(steeringPeer_);
  ScheduleCursors();
}
