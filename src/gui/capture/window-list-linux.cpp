// Top-level windows from the window manager's EWMH lists; icons from the desktop entry of the
// window's application, else the window's _NET_WM_ICON.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/capture/window-list.h"

namespace {

constexpr int kIconSide = 128;
constexpr int kTitleUnits = 499;
// ICCCM WM_STATE value of an iconified window.
constexpr uint32_t kIconicState = 3;

struct PropertyReply {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 0;
  std::string bytes;
};

xcb_get_property_cookie_t AskProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property,
                                      uint32_t units = 1024) {
  return xcb_get_property(x.Get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
}

PropertyReply TakeProperty(X11Connection& x, xcb_get_property_cookie_t cookie) {
  PropertyReply result;
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x.Get(), cookie, nullptr));
  if (!reply || reply->type == XCB_NONE) return result;
  result.type = reply->type;
  result.format = reply->format;
  const int length = xcb_get_property_value_length(reply.get());
  if (length > 0) {
    result.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<size_t>(length));
  }
  return result;
}

std::vector<uint32_t> Values32(const PropertyReply& reply) {
  std::vector<uint32_t> values;
  if (reply.format != 32) return values;
  values.resize(reply.bytes.size() / 4);
  if (!values.empty()) std::memcpy(values.data(), reply.bytes.data(), values.size() * 4);
  return values;
}

bool Contains(const std::vector<uint32_t>& values, xcb_atom_t atom) {
  return atom != XCB_NONE && std::find(values.begin(), values.end(), atom) != values.end();
}

// At most 499 UTF-16 units, cut at the first NUL, as a title buffer of 500 would hold.
std::string LimitTitle(const QString& text) {
  QString title = text;
  const qsizetype nul = title.indexOf(QChar(u'\0'));
  if (nul >= 0) title.truncate(nul);
  if (title.size() > kTitleUnits) {
    title.truncate(kTitleUnits);
    if (title.back().isHighSurrogate()) title.chop(1);
  }
  return title.toStdString();
}

std::string WindowTitle(X11Connection& x, const PropertyReply& netName,
                        const PropertyReply& wmName) {
  if (netName.format == 8 && !netName.bytes.empty()) {
    return LimitTitle(
        QString::fromUtf8(netName.bytes.data(), static_cast<qsizetype>(netName.bytes.size())));
  }
  if (wmName.format != 8 || wmName.bytes.empty()) return {};
  if (wmName.type == x.Atom("UTF8_STRING")) {
    return LimitTitle(
        QString::fromUtf8(wmName.bytes.data(), static_cast<qsizetype>(wmName.bytes.size())));
  }
  // STRING is Latin-1; compound text is read the same way, which holds for its ASCII part.
  return LimitTitle(
      QString::fromLatin1(wmName.bytes.data(), static_cast<qsizetype>(wmName.bytes.size())));
}

// ---- Icons -------------------------------------------------------------------------------

// Application pictures come at 128 x 128, scaled up or down to fit.
QImage FitIcon(const QImage& image) {
  if (image.isNull()) return {};
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (argb.size().boundedTo(QSize(kIconSide, kIconSide)) == argb.size() &&
      (argb.width() == kIconSide || argb.height() == kIconSide)) {
    return argb;
  }
  return argb.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage LoadIconFile(const QString& path) {
  QImageReader reader(path);
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) ||
      path.endsWith(QStringLiteral(".svgz"), Qt::CaseInsensitive)) {
    reader.setScaledSize(QSize(kIconSide, kIconSide));
  }
  return FitIcon(reader.read());
}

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

// The icon named by a desktop entry: a file path, or a name looked up in the fallback theme
// ("hicolor") and the pixmaps folders, the sizes nearest the wanted one first.
QImage LoadNamedIcon(const QString& icon, const QStringList& dataDirs) {
  if (icon.isEmpty()) return {};
  if (QDir::isAbsolutePath(icon)) return LoadIconFile(icon);
  static const char* const kSizes[] = {"128x128", "256x256", "scalable", "512x512", "96x96",
                                       "64x64",   "48x48",   "32x32",    "24x24",   "16x16"};
  static const char* const kExtensions[] = {".png", ".svg", ".xpm"};
  for (const QString& dir : dataDirs) {
    for (const char* size : kSizes) {
      for (const char* extension : kExtensions) {
        const QString path = dir + QStringLiteral("/icons/hicolor/") + QLatin1String(size) +
                             QStringLiteral("/apps/") + icon + QLatin1String(extension);
        if (QFileInfo::exists(path)) return LoadIconFile(path);
      }
    }
  }
  for (const QString& dir : dataDirs) {
    for (const char* extension : kExtensions) {
      const QString path = dir + QStringLiteral("/pixmaps/") + icon + QLatin1String(extension);
      if (QFileInfo::exists(path)) return LoadIconFile(path);
    }
  }
  return {};
}

