// Applications from /proc/PID/exe, names and icons from desktop entries, windows from EWMH.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/capture/app-inspection.h"
#include "gui/capture/desktop-entries-linux.h"

namespace {

// AppIdByProcessCache: dropped whole every two seconds, so an exited process's id and a
// failed lookup live at most that long.
constexpr int64_t kCacheLifetimeNs = 2'000'000'000;
// Guards the map and the drop time below. It is not recursive and ApplicationIdOfProcess holds it
// across its ProcessExecutable call, so nothing run under it may come back to the cache functions.
std::mutex cacheMutex;
std::map<uint32_t, std::string> appIdByProcessCache;
// Starting at 0, it normally makes the first ApplicationIdOfProcess call clear the map, along with
// ids that CacheApplicationId put in before.
int64_t cacheDroppedAt = 0;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Text without a slash is returned whole; a path ending in a slash gives an empty name.
QString FileName(const std::string& path) {
  const QString text = QString::fromStdString(path);
  const qsizetype slash = text.lastIndexOf(u'/');
  return slash < 0 ? text : text.mid(slash + 1);
}

std::string IdOf(const QString& fileName) { return fileName.toLower().toStdString(); }

// X window ids are 32 bits wide and 0 means no window, so this test has to come before the
// narrowing casts to xcb_window_t.
bool ValidWindow(int64_t window) { return window > 0 && window <= UINT32_MAX; }

// The desktop entry whose program is the executable named `id`; null when none.
const DesktopEntry* EntryOfApplication(const std::vector<DesktopEntry>& entries,
                                       const std::string& id, QString* path) {
  for (const DesktopEntry& entry : entries) {
    const QString resolved = ResolveProgram(entry.program);
    if (resolved.isEmpty() || IdOf(QFileInfo(resolved).fileName()) != id) continue;
    if (path) *path = resolved;
    // Points into the caller's vector and is good only as long as that lives;
    // ExecutablePathOfApplication passes a temporary and so uses nothing but the path.
    return &entry;
  }
  return nullptr;
}

std::vector<xcb_window_t> ClientsTopmostFirst(X11Connection& x) {
  std::vector<xcb_window_t> clients;
  const std::optional<std::vector<uint32_t>> stacking = ReadProperty32(
      x, x.Root(), x.Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 1u << 16);
  // The window manager lists the clients bottom to top, hence the reversed copy; without the
  // property the list stays empty.
  if (stacking) clients.assign(stacking->rbegin(), stacking->rend());
  return clients;
}

// Takes the window's own _NET_WM_PID first, where 0 counts as unset, then asks the X-Resource
// extension; 0 means that neither gave an answer.
uint32_t ProcessOfClient(X11Connection& x, xcb_window_t window) {
  const std::optional<std::vector<uint32_t>> pid =
      ReadProperty32(x, window, x.Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
  if (pid && !pid->empty() && (*pid)[0] != 0) return (*pid)[0];
  // Without the property the server still knows the process of a local client.
  if (!x.Extensions().res) return 0;
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
      x.Get(), xcb_res_query_client_ids(x.Get(), 1, &spec), nullptr));
  if (!reply) return 0;
  for (xcb_res_client_id_value_iterator_t it =
           xcb_res_query_client_ids_ids_iterator(reply.get());
       it.rem > 0; xcb_res_client_id_value_next(&it)) {
    // The value may be read only from an entry of the process-id kind that holds at least one
    // word; others are passed over.
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    return *xcb_res_client_id_value_value(it.data);
  }
  return 0;
}

}  // namespace

// The id keeps the ending that the name loses: /opt/Game.exe gives the id "game.exe" and the name
// "Game", until a desktop entry for the same file supplies its own Name.
ApplicationRecord ApplicationFromPath(const std::string& path) {
  const QString fileName = FileName(path);
  ApplicationRecord record;
  record.id = IdOf(fileName);
  QString name = fileName;
  if (name.size() > 4 && name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
  record.name = name.toStdString();
  const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
  // The canonical path is empty when the file does not exist. Without this test an entry whose
  // program resolves to nothing would compare equal to it and lend its name.
  if (!canonical.isEmpty()) {
    for (const DesktopEntry& entry : ReadDesktopEntries(DataDirs())) {
      if (entry.name.isEmpty() || ResolveProgram(entry.program) != canonical) continue;
      record.name = entry.name.toStdString();
      break;
    }
  }
  return record;
}

bool ApplicationFromExecutablePath(const std::string& path, ApplicationRecord* record) {
  const QFileInfo info(QString::fromStdString(path));
  // Directories usually carry the execute bit too, so isFile is needed beside it. On failure the
  // record is left as it was.
  if (path.empty() || !info.isFile() || !info.isExecutable()) return false;
  *record = ApplicationFromPath(path);
  return true;
}

bool ApplicationOfProcess(uint32_t pid, ApplicationRecord* record) {
  const std::string executable = ProcessExecutable(pid);
  if (executable.empty()) return false;
  *record = ApplicationFromPath(executable);
  return true;
}

std::string ApplicationIdOfProcess(uint32_t pid) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  const int64_t now = SteadyNs();
  // The age is that of the whole map, not of an entry: an id stored 1.5 s after a drop is due to
  // go 0.5 s later.
  if (now - cacheDroppedAt > kCacheLifetimeNs) {
    appIdByProcessCache.clear();
    cacheDroppedAt = now;
  }
  auto it = appIdByProcessCache.find(pid);
  if (it != appIdByProcessCache.end()) return it->second;
  // Only the file name counts: no desktop entries are read for an id.
  const std::string executable = ProcessExecutable(pid);
  const std::string id = executable.empty() ? std::string() : IdOf(FileName(executable));
  // A failed lookup is stored as an empty id, so it too is answered from the map until the next
  // drop.
  appIdByProcessCache[pid] = id;
  return id;
}

