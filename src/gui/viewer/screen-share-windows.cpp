// The windows manager's bookkeeping: which shares have windows, their titles, opening, closing
// and staying closed as presenters and sources come and go.
#include "gui/viewer/screen-share-windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/session-bar-frame.h"

namespace {

// Keeps windows for shared screens in step with two feeds: the presenter list from SetPresenters
// and the frame sources seen by OnFrame and pruned by SyncWithSources. Windows are filed by key,
// which is the session token alone or, for an extra screen, the token, a slash and the share id. A
// window is closed once its key is neither a presenter nor has a source. Keys in closedByUser_ are
// not opened again by either feed until ShowScreen lifts the mark or the share ends. Restrictions,
// cursor shapes and share descriptions are stored by session token, so they may arrive before the
// window does.
constexpr char kScreenMark[] = "-screen-";
constexpr qsizetype kShortestScreenShareId = 8;

bool NamesAnExtraShare(const QString& shareId) {
  return shareId.size() >= kShortestScreenShareId && shareId.contains(kScreenMark);
}

}  // namespace

ScreenShareWindows::ScreenShareWindows(QObject* parent) : QObject(parent) {
  VLOG(kLogVerbose) << "ScreenShareWindows: create";
}

ScreenShareWindows::~ScreenShareWindows() {
  for (auto& [key, entry] : windows_) {
    // Disconnecting first keeps signals sent during the deletion from reaching a manager that is
    // being destroyed.
    disconnect(entry.window, nullptr, this, nullptr);
    // The view has to let go of the window before the pointer becomes invalid.
    if (view_) view_->DetachInputSource(entry.window);
    delete entry.window;
  }
  windows_.clear();
  barProvider_ = nullptr;
  placementProvider_ = nullptr;
  VLOG(kLogVerbose) << "ScreenShareWindows: destroy";
}

void ScreenShareWindows::SetEncoderAndView(SessionCommandEncoder* encoder,
                                           NativeClientWidget* view) {
  // Either pointer may be null, as each use checks. OpenWindow attaches a window only to the view
  // set at that moment, so set it before windows open.
  encoder_ = encoder;
  view_ = view;
}

void ScreenShareWindows::SetBarProvider(ShareWindowBarProvider provider) {
  barProvider_ = std::move(provider);
}

void ScreenShareWindows::SetPlacementProvider(ShareWindowPlacementProvider provider) {
  placementProvider_ = std::move(provider);
}

void ScreenShareWindows::SetToolBarShown(bool shown) {
  // Remembered as well, because OpenWindow gives a new bar frame the same visibility.
  toolBarShown_ = shown;
  for (auto& [key, entry] : windows_) {
    if (entry.barFrame) entry.barFrame->setVisible(shown);
  }
}

QString ScreenShareWindows::SourceKey(const ScreenShareSource& source) {
  const QString token = QString::fromStdString(source.SessionToken());
  const QString shareId = QString::fromStdString(source.ShareId());
  // Token "77" with share id "x-screen-w5" gives "77/x-screen-w5"; a share id without the mark
  // gives just "77".
  return NamesAnExtraShare(shareId) ? token + "/" + shareId : token;
}

QString ScreenShareWindows::SessionTokenOfKey(const QString& key) {
  const qsizetype slash = key.indexOf('/');
  return slash < 0 ? key : key.left(slash);
}

bool ScreenShareWindows::IsExtraScreenKey(const QString& key) { return key.contains('/'); }

QString ScreenShareWindows::ScreenPartOfKey(const QString& key) {
  const qsizetype slash = key.indexOf('/');
  const QString rest = slash < 0 ? key : key.mid(slash + 1);
  if (!NamesAnExtraShare(rest)) return QString();
  // Returns what follows the last mark: in "x-screen-w5" the mark starts at 1 and is 8 long, so
  // "w5" is left from 9. The - 1 leaves out the terminating null that sizeof counts.
  return rest.mid(rest.lastIndexOf(kScreenMark) + qsizetype(sizeof(kScreenMark) - 1));
}

