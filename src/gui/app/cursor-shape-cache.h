#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <json/value.h>

// The cursor shapes received from each sharer: a shape's picture travels once with its id, later
// references carry only the id and the scale. Stores and completes shapes; decoding the picture
// is the caller's (CursorImages::CursorImageFromJson). Main thread only.
class CursorShapeCache {
 public:
  static constexpr size_t kMaximumShapesPerSender = 256;

  void Clear();
  void Remove(const std::string& session_token);
  // The shape {"id", "image", "hotspot_x", "hotspot_y", "scale"} stored when it has a picture,
  // or completed from the stored one when it has not; null when it cannot be.
  Json::Value Resolve(const std::string& session_token, const Json::Value& shape);

 private:
  std::map<std::string, std::map<int32_t, Json::Value>> shapes_;
};

// The cursor shape ids already sent with their picture, per receiving participant. Main thread
// only.
class SentCursorShapes {
 public:
  void MarkSent(const std::string& session_token, int32_t id);
  bool WasSent(const std::string& session_token, int32_t id) const;
  void Clear();
  void Remove(const std::string& session_token);

 private:
  std::map<std::string, std::set<int32_t>> sent_;
};