// Does not look at the age, so an id stays visible here until ApplicationIdOfProcess or
// DropApplicationIdCache clears the map. No value means not cached; an empty string is a
// remembered failure.
std::optional<std::string> CachedApplicationId(uint32_t pid) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  auto it = appIdByProcessCache.find(pid);
  if (it == appIdByProcessCache.end()) return std::nullopt;
  return it->second;
}

// Replaces an id already held for the process and leaves the drop time alone, so the new one goes
// with the rest of the map.
void CacheApplicationId(uint32_t pid, const std::string& id) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  appIdByProcessCache[pid] = id;
}

void DropApplicationIdCache() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  appIdByProcessCache.clear();
  // Restarting the period gives ids cached from now on the full two seconds.
  cacheDroppedAt = SteadyNs();
}

uint32_t ProcessOfWindow(int64_t window) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !ValidWindow(window)) return 0;
  return ProcessOfClient(*x, static_cast<xcb_window_t>(window));
}

std::string ApplicationIdOfWindow(int64_t window) {
  const uint32_t pid = ProcessOfWindow(window);
  return pid == 0 ? std::string() : ApplicationIdOfProcess(pid);
}

bool IsAltTabWindow(int64_t handle) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !ValidWindow(handle)) return false;
  const xcb_window_t window = static_cast<xcb_window_t>(handle);
  XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x->Get(), xcb_get_window_attributes(x->Get(), window), nullptr));
  // Viewable means that the window and all its ancestors are mapped. A window that is already
  // destroyed yields no attributes and is turned down here as well.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  const std::optional<std::vector<uint32_t>> owner =
      ReadProperty32(*x, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
  if (owner && !owner->empty() && (*owner)[0] != XCB_NONE) return false;
  const std::optional<std::vector<uint32_t>> types =
      ReadProperty32(*x, window, x->Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32);
  // Only the first type counts, as EWMH has clients list them in order of preference; a window
  // without any type passes as normal.
  if (types && !types->empty() && (*types)[0] != x->Atom("_NET_WM_WINDOW_TYPE_NORMAL")) {
    return false;
  }
  const std::optional<std::vector<uint32_t>> states =
      ReadProperty32(*x, window, x->Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 64);
  const xcb_atom_t skip = x->Atom("_NET_WM_STATE_SKIP_TASKBAR");
  if (states && std::find(states->begin(), states->end(), skip) != states->end()) return false;
  // Either title will do: older clients may set WM_NAME alone.
  if (ReadTextProperty(*x, window, x->Atom("_NET_WM_NAME")).empty() &&
      ReadTextProperty(*x, window, XCB_ATOM_WM_NAME).empty()) {
    return false;
  }
  // On another desktop counts as hidden; "all desktops" (0xFFFFFFFF) and no answer do not.
  const std::optional<std::vector<uint32_t>> desktop =
      ReadProperty32(*x, window, x->Atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 1);
  const std::optional<std::vector<uint32_t>> current =
      ReadProperty32(*x, x->Root(), x->Atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 1);
  if (desktop && !desktop->empty() && current && !current->empty() &&
      (*desktop)[0] != 0xFFFFFFFFu && (*desktop)[0] != (*current)[0]) {
    return false;
  }
  return true;
}

bool IsShellWindow(int64_t handle) {
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x || !ValidWindow(handle)) return false;
  const xcb_window_t window = static_cast<xcb_window_t>(handle);
  if (window == x->Root()) return true;
  const std::optional<std::vector<uint32_t>> types =
      ReadProperty32(*x, window, x->Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32);
  if (!types) return false;
  const xcb_atom_t desktop = x->Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  const xcb_atom_t dock = x->Atom("_NET_WM_WINDOW_TYPE_DOCK");
  // A desktop or dock type counts at any place in the list, whereas IsAltTabWindow judges by the
  // first one.
  return std::any_of(types->begin(), types->end(),
                     [&](uint32_t t) { return t == desktop || t == dock; });
}

