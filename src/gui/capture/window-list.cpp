/*
 * Builds the list of windows the user may share, as icons, titles and handles that match by index.
 * It enumerates the top-level windows and filters out this process's own and unsuitable ones. Qt's
 * windows are read on the enumerator's thread, so a lister on another thread queues a refresh
 * there and waits for it. One mutex guards the own-window list, the refresh counters and the count
 * of blocks that release such waiters.
 */
#include "gui/capture/window-list.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <QWindow>

#include "common/foundation/log-message.h"

WindowEnumerator::WindowEnumerator(QObject* parent) : QObject(parent) {
  VLOG(kLogVerbose) << "WindowEnumerator: create";
  // Queued and awaited by the lister itself, which can give up the wait while this thread is
  // blocked (a plain blocking connection would dead-lock then).
  connect(this, &WindowEnumerator::RefreshOwnWindowsSignal, this,
          &WindowEnumerator::RefreshOwnWindows, Qt::QueuedConnection);
}

WindowEnumerator::~WindowEnumerator() {
  VLOG(kLogVerbose) << "WindowEnumerator: destroy";
}

// The results are appended to the three lists. On failure false is returned before any of them is
// touched.
bool WindowEnumerator::ListWindows(int64_t shared_window, std::vector<QImage>& icons,
                                   std::vector<Json::Value>& titles,
                                   std::vector<int64_t>& handles) {
  RequestOwnWindowsRefresh();
  const std::vector<int64_t> own = OwnWindows();

  std::vector<TopLevelWindowInfo> windows;
  if (!EnumerateTopLevelWindows(&windows)) return false;

  std::vector<TopLevelWindowInfo> accepted;
  for (TopLevelWindowInfo& window : windows) {
    if (IsShareableWindow(window, own, shared_window)) accepted.push_back(std::move(window));
  }
  std::vector<QImage> images = TopLevelWindowIcons(accepted);
  // Keeps the icons level with the titles and handles: a missing icon becomes a null image.
  images.resize(accepted.size());
  for (QImage& image : images) icons.push_back(std::move(image));
  for (const TopLevelWindowInfo& window : accepted) {
    Json::Value title(Json::objectValue);
    title["short_title"] = ShortWindowTitle(window.title);
    titles.push_back(title);
    handles.push_back(window.handle);
  }
  return true;
}

void WindowEnumerator::RequestOwnWindowsRefresh() {
  if (QThread::currentThread() == thread()) {
    // Waiting here for a slot queued to this same thread would never end, so it is called
    // directly.
    RefreshOwnWindows();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The owner thread cannot run the slot now; the caller goes on with the list from the last
  // refresh.
  if (ownerThreadBlocks_ > 0) return;
  const uint64_t ticket = ++refreshesAsked_;
  lock.unlock();
  emit RefreshOwnWindowsSignal();
  lock.lock();
  // The slot may finish before the wait begins; the predicate is checked first, so that wake-up is
  // not lost. The lock was released so the slot could take it.
  refreshed_.wait(lock, [&] { return refreshesDone_ >= ticket || ownerThreadBlocks_ > 0; });
}

void WindowEnumerator::RefreshOwnWindows() {
  std::vector<int64_t> own;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    for (QWindow* window : QGuiApplication::allWindows()) {
      // A window never created has no native window to leave out; asking for its id would
      // create one.
      if (window->handle() != nullptr) own.push_back(static_cast<int64_t>(window->winId()));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ownWindows_ = std::move(own);
  // One run answers all requests counted so far: with tickets 5 and 6 outstanding it stores 6 and
  // both waiters return.
  refreshesDone_ = refreshesAsked_;
  refreshed_.notify_all();
}

std::vector<int64_t> WindowEnumerator::OwnWindows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ownWindows_;
}

// Held while the owner thread is blocked. It wakes listers already waiting and keeps new ones from
// waiting; being a count, it allows overlapping blocks. A null enumerator makes it do nothing.
WindowEnumerator::OwnerThreadBlock::OwnerThreadBlock(WindowEnumerator* enumerator)
    : enumerator_(enumerator) {
  if (enumerator_ == nullptr) return;
  std::lock_guard<std::mutex> lock(enumerator_->mutex_);
  ++enumerator_->ownerThreadBlocks_;
  enumerator_->refreshed_.notify_all();
}

WindowEnumerator::OwnerThreadBlock::~OwnerThreadBlock() {
  if (enumerator_ == nullptr) return;
  std::lock_guard<std::mutex> lock(enumerator_->mutex_);
  --enumerator_->ownerThreadBlocks_;
}

bool IsShareableWindow(const TopLevelWindowInfo& window, const std::vector<int64_t>& own_windows,
                       int64_t shared_window) {
  // This process's windows go too: one created after the last refresh is not in the list yet.
  const bool own =
      std::find(own_windows.begin(), own_windows.end(), window.handle) != own_windows.end() ||
      (window.pid != 0 && window.pid == QCoreApplication::applicationPid());
  if (own) return false;
  if (window.title.empty()) return false;
  // The window being shared stays in the list even while minimised.
  if (window.minimised && window.handle != shared_window) return false;
  if (!window.visible) return false;
  // Owned windows such as dialogs are left out unless their first type is the normal one.
  if (window.owned && !window.app_window) return false;
  if (window.shell_window) return false;
  return true;
}

// Two parts give the first non-empty one: "notes.txt - Editor" becomes "notes.txt". A title with
// more separators, such as "a - b - c", is kept whole.
std::string ShortWindowTitle(const std::string& full_title) {
  const QString full = QString::fromStdString(full_title);
  const QStringList parts =
      full.split(QStringLiteral(" - "), Qt::KeepEmptyParts, Qt::CaseSensitive);
  QString taken = full;
  if (parts.size() == 2) {
    if (!parts[0].isEmpty()) {
      taken = parts[0];
    } else if (!parts[1].isEmpty()) {
      taken = parts[1];
    }
  }
  // A title that is the path of a readable file shrinks to its name, "/tmp/notes.txt" to
  // "notes.txt". A relative path is looked up from this process's working directory.
  const QFileInfo file(taken);
  if (!taken.isEmpty() && file.isFile() && file.isReadable() && !file.fileName().isEmpty()) {
    return file.fileName().toStdString();
  }
  return taken.toStdString();
}
