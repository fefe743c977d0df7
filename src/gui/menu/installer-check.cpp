/*
 * Reads the digest out of a small checksum file, hashes the installer and accepts it only when the
 * two are equal. Each step that fails is logged and ends the check with false, so an unreadable or
 * malformed file counts like a mismatch.
 */
#include "gui/menu/installer-check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QRegularExpression>

#include "common/foundation/file-digest.h"
#include "common/foundation/log-message.h"

namespace {

// A checksum file is one line; anything longer is not one.
constexpr qint64 kChecksumMaximumBytes = 64 * 1024;

bool ReadSmallFile(const std::string& path, QByteArray* contents) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) ok = false;
    if (count <= 0) break;
    contents->append(buffer, count);
    // Tested after the append, so contents can pass the limit by up to one buffer; the caller
    // drops them on false.
    if (contents->size() > kChecksumMaximumBytes) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

QString Sha256FieldOf(const QByteArray& checksumFile) {
  static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  // Trimming also removes the newline when the digest stands alone on its line.
  const QString field = QString::fromUtf8(checksumFile).split(' ').value(0).trimmed();
  return digest.match(field).hasMatch() ? field.toLower() : QString();
}

// The digest is handed out as soon as it is parsed, so it can be filled in although the result is
// false; callers must go by the return value.
bool InstallerMatchesSha256File(const std::string& installer, const std::string& checksumFile,
                                QString* packageDigest) {
  packageDigest->clear();
  QByteArray checksum;
  if (!ReadSmallFile(checksumFile, &checksum)) {
    VLOG(kLogError) << "Update dialog: error while reading file: " << checksumFile;
    return false;
  }
  *packageDigest = Sha256FieldOf(checksum);
  if (packageDigest->isEmpty()) {
    VLOG(kLogError) << "Update dialog: the SHA-256 file holds no digest.";
    return false;
  }
  std::string actual;
  if (!GetFileSha256(installer, actual)) {
    VLOG(kLogError) << "Update dialog: error while reading file: " << installer;
    return false;
  }
  if (actual != packageDigest->toStdString()) {
    VLOG(kLogError) << "Update dialog: the installer does not match its SHA-256 file.";
    return false;
  }
  return true;
}
