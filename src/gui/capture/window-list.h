#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/capture/app-inspection.h"

// What the window system tells about one top-level window, before the list's filter.
struct TopLevelWindowInfo {
  int64_t handle = 0;
  std::string title;          // UTF-8, at most 499 UTF-16 units
  uint32_t pid = 0;           // 0 when the window does not say
  std::string instance_name;  // the two names of the window's class (WM_CLASS)
  std::string class_name;
  bool minimised = false;
  bool visible = false;       // mapped, or minimised (a minimised window still counts as shown)
  bool owned = false;         // transient for another window
  bool app_window = false;    // a full window of its own although owned (window type "normal")
  bool shell_window = false;  // the desktop or a panel
};

// The top-level windows that the local user may share as a window, with an icon and a short
// title each; the program's own windows are never listed.
//
// ListWindows runs on the sharing model's worker thread. The program's own windows are known
// only on the thread that owns the enumerator (the main thread), so a listing first has that
// thread refresh them and waits for it. Whoever blocks that thread while a listing may run (a
// synchronous caller of the sharing model, its shutdown) holds an OwnerThreadBlock meanwhile:
// the listing then goes on with the windows found at the last refresh and this process's id.
class WindowEnumerator : public QObject {
  Q_OBJECT

 public:
  explicit WindowEnumerator(QObject* parent = nullptr);
  ~WindowEnumerator() override;

  // Appends one entry per shareable window to the three sequences, topmost first; they stay
  // aligned. `shared_window` is the window currently shared (-1 when none): the one minimised
  // window that is listed. False, with nothing appended, when the windows cannot be enumerated.
  bool ListWindows(int64_t shared_window, std::vector<QImage>& icons,
                   std::vector<Json::Value>& titles, std::vector<int64_t>& handles);

  // Marks the enumerator's thread as blocked for its lifetime.
  class OwnerThreadBlock {
   public:
    explicit OwnerThreadBlock(WindowEnumerator* enumerator);
    ~OwnerThreadBlock();
    OwnerThreadBlock(const OwnerThreadBlock&) = delete;
    OwnerThreadBlock& operator=(const OwnerThreadBlock&) = delete;

   private:
    WindowEnumerator* enumerator_;
  };

 signals:
  void RefreshOwnWindowsSignal();

 public slots:
  // The native handle of every window of the application, shown or not.
  void RefreshOwnWindows();

 private:
  void RequestOwnWindowsRefresh();
  std::vector<int64_t> OwnWindows() const;

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable refreshed_;
  std::vector<int64_t> ownWindows_;
  uint64_t refreshesAsked_ = 0;
  uint64_t refreshesDone_ = 0;
  int ownerThreadBlocks_ = 0;
};

// The filter of the list: false for windows that cannot sensibly be shared.
bool IsShareableWindow(const TopLevelWindowInfo& window, const std::vector<int64_t>& own_windows,
                       int64_t shared_window);

// The short title shown for a window: the part before " - " of a two-part title (else the part
// after it), the whole title otherwise; a title naming a readable file gives the file's name.
std::string ShortWindowTitle(const std::string& full_title);

// Platform part (window-list-linux.cpp).
// The top-level windows in stacking order, topmost first; false when they cannot be read.
bool EnumerateTopLevelWindows(std::vector<TopLevelWindowInfo>* windows);
// The earlier name of ApplicationIdOfWindow.
inline std::string WindowApplicationId(int64_t window) { return ApplicationIdOfWindow(window); }
// One icon per window, in order: its application's icon, else the window's own icon, else a
// default application picture.
std::vector<QImage> TopLevelWindowIcons(const std::vector<TopLevelWindowInfo>& windows);
