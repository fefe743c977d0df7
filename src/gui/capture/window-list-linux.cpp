// Top-level windows from the window manager's EWMH lists; icons from the desktop entry of the
// window's application, else the window's _NET_WM_ICON.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/capture/desktop-entries-linux.h"
#include "gui/capture/window-list.h"

namespace {

constexpr int kIconSide = 128;
constexpr int kTitleUnits = 499;
// ICCCM WM_STATE value of an iconified window.
constexpr uint32_t kIconicState = 3;

// The defaults stand for a property that is missing or could not be read, so callers test the
// format and the bytes instead of a separate error flag.
struct PropertyReply {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 0;
  std::string bytes;
};

// Sends the request without waiting for the answer. The length counts 32-bit units, so the default
// of 1024 reads at most 4096 bytes and cuts a longer value. Each cookie needs one TakeProperty, or
// its reply stays held by the connection.
xcb_get_property_cookie_t AskProperty(X11Connection& x, xcb_window_t window, xcb_atom_t property,
                                      uint32_t units = 1024) {
  return xcb_get_property(x.Get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
}

// Waits for the reply to one cookie. With a null error pointer xcb discards the error, so a window
// closed meanwhile gives the same empty result as a missing property.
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

// Only format 32 data is read as numbers: 12 bytes give 3 values, and a trailing partial value is
// dropped. Copying avoids reading integers through a character buffer that need not be aligned for
// them.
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
    // The cut can fall inside a surrogate pair; dropping the orphaned first half leaves 498 units
    // rather than a broken character.
    if (title.back().isHighSurrogate()) title.chop(1);
  }
  return title.toStdString();
}

// A non-empty _NET_WM_NAME wins, being UTF-8; WM_NAME is the fallback and is decoded by its type.
// With neither the title is empty, and IsShareableWindow then rejects the window.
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

}  // namespace

// Appends to the list without clearing it, topmost window first. False means there is no X
// connection or no stacking list; a single window that vanishes is merely skipped.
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

  // The unanswered requests for one window. Sending them for all windows before reading costs
  // about one round trip in total instead of one per property.
  struct Pending {
    xcb_window_t window;
    xcb_get_property_cookie_t netName, wmName, pid, state, type, transient, wmState, wmClass;
    xcb_get_window_attributes_cookie_t attributes;
  };
  // The stacking list runs bottom to top; ask for everything first, then read the replies.
  std::vector<Pending> pending;
  pending.reserve(stacking->size());
  // Walking backwards turns a stacking list of a, b, c into c, b, a.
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
    // All the replies of a window are taken before the attributes are checked, so that skipping a
    // closed window leaves none unread in the connection.
    const PropertyReply name = TakeProperty(*x, p.netName);
    const PropertyReply legacyName = TakeProperty(*x, p.wmName);
    info.title = WindowTitle(*x, name, legacyName);
    const std::vector<uint32_t> pid = Values32(TakeProperty(*x, p.pid));
    // Zero means the process is unknown; IsShareableWindow tests for it before comparing process
    // ids.
    info.pid = pid.empty() ? 0 : pid[0];
    const std::vector<uint32_t> states = Values32(TakeProperty(*x, p.state));
    const std::vector<uint32_t> types = Values32(TakeProperty(*x, p.type));
    const std::vector<uint32_t> owner = Values32(TakeProperty(*x, p.transient));
    const std::vector<uint32_t> icccmState = Values32(TakeProperty(*x, p.wmState));
    const PropertyReply wmClass = TakeProperty(*x, p.wmClass);
    if (wmClass.format == 8) {
      // Two NUL-terminated names: the instance, then the class.
      const QList<QByteArray> parts = QByteArray::fromStdString(wmClass.bytes).split('\0');
      // The bytes "term\0Term\0" split into "term", "Term" and an empty tail, so only the first
      // two parts count.
      if (!parts.isEmpty()) info.instance_name = parts[0].toStdString();
      if (parts.size() > 1) info.class_name = parts[1].toStdString();
    }
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x->Get(), p.attributes, nullptr));
    if (!attributes) continue;  // closed meanwhile

    info.minimised =
        Contains(states, hidden) || (!icccmState.empty() && icccmState[0] == kIconicState);
    // A minimised window is often unmapped. Without the second condition IsShareableWindow would
    // drop the currently shared window once it is minimised, although it exempts that window from
    // its minimised test.
    info.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE || info.minimised;
    // A window transient for the root has no particular owner window, so it does not count as
    // owned.
    info.owned = !owner.empty() && owner[0] != XCB_NONE && owner[0] != x->Root();
    // The first type the window names is the one it wants.
    info.app_window = !types.empty() && types[0] == typeNormal;
    // Unlike the normal type, these two count at any position in the type list.
    info.shell_window = Contains(types, typeDesktop) || Contains(types, typeDock);
    windows->push_back(std::move(info));
  }
  return true;
}

// Gives exactly one icon per window, in the order of the input, because the caller pairs them by
// index. The desktop entries are read once for the whole batch.
std::vector<QImage> TopLevelWindowIcons(const std::vector<TopLevelWindowInfo>& windows) {
  std::vector<QImage> icons;
  if (windows.empty()) return icons;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  const QStringList dataDirs = DataDirs();
  const std::vector<DesktopEntry> entries = ReadDesktopEntries(dataDirs);
  for (const TopLevelWindowInfo& window : windows) {
    QImage icon = DesktopEntryIcon(entries, dataDirs, ProcessExecutable(window.pid),
                                   QString::fromStdString(window.instance_name),
                                   QString::fromStdString(window.class_name), kIconSide);
    // Without a connection this step is skipped and the default icon serves.
    if (icon.isNull() && x) icon = NetWmIcon(*x, static_cast<xcb_window_t>(window.handle));
    if (icon.isNull()) icon = DefaultApplicationIcon();
    icons.push_back(std::move(icon));
  }
  return icons;
}