// Here share_id is only the part after the mark, such as "w5". The search covers open windows, so
// a share without one gives a null string.
QString ScreenShareWindows::FindShareKey(const QString& session_token,
                                         const QString& share_id) const {
  const QString prefix = session_token + "/";
  const QString suffix = kScreenMark + share_id;
  for (const auto& [key, entry] : windows_) {
    if (key.startsWith(prefix) && key.endsWith(suffix)) return key;
  }
  return QString();
}

// Several source ids can map to one key; the key has a source until the last of them is erased.
bool ScreenShareWindows::HasSource(const QString& key) const {
  for (const auto& [id, sourceKey] : sourceKeys_) {
    if (sourceKey == key) return true;
  }
  return false;
}

ScreenShareWindow* ScreenShareWindows::WindowOf(const QString& key) const {
  const auto it = windows_.find(key);
  return it == windows_.end() ? nullptr : it->second.window;
}

SessionBarFrame* ScreenShareWindows::BarFrameOf(const QString& key) const {
  const auto it = windows_.find(key);
  return it == windows_.end() ? nullptr : it->second.barFrame.data();
}

// Callers make sure that the key has no window yet, since the assignment to windows_ would replace
// the entry and lose the old window.
ScreenShareWindow* ScreenShareWindows::OpenWindow(const QString& key,
                                                  const QString& presenter_name) {
  // Created without a parent, so the manager has to delete it, in RemoveWindow or in the
  // destructor.
  auto* window = new ScreenShareWindow(presenter_name);
  connect(window, &ScreenShareWindow::ClosedByUserSignal, this,
          [this, key, window] { OnClosedByUser(key, window); });
  ConnectRouting(key, window);
  // The share id stays empty until OnFrame fills it in from the source.
  windows_[key] = ShareWindowEntry{window, std::string(), nullptr, QString()};
  if (view_) view_->AttachInputSource(window);
  const QString token = SessionTokenOfKey(key);
  if (barProvider_) {
    if (QObject* bar = barProvider_(token, key, window)) {
      auto* barWidget = qobject_cast<QWidget*>(bar);
      // A provider may return null or an object that is not a widget; the window then has no bar
      // frame.
      if (barWidget) {
        auto* frame = new SessionBarFrame(barWidget, window);
        frame->setVisible(toolBarShown_);
        windows_[key].barFrame = frame;
      }
    }
  }
  // Catches up on what SetShareInfo and SetCursorShape stored for the session before this window
  // existed.
  if (const auto info = shareInfos_.find(token); info != shareInfos_.end()) {
    window->SetRestriction(info->second);
  }
  if (const auto shape = cursorShapes_.find(token); shape != cursorShapes_.end()) {
    window->SetCursorShape(shape->second);
  }
  // Bound to the token, so a quality asked for in an extra screen's window counts for the whole
  // session.
  connect(window, &ScreenShareWindow::QualityAskedSignal, this,
          [this, token](const QString& quality) { OnQualityAsked(token, quality); });
  // Only the session's main window asks for this on opening; an extra screen leaves the session's
  // quality as it is.
  if (encoder_ && !IsExtraScreenKey(key)) encoder_->SendScreenQuality(token.toStdString(), "best_image");
  Place(window);
  window->show();
  VLOG(kLogInfo) << "ScreenShareWindows: showing the share of " << key.toStdString();
  emit PresentersChangedSignal();
  return window;
}

