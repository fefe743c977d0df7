#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <json/value.h>

#include "common/foundation/images/cursor-images.h"
#include "gui/viewer/cursor-overlay.h"

class CursorShapeCache;

// What one cursors message of the session carries for a shown screen: the participants'
// cursors, spotlights and drawing, read once from the peer's JSON.
struct RemoteMarks {
  std::string token;  // the presenter's session token; empty for a message without one
  QString shareId;    // the further screen it is about; empty for the presenter's main one
  std::vector<RemoteCursor> cursors;
  std::vector<RemoteSpotlight> spotlights;
  std::vector<DrawingPoint> drawing;
  bool drawingFades = true;
  QString names;
  double remoteWidth = 0;
};

// Reads a cursors message. The shapes it carries go into `shapes` first; each cursor's own
// shape is then looked up there. Nothing is read from, or kept of, a message without a token.
RemoteMarks ReadRemoteMarks(const Json::Value& msg, CursorShapeCache& shapes);

// The local pointer's look that a cursor-shape message asks for: a picture from `shapes`, a
// drawing tool, or none (the ordinary pointer).
std::optional<PointerLook> ReadPointerLook(const Json::Value& msg, CursorShapeCache& shapes);