std::vector<ApplicationRecord> ListApplicationsWithWindows() {
  std::vector<ApplicationRecord> records;
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  if (!x) return records;
  const uint32_t own = static_cast<uint32_t>(getpid());
  std::set<uint32_t> seenProcesses;
  std::set<std::string> seenIds;
  for (xcb_window_t window : ClientsTopmostFirst(*x)) {
    const uint32_t pid = ProcessOfClient(*x, window);
    // The window is tested before its process is marked as seen, so a dialog or hidden window on
    // top does not use up the process's one look.
    if (pid == 0 || pid == own || !IsAltTabWindow(window)) continue;
    // Only a process's first window is looked at, and a failed one is not tried again.
    if (!seenProcesses.insert(pid).second) continue;
    ApplicationRecord record;
    if (!ApplicationOfProcess(pid, &record)) continue;
    // Several processes of one program share an id; the one with the topmost suitable window
    // supplies the record.
    if (seenIds.insert(record.id).second) records.push_back(std::move(record));
  }
  // Being stable, the sort leaves applications of equal name in stacking order, topmost first.
  std::stable_sort(records.begin(), records.end(),
                   [](const ApplicationRecord& a, const ApplicationRecord& b) {
                     return a.name < b.name;
                   });
  return records;
}

std::string ExecutablePathOfApplication(const ApplicationRecord& record) {
  if (record.id.empty()) return {};
  QString path;
  if (EntryOfApplication(ReadDesktopEntries(DataDirs()), record.id, &path)) {
    return path.toStdString();
  }
  // PATH, where the file's name may differ from the id in case only.
  const QByteArray searchPath = qgetenv("PATH");
  // An empty element of PATH stands for the current directory by convention; it is skipped here.
  // The first directory with a match wins.
  for (const QString& dir : QString::fromLocal8Bit(searchPath).split(u':', Qt::SkipEmptyParts)) {
    const QDir folder(dir);
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Executable)) {
      if (IdOf(file.fileName()) == record.id) return file.absoluteFilePath().toStdString();
    }
  }
  return {};
}

std::string RunningExecutablePath(const ApplicationRecord& record) {
  if (record.id.empty()) return {};
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const uint32_t pid = entry.toUInt(&number);
    // /proc also holds directories such as "sys" and "self", which are not processes.
    if (!number) continue;
    const std::string executable = ProcessExecutable(pid);
    if (!executable.empty() && IdOf(FileName(executable)) == record.id) return executable;
  }
  return {};
}

// Costs as much as the full search, with desktop entries and possibly every PATH directory read on
// each call.
bool ApplicationHasExecutable(const ApplicationRecord& record) {
  return !ExecutablePathOfApplication(record).empty();
}

QImage ApplicationIcon(const ApplicationRecord& record, int size) {
  if (size <= 0) return {};
  const QStringList dataDirs = DataDirs();
  const std::vector<DesktopEntry> entries = ReadDesktopEntries(dataDirs);
  if (!record.id.empty()) {
    // EntryOfApplication would stop at the first match; here an entry that has no icon, or one
    // that does not load, gives way to the next entry of the same program.
    for (const DesktopEntry& entry : entries) {
      if (entry.icon.isEmpty()) continue;
      const QString resolved = ResolveProgram(entry.program);
      if (resolved.isEmpty() || IdOf(QFileInfo(resolved).fileName()) != record.id) continue;
      QImage icon = LoadNamedIcon(entry.icon, dataDirs, size);
      if (!icon.isNull()) return icon;
    }
    if (std::shared_ptr<X11Connection> x = X11Connection::Shared()) {
      for (xcb_window_t window : ClientsTopmostFirst(*x)) {
        // The id comes from the two-second cache, which keeps this cheap over many windows;
        // IsAltTabWindow stands last because it makes several requests to the server.
        const uint32_t pid = ProcessOfClient(*x, window);
        // Dialogs and hidden windows may carry the window manager's stock picture.
        if (pid == 0 || ApplicationIdOfProcess(pid) != record.id || !IsAltTabWindow(window)) {
          continue;
        }
        QImage icon = NetWmIcon(*x, window);
        if (!icon.isNull()) {
          // The size is a bounding square: a 64 by 32 icon asked for at 48 comes back as 48 by 24.
          return icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
      }
    }
  }
  // Also the answer for a record with an empty id, which skips both searches above.
  return LoadNamedIcon(QStringLiteral("application-x-executable"), dataDirs, size);
}
