#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One camera on screen, as a hub's renderer hands it over at a tick. `frame` is the camera's
// mapped segment (640 x 480 pixels, blue, green, red, alpha), valid only during the frame
// callback; null unless `has_frame`.
struct VideoFrame {
  QString id;
  QString username;
  QString session_token;
  bool has_frame = false;
  const unsigned char* frame = nullptr;
};

using VideoFrameCollection = QList<VideoFrame>;

Q_DECLARE_METATYPE(VideoFrameCollection)
