#pragma once

// The avatar service for the avatar tests: the server stand-in with a certificate the process
// trusts, its origin in VELNOR_AVATAR_BASE_URL, and pictures to serve. Each test runs in a
// process of its own (as ctest runs them): the trust and the manager are read once per process.

#include <string>

#include <QColor>
#include <QImage>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/avatar-manager.h"
#include "support/server-standin.h"

namespace toolkittest {

// "/avatar/<md5 of the e-mail>.jpg?s=<size>&d=404".
std::string AvatarTarget(const QString& email, int size);

// A picture of one colour, or with each row's colour encoding its y (red = y mod 256, green =
// y / 256).
QImage SolidPicture(int width, int height, const QColor& colour);
QImage RowPicture(int width, int height);
// The picture as the bytes of a file of `format` ("JPEG", "PNG", "GIF", "BMP").
std::string Encoded(const QImage& image, const char* format);

// A rule answering `target` with `status` and the file's bytes.
Json::Value AvatarRule(const std::string& target, int status, const std::string& file);

class AvatarService {
 public:
  AvatarService();
  // The manager goes first, with any request still out to this stand-in.
  ~AvatarService();
  // Starts the stand-in with the rules, points the process at it and shortens the manager's
  // delays. Call before anything asks for AvatarManager::Instance.
  bool Start(const Json::Value& rules, const AvatarTimings& timings);
  // A file in the stand-in's folder holding `bytes`; its path, for a rule.
  std::string File(const std::string& name, const std::string& bytes);
  testsupport::ServerStandin& Server() { return server_; }
  // The request targets recorded so far.
  std::vector<std::string> Targets() const;

 private:
  testsupport::ServerStandin server_;
};

// Points the process at an origin that refuses connections (a port nobody listens on).
void UseRefusingOrigin();

// Colours equal to within `tolerance` on each channel (JPEG rounds).
bool Near(const QColor& a, const QColor& b, int tolerance = 8);

// The pixel of a pixmap in its own pixels, unpremultiplied.
QColor PixelOf(const QPixmap& pixmap, int x, int y);

}  // namespace toolkittest
