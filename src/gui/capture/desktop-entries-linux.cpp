/*
 * Finds a picture for an application window, together with the desktop entries and executable
 * paths needed to match one. DataDirs sets the search order, ReadDesktopEntries parses the entries
 * found there, and DesktopEntryIcon matches them against a window's class and executable and loads
 * the result through LoadNamedIcon. NetWmIcon instead reads the picture the window itself carries,
 * and DefaultApplicationIcon draws one without any input. Nothing is cached, so each call goes
 * back to the files or the property. Icon lookups that fail give a null image, path lookups an
 * empty string.
 */
#include "gui/capture/desktop-entries-linux.h"

#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>

#include "common/platform/x11/x11-connection.h"

namespace {

// Pictures come at side x side, scaled up or down to fit.
QImage FitIcon(const QImage& image, int side) {
  if (image.isNull()) return {};
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  // An image that fits the square and already touches one edge is returned unscaled, so it is not
  // blurred for nothing. Otherwise the longer edge becomes `side` and the ratio is kept without
  // padding: at side 64, a 32x16 picture becomes 64x32.
  if (argb.size().boundedTo(QSize(side, side)) == argb.size() &&
      (argb.width() == side || argb.height() == side)) {
    return argb;
  }
  return argb.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage LoadIconFile(const QString& path, int side) {
  QImageReader reader(path);
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) ||
      path.endsWith(QStringLiteral(".svgz"), Qt::CaseInsensitive)) {
    // Vector files are rendered at the wanted size directly, which stays sharper than rendering at
    // their nominal size and scaling the pixels.
    reader.setScaledSize(QSize(side, side));
  }
  return FitIcon(reader.read(), side);
}

// Fills `entry` from the main group alone; keys of action groups are ignored. Keys are compared
// whole, so a translated "Name[de]" does not replace "Name", and a repeated key keeps its last
// value. On false the entry may be half filled and must be dropped, as ReadDesktopEntries does.
bool ReadDesktopEntry(const QString& path, DesktopEntry* entry) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool inMain = false;
  QString exec;
  QString tryExec;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inMain = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    if (!inMain) continue;
    const qsizetype equals = line.indexOf(u'=');
    // Skips lines without an equals sign and those with nothing before it.
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QStringLiteral("Exec"))
      exec = value;
    else if (key == QStringLiteral("TryExec"))
      tryExec = value;
    else if (key == QStringLiteral("Name"))
      entry->name = value;
    else if (key == QStringLiteral("Icon"))
      entry->icon = value;
    else if (key == QStringLiteral("StartupWMClass"))
      entry->wmClass = value;
    else if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
      return false;
  }
  QString program = tryExec;
  if (program.isEmpty()) {
    // The command line is cut at spaces and its first word taken: "env A=1 B=2 tool %U" gives
    // "tool".
    QStringList words = exec.split(u' ', Qt::SkipEmptyParts);
    // "env NAME=value program ..." starts the program named after the assignments.
    if (!words.isEmpty() && words.first() == QStringLiteral("env")) {
      words.removeFirst();
      while (!words.isEmpty() && words.first().contains(u'=')) words.removeFirst();
    }
    if (!words.isEmpty()) program = words.first();
    if (program.size() >= 2 && program.startsWith(u'"') && program.endsWith(u'"')) {
      program = program.mid(1, program.size() - 2);
    }
  }
  entry->program = program;
  // Strips the last suffix only, so "org.example.Tool.desktop" gives "org.example.Tool", the name
  // the class is compared with later.
  entry->baseName = QFileInfo(path).completeBaseName();
  return true;
}

}  // namespace

// The user's directory comes first, so searches that stop at the first hit prefer it. An empty
// variable counts as unset.
QStringList DataDirs() {
  QStringList dirs;
  const QByteArray home = qgetenv("XDG_DATA_HOME");
  dirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share")
                          : QString::fromLocal8Bit(home));
  QByteArray system = qgetenv("XDG_DATA_DIRS");
  if (system.isEmpty()) system = "/usr/local/share:/usr/share";
  for (const QString& dir : QString::fromLocal8Bit(system).split(u':', Qt::SkipEmptyParts)) {
    dirs << dir;
  }
  return dirs;
}

// A file path, or a name looked up in the fallback theme ("hicolor"), the common desktop theme
// and the pixmaps folders, the sizes nearest the wanted one first.
QImage LoadNamedIcon(const QString& icon, const QStringList& dataDirs, int side) {
  if (icon.isEmpty()) return {};
  if (QDir::isAbsolutePath(icon)) return LoadIconFile(icon, side);
  static const char* const kThemes[] = {"hicolor", "Adwaita"};
  static const char* const kSizes[] = {"128x128", "256x256", "scalable", "512x512", "96x96",
                                       "64x64",   "48x48",   "32x32",    "24x24",   "16x16"};
  static const char* const kCategories[] = {"apps", "mimetypes"};
  static const char* const kExtensions[] = {".png", ".svg", ".xpm"};
  // The nesting is the priority: a hit for the first theme in the last directory beats the second
  // theme in the first directory. Sizes are tried in the listed order whatever `side` is, and
  // LoadIconFile scales the result. The first file that exists decides the outcome, even if it
  // cannot be decoded.
  for (const char* theme : kThemes) {
    for (const QString& dir : dataDirs) {
      for (const char* size : kSizes) {
        for (const char* category : kCategories) {
          for (const char* extension : kExtensions) {
            const QString path = dir + QStringLiteral("/icons/") + QLatin1String(theme) + u'/' +
                                 QLatin1String(size) + u'/' + QLatin1String(category) + u'/' +
                                 icon + QLatin1String(extension);
            if (QFileInfo::exists(path)) return LoadIconFile(path, side);
          }
        }
      }
    }
  }
  for (const QString& dir : dataDirs) {
    for (const char* extension : kExtensions) {
      const QString path = dir + QStringLiteral("/pixmaps/") + icon + QLatin1String(extension);
      if (QFileInfo::exists(path)) return LoadIconFile(path, side);
    }
  }
  return {};
}

