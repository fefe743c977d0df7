/*
 * Fills in cursor pictures on the receiving side and, on the sending side, remembers which ids
 * each receiver already got. Resolve stores a shape that brings its picture and completes later
 * references from that copy; both maps are unlocked.
 */
#include "gui/app/cursor-shape-cache.h"

void CursorShapeCache::Clear() { shapes_.clear(); }

void CursorShapeCache::Remove(const std::string& session_token) { shapes_.erase(session_token); }

Json::Value CursorShapeCache::Resolve(const std::string& session_token, const Json::Value& shape) {
  if (!shape.isObject() || !shape["id"].isInt()) return Json::Value();
  const int32_t id = shape["id"].asInt();
  Json::Value result(Json::objectValue);
  if (shape["image"].isString()) {
    for (const char* name : {"image", "hotspot_x", "hotspot_y"}) result[name] = shape[name];
    // With 256 ids stored, a known id is still replaced, while a 257th is returned complete but
    // not kept, so a later reference to it gives null.
    std::map<int32_t, Json::Value>& stored = shapes_[session_token];
    // A peer must not grow the cache without end: past the limit, new ids are used, not kept.
    if (stored.size() < kMaximumShapesPerSender || stored.count(id)) stored[id] = result;
  } else {
    const auto sender = shapes_.find(session_token);
    if (sender == shapes_.end()) return Json::Value();
    const auto stored = sender->second.find(id);
    if (stored == sender->second.end()) return Json::Value();
    result = stored->second;
  }
  // Set after storing, so the scale comes from the current message and not from the kept copy.
  result["scale"] = shape["scale"];
  return result;
}

void SentCursorShapes::MarkSent(const std::string& session_token, int32_t id) {
  sent_[session_token].insert(id);
}

bool SentCursorShapes::WasSent(const std::string& session_token, int32_t id) const {
  const auto it = sent_.find(session_token);
  return it != sent_.end() && it->second.count(id) != 0;
}

void SentCursorShapes::Clear() { sent_.clear(); }

void SentCursorShapes::Remove(const std::string& session_token) { sent_.erase(session_token); }
