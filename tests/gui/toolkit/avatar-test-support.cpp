/*
 * Builds the server side of the avatar tests: expected request targets, pictures with known
 * pixels, their encoded bytes and the rules that serve them. A test writes its picture with File,
 * puts the returned path into a rule and passes the rules to Start, after which Targets shows what
 * was requested. The process environment carries the origin to the manager, so it has to be set
 * before the manager exists.
 */
#include "avatar-test-support.h"

#include <cstdlib>

#include <QBuffer>
#include <QCryptographicHash>
#include <QTcpServer>

#include "support/test-env.h"

namespace toolkittest {

std::string AvatarTarget(const QString& email, int size) {
  // The address is hashed as given, with no trimming or lowercasing, so a different letter case
  // gives a different target.
  const QByteArray digest = QCryptographicHash::hash(email.toLatin1(), QCryptographicHash::Md5);
  return "/avatar/" + digest.toHex().toStdString() + ".jpg?s=" + std::to_string(size) + "&d=404";
}

QImage SolidPicture(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

QImage RowPicture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Row 300 gets red 44 and green 1, so a crop's pixel tells which source row it came from.
    for (int x = 0; x < width; ++x) line[x] = qRgb(y % 256, y / 256, 0);
  }
  return image;
}

std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG gets quality 100 to keep colours close to the source; -1 is Qt's default.
  image.save(&buffer, format, format == std::string("JPEG") ? 100 : -1);
  return bytes.toStdString();
}

Json::Value AvatarRule(const std::string& target, int status, const std::string& file) {
  Json::Value rule(Json::objectValue);
  rule["method"] = "GET";
  rule["target"] = target;
  rule["status"] = status;
  if (!file.empty()) rule["file"] = file;
  return rule;
}

AvatarService::AvatarService() : server_("avatars") {}

AvatarService::~AvatarService() { AvatarManager::DeleteInstance(); }

bool AvatarService::Start(const Json::Value& rules, const AvatarTimings& timings) {
  if (!server_.Start(rules)) return false;
  setenv("VELNOR_EXTRA_CA_CERTS", server_.Certificate().certificate.c_str(), 1);
  setenv("VELNOR_AVATAR_BASE_URL", server_.BaseUrl().c_str(), 1);
  // Instance comes after both variables, since the manager may be created here.
  AvatarManager::Instance()->SetTimings(timings);
  return true;
}

std::string AvatarService::File(const std::string& name, const std::string& bytes) {
  const std::string path = server_.Folder() + "/" + name;
  testsupport::WriteFile(path, bytes);
  return path;
}

std::vector<std::string> AvatarService::Targets() const {
  std::vector<std::string> targets;
  for (const Json::Value& request : server_.Requests()) targets.push_back(request["target"].asString());
  return targets;
}

void UseRefusingOrigin() {
  QTcpServer probe;
  // Port 0 lets the system choose a free port, which close then leaves without a listener.
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  setenv("VELNOR_AVATAR_BASE_URL", ("https://127.0.0.1:" + std::to_string(port)).c_str(), 1);
}

bool Near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor PixelOf(const QPixmap& pixmap, int x, int y) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(x, y);
}

}  // namespace toolkittest
