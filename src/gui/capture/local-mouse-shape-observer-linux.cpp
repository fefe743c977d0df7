#include "gui/capture/local-mouse-shape-observer-linux.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <xcb/xfixes.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/capture/private-apps.h"
#include "gui/capture/x11-capture-engine.h"

namespace {

// XFixes serials are 32 bits: this handle can only be ours.
constexpr uint64_t kStandardArrowHandle = uint64_t{1} << 32;

struct KnownShape {
  int32_t hotspotX = 0, hotspotY = 0;
  QImage cropped;
  int id = 0;
};

}  // namespace

LocalMouseShapeObserverLinux::LocalMouseShapeObserverLinux() {
  VLOG(kLogVerbose) << "LocalMouseShapeObserverLinux: create";
}

LocalMouseShapeObserverLinux::~LocalMouseShapeObserverLinux() {
  // The thread calls Run of this class: it ends before the class does.
  Stop();
  VLOG(kLogVerbose) << "LocalMouseShapeObserverLinux: destroy";
}

bool LocalMouseShapeObserverLinux::Init() {
  VLOG(kLogInfo) << "LocalMouseShapeObserverLinux: initialization of mouse shape observer";
  std::shared_ptr<X11Connection> x = X11Connection::Shared();
  return x && x->Extensions().xfixes;
}

namespace {

// The server's notices of the shown cursor changing, on a connection of our own; without them
// (no XFixes) the cursor is read every period.
class CursorNotices {
 public:
  CursorNotices() : x_(X11Connection::Open()) {
    if (!x_ || !x_->Extensions().xfixes) {
      x_.reset();
      return;
    }
    xcb_xfixes_select_cursor_input(x_->Get(), x_->Root(),
                                   XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_flush(x_->Get());
  }

  int Fd() const { return x_ && !x_->HasError() ? xcb_get_file_descriptor(x_->Get()) : -1; }

  void Drain() {
    if (!x_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) free(event);
  }

 private:
  std::shared_ptr<X11Connection> x_;
};

// The pointer entering a private application's window need not change the cursor: while any
// application is hidden the position is looked at every period.
bool AnyHiddenApp() { return !PrivateAppsRegistry::Instance().EffectivePrivateApps().empty(); }

}  // namespace

void LocalMouseShapeObserverLinux::Run() {
  CursorNotices notices;
  std::vector<KnownShape> knownShapes;
  std::optional<uint64_t> lastHandle;
  // A blank cursor counts as hidden for as long as it stays the current one.
  bool lastHandleBlank = false;
  bool reported = false;
  bool lastShowing = false;
  for (bool first = true; !IsStopping(); first = false) {
    if (!first) {
      if (!WaitForNextPass(notices.Fd(), !AnyHiddenApp())) break;
      notices.Drain();
    }
    bool showing = true;
    X11CursorPicture cursor;
    if (!X11CaptureEngine::CurrentCursor(&cursor)) {
      VLOG(kLogWarning) << "Get LocalMouseShapeObserver cursor info: failed.";
    } else {
      uint64_t handle = cursor.serial;
      if (PrivateAppsRegistry::Instance().IsPointOverPrivateApp(cursor.x, cursor.y)) {
        handle = kStandardArrowHandle;
        cursor.image = cursorshape::StandardArrow();
        cursor.hotspotX = 0;
        cursor.hotspotY = 0;
      }
      if (lastHandle == handle) {
        showing = !lastHandleBlank;
      } else {
        QImage picture = cursor.image;
        bool blank = false;
        if (cursorshape::HasNoAlpha(picture)) {
          if (cursorshape::IsUniformColour(picture)) {
            blank = true;
          } else {
            picture = cursorshape::OpaqueWhereColoured(picture);
          }
        }
        lastHandle = handle;
        lastHandleBlank = blank;
        if (blank) {
          showing = false;
        } else {
          QPoint crop;
          MouseCursor shape;
          shape.image = cursorshape::CropToOpaqueBounds(picture, &crop);
          shape.hotspot_x = cursor.hotspotX;
          shape.hotspot_y = cursor.hotspotY;
          shape.cropped_hotspot_x = cursor.hotspotX - crop.x();
          shape.cropped_hotspot_y = cursor.hotspotY - crop.y();
          int id = -1;
          for (const KnownShape& known : knownShapes) {
            if (known.hotspotX == shape.hotspot_x && known.hotspotY == shape.hotspot_y &&
                known.cropped == shape.image) {
              id = known.id;
              break;
            }
          }
          if (id < 0) {
            id = static_cast<int>(knownShapes.size());
            knownShapes.push_back({shape.hotspot_x, shape.hotspot_y, shape.image, id});
          }
          emit UpdateLocalMouseCursorSignal(shape, id);
        }
      }
    }
    if (!reported || showing != lastShowing) {
      emit SetMiceHiddenFromOSSignal(!showing);
      reported = true;
      lastShowing = showing;
    }
  }
}