struct DesktopEntry {
  QString baseName;
  QString program;  // TryExec, else the first word of Exec
  QString icon;
  QString wmClass;
};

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
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QStringLiteral("Exec"))
      exec = value;
    else if (key == QStringLiteral("TryExec"))
      tryExec = value;
    else if (key == QStringLiteral("Icon"))
      entry->icon = value;
    else if (key == QStringLiteral("StartupWMClass"))
      entry->wmClass = value;
    else if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
      return false;
  }
  QString program = tryExec;
  if (program.isEmpty()) {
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
  entry->baseName = QFileInfo(path).completeBaseName();
  return !entry->icon.isEmpty();
}

QString ResolveProgram(const QString& program) {
  if (program.isEmpty()) return {};
  QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return {};
  return QFileInfo(path).canonicalFilePath();
}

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

// The icon of the desktop entry that names the window's class, else its executable, else whose
// file is named after the class.
QImage ApplicationIcon(const std::vector<DesktopEntry>& entries, const QStringList& dataDirs,
                       const std::string& executable, const QString& instance,
                       const QString& windowClass) {
  const auto pick = [&](auto matches) -> QImage {
    for (const DesktopEntry& entry : entries) {
      if (!matches(entry)) continue;
      QImage icon = LoadNamedIcon(entry.icon, dataDirs);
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
  if (!executable.empty()) {
    const QString exe = QString::fromStdString(executable);
    icon = pick([&](const DesktopEntry& e) { return ResolveProgram(e.program) == exe; });
    if (!icon.isNull()) return icon;
  }
  if (!windowClass.isEmpty() || !instance.isEmpty()) {
    icon = pick([&](const DesktopEntry& e) {
      return (!windowClass.isEmpty() &&
              e.baseName.compare(windowClass, Qt::CaseInsensitive) == 0) ||
             (!instance.isEmpty() && e.baseName.compare(instance, Qt::CaseInsensitive) == 0);
    });
  }
  return icon;
}

QString ProcessExecutablePath(uint32_t pid) {
  if (pid == 0) return {};
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

std::string ProcessExecutable(uint32_t pid) {
  const QString path = ProcessExecutablePath(pid);
  return path.isEmpty() ? std::string() : QFileInfo(path).canonicalFilePath().toStdString();
}

// The largest picture of _NET_WM_ICON (width, height, then ARGB rows, repeated).
QImage NetWmIcon(X11Connection& x, xcb_window_t window) {
  // Up to 4 MiB of property: several pictures of up to 512 x 512.
  const PropertyReply reply =
      TakeProperty(x, AskProperty(x, window, x.Atom("_NET_WM_ICON"), 1u << 20));
  const std::vector<uint32_t> values = Values32(reply);
  size_t best = 0;
  uint64_t bestArea = 0;
  for (size_t at = 0; at + 2 <= values.size();) {
    const uint64_t width = values[at];
    const uint64_t height = values[at + 1];
    const uint64_t area = width * height;
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        area > values.size() - at - 2) {
      break;
    }
    if (area > bestArea) {
      bestArea = area;
      best = at;
    }
    at += 2 + area;
  }
  if (bestArea == 0) return {};
  const int width = static_cast<int>(values[best]);
  const int height = static_cast<int>(values[best + 1]);
  QImage image(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return {};
  for (int row = 0; row < height; ++row) {
    std::memcpy(image.scanLine(row), &values[best + 2 + static_cast<size_t>(row) * width],
                static_cast<size_t>(width) * 4);
  }
  return image;
}

// A plain application window: what a window without any icon of its own shows.
QImage DefaultApplicationIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(64, 64, 64));
  painter.setBrush(QColor(255, 255, 255));
  painter.drawRect(2, 4, 27, 23);
  painter.fillRect(3, 5, 26, 5, QColor(0, 84, 166));
  painter.end();
  return image;
}

}  // namespace

