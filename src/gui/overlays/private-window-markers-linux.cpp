/*
 * Puts the private-window outlines and badges onto X11 and tells PrivateWindowMarkers when the
 * desktop changes. A separate display connection watches root properties; its socket wakes Drain()
 * on the main thread, which ends in RequestRefresh() on the one object held in g_markers. The
 * functions in privatewindows set up each widget's window once, then paint, place and exclude it
 * on request. PaintCut() either blends through the compositor or cuts the window to its painted
 * pixels.
 */
#include "gui/overlays/private-window-markers-linux.h"

#include <memory>

#include <QImage>
#include <QRegion>
#include <QSocketNotifier>
#include <QVariant>

#include <xcb/xcb.h>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/overlays/private-window-markers.h"
#include "gui/toolkit/overlay-window-linux.h"

namespace {

PrivateWindowMarkers* g_markers = nullptr;

// Dynamic property that PrepareOutline() sets and PaintCut() reads. A badge lacks it, so its
// property() value converts to false and it stays clickable.
const char kShapeProperty[] = "velnor_cut_shape";

}  // namespace

// A connection of its own listening to the root's property changes, read on the main thread
// as its socket becomes readable.
class PrivateWindowHooks {
 public:
  // Returns null when no display can be opened. The constructor is private, so this is the only
  // way to create the hooks, and x is non-null there.
  static std::unique_ptr<PrivateWindowHooks> Install(std::function<void()> onChange) {
    std::shared_ptr<X11Connection> x = X11Connection::Open();
    if (!x) return nullptr;
    std::unique_ptr<PrivateWindowHooks> hooks(new PrivateWindowHooks(x, std::move(onChange)));
    return hooks;
  }

 private:
  PrivateWindowHooks(std::shared_ptr<X11Connection> x, std::function<void()> onChange)
      : x_(std::move(x)), onChange_(std::move(onChange)) {
    // Both atoms are looked up before events are selected, so Drain() has them to compare with
    // from its first event.
    active_ = x_->Atom("_NET_ACTIVE_WINDOW");
    stacking_ = x_->Atom("_NET_CLIENT_LIST_STACKING");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->Get(), x_->Root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x_->Get());
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_->Get()),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
  }

  // Empties the whole queue on each wake-up: events already read from the socket would not make it
  // readable again. Several changes in one batch lead to a single onChange_ call.
  void Drain() {
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_->Get())) {
      // The top bit only marks events sent by another client, so it is masked off before comparing
      // the type.
      if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        changed = changed || notify->atom == active_ || notify->atom == stacking_;
      }
      std::free(event);
    }
    if (x_->HasError()) {
      VLOG(kLogWarning) << "PrivateWindowMarkers: the display connection broke, no more hooks";
      // A broken connection can keep its socket readable, which would wake this method endlessly,
      // so the notifier is switched off for good.
      notifier_->setEnabled(false);
      return;
    }
    if (changed) onChange_();
  }

  std::shared_ptr<X11Connection> x_;
  std::function<void()> onChange_;
  // Declared after x_ and so destroyed before it: the notifier stops watching the descriptor while
  // the connection is still held.
  std::unique_ptr<QSocketNotifier> notifier_;
  xcb_atom_t active_ = XCB_NONE;
  xcb_atom_t stacking_ = XCB_NONE;
};

void PrivateWindowHooksDeleter::operator()(PrivateWindowHooks* hooks) const { delete hooks; }

// The callback captures nothing and reads g_markers when it runs, so a removed receiver is never
// called. release() hands the hooks over to the unique_ptr with the custom deleter.
void InstallPrivateWindowHooks(PrivateWindowMarkers* markers) {
  g_markers = markers;
  markers->hooks_.reset(PrivateWindowHooks::Install([] {
    if (g_markers) g_markers->RequestRefresh();
  }).release());
  if (!markers->hooks_) {
    VLOG(kLogWarning) << "PrivateWindowMarkers: no display, markers follow the timer only";
  }
}

void RemovePrivateWindowHooks(PrivateWindowMarkers* markers) {
  // The hooks go first, so no callback can arrive from them. g_markers is cleared only if it still
  // names this object, since a later installation may have replaced it.
  markers->hooks_.reset();
  if (g_markers == markers) g_markers = nullptr;
}

namespace privatewindows {

// The flags and the translucency attribute are set before winId() is used here, because winId()
// creates the native window if there is none yet.
void PrepareOutline(QWidget* outline) {
  overlaywindow::SetOverlayFlags(outline);
  outline->setWindowFlag(Qt::WindowTransparentForInput);
  outline->setAttribute(Qt::WA_TranslucentBackground);
  overlaywindow::MakeClickThrough(outline->winId());
  overlaywindow::SetOpacityProperty(outline->winId(), 1.0);
  outline->setProperty(kShapeProperty, true);
}

void PrepareBadge(QWidget* badge) {
  overlaywindow::SetOverlayFlags(badge);
  badge->setAttribute(Qt::WA_TranslucentBackground);
  overlaywindow::SetOpacityProperty(badge->winId(), 1.0);
}

// Checks for a compositor on every paint, so one starting or stopping is picked up at the next
// repaint. `paint` must draw the same on the widget as on an image of its size.
void PaintCut(QWidget* widget, const std::function<void(QPainter&)>& paint) {
  if (CompositingManagerRunning()) {
    if (!widget->mask().isEmpty()) widget->clearMask();
    QPainter painter(widget);
    paint(painter);
    return;
  }
  static bool logged = false;
  if (!logged) {
    logged = true;
    VLOG(kLogInfo) << "PrivateWindowMarkers: no compositor, outlines and badges show opaque";
  }
  QImage picture(widget->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the picture's pixels are read.
    QPainter painter(&picture);
    paint(painter);
  }
  const QRegion painted = overlaywindow::PaintedRegion(picture);
  if (painted != widget->mask()) {
    widget->setMask(painted);
    // The outline keeps an empty input shape, whatever its bounding shape.
    if (widget->property(kShapeProperty).toBool()) {
      overlaywindow::MakeClickThrough(widget->winId());
    }
  }
  QPainter painter(widget);
  // Source mode replaces the window's pixels instead of blending the picture over them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, overlaywindow::OpaquePainted(picture));
}

QPoint DesktopOriginInRoot() { return overlaywindow::DesktopOriginInRoot(); }

void ExcludeWidgetFromCapture(QWidget* widget) { SetWindowCaptureExcluded(widget->winId(), true); }

void PlaceDirectlyAbove(QWidget* widget, int64_t target) {
  overlaywindow::PlaceDirectlyAbove(widget->winId(), static_cast<WId>(target));
}

}  // namespace privatewindows