QString ResolveProgram(const QString& program) {
  if (program.isEmpty()) return {};
  QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return {};
  // Symbolic links are resolved so that the result can be compared with the path from
  // ProcessExecutable; a path that does not exist gives an empty string.
  return QFileInfo(path).canonicalFilePath();
}

// Entries keep the order of `dataDirs`, and files of the same name in several directories all stay
// in the list.
std::vector<DesktopEntry> ReadDesktopEntries(const QStringList& dataDirs) {
  std::vector<DesktopEntry> entries;
  for (const QString& dir : dataDirs) {
    QDirIterator it(dir + QStringLiteral("/applications"), {QStringLiteral("*.desktop")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      DesktopEntry entry;
      if (ReadDesktopEntry(it.next(), &entry)) entries.push_back(entry);
    }
  }
  return entries;
}

QImage DesktopEntryIcon(const std::vector<DesktopEntry>& entries, const QStringList& dataDirs,
                        const std::string& executable, const QString& instance,
                        const QString& windowClass, int side) {
  // Tries the matching entries in list order until one yields a picture, so an entry whose icon
  // cannot be loaded does not end the search.
  const auto pick = [&](auto matches) -> QImage {
    for (const DesktopEntry& entry : entries) {
      if (entry.icon.isEmpty() || !matches(entry)) continue;
      QImage icon = LoadNamedIcon(entry.icon, dataDirs, side);
      if (!icon.isNull()) return icon;
    }
    return {};
  };
  QImage icon;
  if (!windowClass.isEmpty() || !instance.isEmpty()) {
    icon = pick([&](const DesktopEntry& e) {
      return !e.wmClass.isEmpty() && (e.wmClass == windowClass || e.wmClass == instance);
    });
    if (!icon.isNull()) return icon;
  }
  // The check matters: an empty executable would equal the empty result of ResolveProgram for
  // every entry whose program is not found.
  if (!executable.empty()) {
    const QString exe = QString::fromStdString(executable);
    icon = pick([&](const DesktopEntry& e) { return ResolveProgram(e.program) == exe; });
    if (!icon.isNull()) return icon;
  }
  // The weakest evidence comes last: the file name, compared without regard to case, while the
  // class given in an entry must match exactly.
  if (!windowClass.isEmpty() || !instance.isEmpty()) {
    icon = pick([&](const DesktopEntry& e) {
      return (!windowClass.isEmpty() &&
              e.baseName.compare(windowClass, Qt::CaseInsensitive) == 0) ||
             (!instance.isEmpty() && e.baseName.compare(instance, Qt::CaseInsensitive) == 0);
    });
  }
  return icon;
}

std::string ProcessExecutable(uint32_t pid) {
  // Zero stands for an unknown process.
  if (pid == 0) return {};
  const QString link = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (link.isEmpty()) return {};
  // A deleted executable still names its file; keep that name.
  const QString canonical = QFileInfo(link).canonicalFilePath();
  return (canonical.isEmpty() ? link : canonical).toStdString();
}

QImage NetWmIcon(X11Connection& x, xcb_window_t window) {
  // Up to 4 MiB of property: several pictures of up to 512 x 512.
  const std::optional<std::vector<uint32_t>> read =
      ReadProperty32(x, window, x.Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 1u << 20);
  if (!read) return {};
  const std::vector<uint32_t>& values = *read;
  size_t best = 0;
  uint64_t bestArea = 0;
  // Width, height, then ARGB rows, repeated.
  for (size_t at = 0; at + 2 <= values.size();) {
    const uint64_t width = values[at];
    const uint64_t height = values[at + 1];
    const uint64_t area = width * height;
    // The loop condition guarantees at + 2 <= size, so the subtraction cannot wrap, and 64-bit
    // factors keep the area from overflowing. A malformed header ends the scan, because the next
    // picture's start is unknown; the best one so far is still used.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        area > values.size() - at - 2) {
      break;
    }
    // Strictly larger, so the first of equally large pictures wins.
    if (area > bestArea) {
      bestArea = area;
      best = at;
    }
    // Two header words and the pixels: a 16x16 picture at 0 takes 258 words, so the next header is
    // at 258.
    at += 2 + area;
  }
  if (bestArea == 0) return {};
  const int width = static_cast<int>(values[best]);
  const int height = static_cast<int>(values[best + 1]);
  QImage image(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  for (int row = 0; row < height; ++row) {
    // Each property word holds one ARGB pixel in host byte order, which is the layout of
    // Format_ARGB32, so rows can be copied without conversion.
    std::memcpy(image.scanLine(row), &values[best + 2 + static_cast<size_t>(row) * width],
                static_cast<size_t>(width) * 4);
  }
  return image;
}

QImage DefaultApplicationIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels, so the corners outside the window shape must be
  // cleared.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(64, 64, 64));
  painter.setBrush(QColor(255, 255, 255));
  painter.drawRect(2, 4, 27, 23);
  // The title bar covers x 3 to 28, just inside the outline drawn at 2 and 29.
  painter.fillRect(3, 5, 26, 5, QColor(0, 84, 166));
  // Painting must be finished before the image is handed out.
  painter.end();
  return image;
}