bool EnumerateTopLevelWindows(std::vector<TopLevelWindowInfo>* windows) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return false;
  const std::optional<std::vector<uint32_t>> stacking = ReadProperty32(
      *x, x->Root(), x->Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 1u << 16);
  if (!stacking) return false;

  const xcb_atom_t netName = x->Atom("_NET_WM_NAME");
  const xcb_atom_t netPid = x->Atom("_NET_WM_PID");
  const xcb_atom_t netState = x->Atom("_NET_WM_STATE");
  const xcb_atom_t hidden = x->Atom("_NET_WM_STATE_HIDDEN");
  const xcb_atom_t netType = x->Atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t typeNormal = x->Atom("_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t typeDesktop = x->Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  const xcb_atom_t typeDock = x->Atom("_NET_WM_WINDOW_TYPE_DOCK");
  const xcb_atom_t wmState = x->Atom("WM_STATE");

  struct Pending {
    xcb_window_t window;
    xcb_get_property_cookie_t netName, wmName, pid, state, type, transient, wmState, wmClass;
    xcb_get_window_attributes_cookie_t attributes;
  };
  // The stacking list runs bottom to top; ask for everything first, then read the replies.
  std::vector<Pending> pending;
  pending.reserve(stacking->size());
  for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
    const xcb_window_t window = *it;
    pending.push_back({window, AskProperty(*x, window, netName),
                       AskProperty(*x, window, XCB_ATOM_WM_NAME), AskProperty(*x, window, netPid),
                       AskProperty(*x, window, netState), AskProperty(*x, window, netType),
                       AskProperty(*x, window, XCB_ATOM_WM_TRANSIENT_FOR),
                       AskProperty(*x, window, wmState), AskProperty(*x, window, XCB_ATOM_WM_CLASS),
                       xcb_get_window_attributes(x->Get(), window)});
  }
  for (const Pending& p : pending) {
    TopLevelWindowInfo info;
    info.handle = p.window;
    const PropertyReply name = TakeProperty(*x, p.netName);
    const PropertyReply legacyName = TakeProperty(*x, p.wmName);
    info.title = WindowTitle(*x, name, legacyName);
    const std::vector<uint32_t> pid = Values32(TakeProperty(*x, p.pid));
    info.pid = pid.empty() ? 0 : pid[0];
    const std::vector<uint32_t> states = Values32(TakeProperty(*x, p.state));
    const std::vector<uint32_t> types = Values32(TakeProperty(*x, p.type));
    const std::vector<uint32_t> owner = Values32(TakeProperty(*x, p.transient));
    const std::vector<uint32_t> icccmState = Values32(TakeProperty(*x, p.wmState));
    const PropertyReply wmClass = TakeProperty(*x, p.wmClass);
    if (wmClass.format == 8) {
      // Two NUL-terminated names: the instance, then the class.
      const QList<QByteArray> parts = QByteArray::fromStdString(wmClass.bytes).split('\0');
      if (!parts.isEmpty()) info.instance_name = parts[0].toStdString();
      if (parts.size() > 1) info.class_name = parts[1].toStdString();
    }
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x->Get(), p.attributes, nullptr));
    if (!attributes) continue;  // closed meanwhile

    info.minimised =
        Contains(states, hidden) || (!icccmState.empty() && icccmState[0] == kIconicState);
    info.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE || info.minimised;
    info.owned = !owner.empty() && owner[0] != XCB_NONE && owner[0] != x->Root();
    // The first type the window names is the one it wants.
    info.app_window = !types.empty() && types[0] == typeNormal;
    info.shell_window = Contains(types, typeDesktop) || Contains(types, typeDock);
    windows->push_back(std::move(info));
  }
  return true;
}

std::string WindowApplicationId(int64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || window <= 0 || window > UINT32_MAX) return {};
  const std::optional<std::vector<uint32_t>> pid = ReadProperty32(
      *x, static_cast<xcb_window_t>(window), x->Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
  if (!pid || pid->empty()) return {};
  const QString path = ProcessExecutablePath((*pid)[0]);
  if (path.isEmpty()) return {};
  return QFileInfo(path).fileName().toLower().toStdString();
}

std::vector<QImage> TopLevelWindowIcons(const std::vector<TopLevelWindowInfo>& windows) {
  std::vector<QImage> icons;
  if (windows.empty()) return icons;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  const QStringList dataDirs = DataDirs();
  const std::vector<DesktopEntry> entries = ReadDesktopEntries(dataDirs);
  for (const TopLevelWindowInfo& window : windows) {
    QImage icon = ApplicationIcon(entries, dataDirs, ProcessExecutable(window.pid),
                                  QString::fromStdString(window.instance_name),
                                  QString::fromStdString(window.class_name));
    if (icon.isNull() && x) icon = NetWmIcon(*x, static_cast<xcb_window_t>(window.handle));
    if (icon.isNull()) icon = DefaultApplicationIcon();
    icons.push_back(std::move(icon));
  }
  return icons;
}