void ScreenShareWindows::Place(ScreenShareWindow* window) {
  const QRect rect = placementProvider_ ? placementProvider_() : QRect();
  // No provider, a null rectangle or a centre on no screen leaves the position to the window
  // system.
  if (rect.isNull()) return;
  QScreen* screen = QGuiApplication::screenAt(rect.center());
  if (!screen) return;
  QRect frame = window->frameGeometry();
  // Centres in the area free of task bars: a frame of 800 x 600 in an area of 1920 x 1040 at 0,0
  // goes to 560,220.
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

ScreenShareWindow* ScreenShareWindows::OpenExtraScreenWindow(const QString& key,
                                                             const QString& presenter_name) {
  ScreenShareWindow* window = OpenWindow(key, presenter_name);
  // The name has to be in the entry first, because UpdateWindowTitle builds the title from it.
  windows_[key].presenterName = presenter_name;
  UpdateWindowTitle(key);
  return window;
}

void ScreenShareWindows::UpdateWindowTitle(const QString& key) {
  const auto it = windows_.find(key);
  if (it == windows_.end()) return;
  ShareWindowEntry& entry = it->second;
  const QString token = SessionTokenOfKey(key);
  const QString part = ScreenPartOfKey(key);
  Json::Value description;
  if (const auto shares = screenShares_.find(token); shares != screenShares_.end()) {
    if (const auto one = shares->second.find(part); one != shares->second.end()) {
      description = one->second;
    }
  }
  QString kind = JsonMembers(description).QStringOf("kind");
  // Without a described kind the first letter of the part decides: "w5" is a window, "a1" an area,
  // anything else a screen.
  if (kind.isEmpty() && !part.isEmpty()) {
    kind = part.startsWith('w') ? "window" : part.startsWith('a') ? "area" : "screen";
  }
  const QString label = JsonMembers(description).QStringOf("label");
  const QString& name = entry.presenterName;
  QString title;
  // For the name Ann: a window labelled Editor gives "Ann's Editor window", one without a label
  // "Ann's app", and a screen labelled 2 "Ann's screen 2". A screen without a label, or a share
  // without a name, leaves the title empty for SetTitle to handle.
  if (!name.isEmpty()) {
    if (kind == "window") {
      title = label.isEmpty() ? tr("%1's app").arg(name) : tr("%1's %2 window").arg(name, label);
    } else if (kind == "area") {
      title = tr("%1's screen portion").arg(name);
    } else if (!label.isEmpty()) {
      title = tr("%1's screen %2").arg(name, label);
    }
  }
  if (title.isEmpty()) {
    entry.window->SetTitle(name);
  } else if (entry.window->windowTitle() != title) {
    entry.window->setWindowTitle(title);
  }
  // Kept outside the entry so that ShowScreen can reopen the window under this name after the user
  // closed it.
  namesByKey_[key] = name;
  const QString shown = entry.window->windowTitle();
  const auto known = titlesByKey_.find(key);
  // Signals only a real change; a key not yet recorded counts as having an empty title.
  if (known == titlesByKey_.end() ? !shown.isEmpty() : known->second != shown) {
    titlesByKey_[key] = shown;
    emit PresentersChangedSignal();
  }
}

void ScreenShareWindows::RemoveWindow(const QString& key) {
  const auto it = windows_.find(key);
  if (it == windows_.end()) return;
  if (view_) view_->DetachInputSource(it->second.window);
  pressedInputs_.erase(key);
  // Deleted later rather than at once, since OnClosedByUser gets here from a signal of this very
  // window.
  it->second.window->deleteLater();
  windows_.erase(it);
}

void ScreenShareWindows::OnClosedByUser(const QString& key, ScreenShareWindow* window) {
  const auto it = windows_.find(key);
  // The pointer comparison keeps a late signal of an earlier window from removing a newer one
  // under the same key.
  if (it != windows_.end() && it->second.window == window) RemoveWindow(key);
  closedByUser_.insert(key);
  emit PresentersChangedSignal();
}

void ScreenShareWindows::OnQualityAsked(const QString& session_token, const QString& quality) {
  if (encoder_) encoder_->SendScreenQuality(session_token.toStdString(), quality.toStdString());
  ShowQuality(session_token, quality);
  emit PresenterQualityAskedSignal(session_token, quality);
}

void ScreenShareWindows::SetPresenters(const Json::Value& presenters) {
  // The list is replaced as a whole, so a value that is not an array leaves no presenters.
  presenters_.clear();
  if (presenters.isArray()) {
    for (const Json::Value& element : presenters) {
      const QString token = JsonMembers(element).QStringOf("session_token");
      if (token.isEmpty() || token == "0") continue;
      presenters_[token] = JsonMembers(element).QStringOf("username");
    }
  }
  for (const auto& [token, name] : presenters_) {
    // Tokens serve as keys here, so this opens main windows only; extra screens get theirs from
    // OnFrame.
    if (windows_.count(token) == 0 && closedByUser_.count(token) == 0) OpenWindow(token, name);
  }
  std::vector<QString> gone;
  for (const auto& [key, entry] : windows_) {
    // Keys are collected first because RemoveWindow erases from the map being walked. A window
    // that has left the list stays while a source still feeds it.
    if (!IsPresenter(key) && !HasSource(key)) gone.push_back(key);
  }
  for (const QString& key : gone) {
    VLOG(kLogInfo) << "ScreenShareWindows: " << key.toStdString()
                   << " no longer presents, closing its window";
    // A plain close would report ClosedByUserSignal and put the key in closedByUser_, and the next
    // share would then not open.
    windows_[key].window->CloseSilently();
    RemoveWindow(key);
  }
  // Forgets the user's choice once the share has ended, so a new share under the same key opens a
  // window again.
  std::erase_if(closedByUser_,
                [this](const QString& key) { return !IsPresenter(key) && !HasSource(key); });
  emit PresentersChangedSignal();
}

void ScreenShareWindows::SetScreenShares(const QString& session_token, const Json::Value& shares) {
  Map<Json::Value>& inner = screenShares_[session_token];
  inner.clear();
  if (shares.isArray()) {
    for (const Json::Value& element : shares) {
      const QString shareId = JsonMembers(element).QStringOf("share_id");
      // If a share id occurs twice, the later element wins.
      if (!shareId.isEmpty()) inner[shareId] = element;
    }
  }
  std::vector<QString> keys;
  for (const auto& [key, entry] : windows_) {
    // The slash limits this to extra screens and keeps token "77" from matching keys of "771".
    if (key.startsWith(session_token + "/")) keys.push_back(key);
  }
  for (const QString& key : keys) UpdateWindowTitle(key);
}

void ScreenShareWindows::SetShareInfo(const QString& session_token, const Json::Value& info) {
  shareInfos_[session_token] = info;
  for (const auto& [key, entry] : windows_) {
    if (SessionTokenOfKey(key) == session_token) entry.window->SetRestriction(info);
  }
}

void ScreenShareWindows::OnFrame(const ScreenShareSource& source) {
  const QString key = SourceKey(source);
  const auto known = sourceKeys_.find(source.Id());
  const bool newId = known == sourceKeys_.end();
  if (newId) {
    sourceKeys_.emplace(source.Id(), key);
  } else {
    // A known source may come with another share id, so its key is refreshed with each frame.
    known->second = key;
  }
  // A presenter's name comes with the screen: the refresh this signal leads to announces him
  // by it, a screen known only by its frames has no other.
  const QString name = QString::fromStdString(source.DisplayName());
  bool renamed = false;
  // Names of extra screens are left to UpdateWindowTitle, which records them together with the
  // title.
  if (!IsExtraScreenKey(key) && !name.isEmpty()) {
    QString& known_name = namesByKey_[key];
    renamed = known_name != name;
    known_name = name;
  }
  if (newId || renamed) emit PresentersChangedSignal();
  // Comes after the bookkeeping, so a share whose window the user closed stays listed in ShareKeys
  // and can be shown again.
  if (closedByUser_.count(key) > 0) return;
  if (windows_.count(key) == 0) {
    if (IsExtraScreenKey(key)) {
      OpenExtraScreenWindow(key, name);
    } else {
      OpenWindow(key, name);
    }
  }
  ShareWindowEntry& entry = windows_[key];
  // ForwardInput sends this id with the viewer's input, so it follows the latest frame.
  entry.shareId = source.ShareId();
  if (!name.isEmpty()) {
    if (!IsExtraScreenKey(key)) {
      entry.window->SetTitle(name);
    } else if (name != entry.presenterName) {
      // Stored before the call, because UpdateWindowTitle reads the name from the entry.
      entry.presenterName = name;
      UpdateWindowTitle(key);
    }
  }
  windows_[key].window->UpdateFrame(source.Width(), source.Height(), source.Pixels());
}

void ScreenShareWindows::SyncWithSources(const std::vector<std::string>& ids) {
  // The ids are the complete set of current sources; whatever is not among them is forgotten.
  const std::set<std::string> registered(ids.begin(), ids.end());
  const size_t erased = std::erase_if(
      sourceKeys_, [&](const auto& pair) { return registered.count(pair.first) == 0; });
  if (erased == 0) return;
  std::vector<QString> gone;
  for (const auto& [key, entry] : windows_) {
    if (HasSource(key)) continue;
    if (IsPresenter(key)) {
      // A presenter still on the list keeps the window, which waits for frames from a new source.
      entry.window->ShowSpinner();
    } else {
      gone.push_back(key);
    }
  }
  for (const QString& key : gone) {
    VLOG(kLogInfo) << "ScreenShareWindows: share of " << key.toStdString()
                   << " is gone, closing its window";
    windows_[key].window->CloseSilently();
    RemoveWindow(key);
  }
  std::erase_if(closedByUser_,
                [this](const QString& key) { return !IsPresenter(key) && !HasSource(key); });
  // A title or name is kept while the key has a source or a window; it is still needed for listing
  // and reopening a closed one.
  for (auto it = titlesByKey_.begin(); it != titlesByKey_.end();) {
    if (!HasSource(it->first) && windows_.count(it->first) == 0) {
      namesByKey_.erase(it->first);
      it = titlesByKey_.erase(it);
    } else {
      ++it;
    }
  }
  // Covers names without a title: OnFrame records them for main windows, whose keys never enter
  // titlesByKey_.
  std::erase_if(namesByKey_, [this](const auto& pair) {
    return !HasSource(pair.first) && windows_.count(pair.first) == 0;
  });
  emit PresentersChangedSignal();
}

QList<ShareKeyRecord> ScreenShareWindows::ShareKeys() const {
  QList<ShareKeyRecord> records;
  // Prevents double records for a presenter who also has a source, and for two sources with the
  // same key.
  std::set<QString> listed;
  for (const auto& [token, name] : presenters_) {
    records.append({token, name, windows_.count(token) > 0, false});
    listed.insert(token);
  }
  for (const auto& [id, key] : sourceKeys_) {
    if (listed.count(key) > 0) continue;
    if (IsExtraScreenKey(key)) {
      const auto title = titlesByKey_.find(key);
      // An extra screen is listed by its composed title, and with an empty one if no window was
      // ever opened for it.
      records.append({key, title == titlesByKey_.end() ? QString() : title->second,
                      windows_.count(key) > 0, true});
    } else {
      const auto name = namesByKey_.find(key);
      records.append({key, name == namesByKey_.end() ? QString() : name->second,
                      windows_.count(key) > 0, false});
    }
    listed.insert(key);
  }
  return records;
}

bool ScreenShareWindows::ShowScreen(const QString& key) {
  if (!IsPresenter(key) && !HasSource(key)) return false;
  // Has to be cleared, since OnFrame passes no frames on for a key marked as closed and the new
  // window would stay without a picture.
  closedByUser_.erase(key);
  if (const auto it = windows_.find(key); it != windows_.end()) {
    it->second.window->BringToFront();
  } else if (IsExtraScreenKey(key)) {
    const auto name = namesByKey_.find(key);
    OpenExtraScreenWindow(key, name == namesByKey_.end() ? QString() : name->second)
        ->BringToFront();
  } else {
    const auto name = presenters_.find(key);
    // Someone known only by frames starts with an empty name; the next frame that carries a name
    // sets the title.
    OpenWindow(key, name == presenters_.end() ? QString() : name->second)->BringToFront();
  }
  return true;
}

void ScreenShareWindows::ShowQuality(const QString& session_token, const QString& quality) {
  for (const auto& [key, entry] : windows_) {
    if (SessionTokenOfKey(key) == session_token) entry.window->ShowQuality(quality);
  }
}

QList<ScreenShareWindow*> ScreenShareWindows::VisibleWindows() const {
  QList<ScreenShareWindow*> visible;
  for (const auto& [key, entry] : windows_) {
    if (entry.window->isVisible()) visible.append(entry.window);
  }
  return visible;
}

bool ScreenShareWindows::OwnsWindowHandle(const QWindow* window) const {
  // A window that has no native window yet has a null handle, so a null argument would match it by
  // mistake.
  if (!window) return false;
  for (const auto& [key, entry] : windows_) {
    if (entry.window->windowHandle() == window) return true;
  }
  return false;
}
