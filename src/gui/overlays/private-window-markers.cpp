/*
 * Keeps one outline and one badge over each private window while the user both shares and is in a
 * call. Grab mode and call status feed UpdateActive(), which starts or stops the timer; a running
 * timer is what counts as active. Refresh() then matches markers_, keyed by window handle, against
 * a fresh window list: it creates, moves, restacks and deletes pairs. A click on a badge changes
 * the registry only, and the markers pick up the new state from the list at a later refresh.
 */
#include "gui/overlays/private-window-markers.h"

#include <cmath>
#include <set>

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "common/foundation/log-message.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/private-apps.h"
#include "gui/overlays/private-window-markers-linux.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

constexpr int kRefreshIntervalMs = 250;
constexpr int kBadgeInset = 12;

QColor AccentAt(int alpha) {
  QColor colour(ColorManager::Instance()->Color(PaletteColor::Accent));
  colour.setAlpha(alpha);
  return colour;
}

}  // namespace

PrivateWindowMarker::PrivateWindowMarker(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "PrivateWindowMarker: create";
  privatewindows::PrepareOutline(this);
}

PrivateWindowMarker::~PrivateWindowMarker() { VLOG(kLogVerbose) << "PrivateWindowMarker: destroy"; }

// Refresh() calls this on every pass, so an unchanged state returns before causing a repaint.
void PrivateWindowMarker::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  update();
}

void PrivateWindowMarker::paintEvent(QPaintEvent*) {
  privatewindows::PaintCut(this, [this](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(hidden_ ? QColor(255, 59, 48, 150) : AccentAt(150), 4, Qt::DashLine, Qt::FlatCap,
             Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen 4 wide reaches 2 to each side of its line, so the inset of 2 keeps the stroke inside:
    // at width 100 the line runs from 2 to 98 and the stroke covers 0 to 100.
    painter.drawRect(QRectF(2, 2, width() - 4, height() - 4));
  });
}

PrivateWindowBadge::PrivateWindowBadge(const std::string& application_id, QWidget* parent)
    : QWidget(parent), applicationId_(application_id) {
  VLOG(kLogVerbose) << "PrivateWindowBadge: create";
  privatewindows::PrepareBadge(this);
  setCursor(Qt::PointingHandCursor);
  setFont(FontManager::RegularFont(14));
  resize(sizeHint());
}

PrivateWindowBadge::~PrivateWindowBadge() { VLOG(kLogVerbose) << "PrivateWindowBadge: destroy"; }

void PrivateWindowBadge::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  // The two texts differ in width, so the pill is resized to fit. Its position is corrected by
  // Refresh(), which moves the badge after this call.
  resize(sizeHint());
  update();
}

QString PrivateWindowBadge::Text() const {
  return (hidden_ ? tr("Hidden") : tr("Visible")) + QStringLiteral(" \u25BE");
}

QSize PrivateWindowBadge::sizeHint() const {
  const QFontMetrics metrics(font());
  // Leaves 10 pixels at the left and right of the text and 4 above and below it.
  return QSize(metrics.horizontalAdvance(Text()) + 20, metrics.height() + 8);
}

void PrivateWindowBadge::mousePressEvent(QMouseEvent*) {
  // The menu has no parent and deletes itself on closing, so it survives if a refresh deletes the
  // badge while it is open. For the same reason the action captures copies and not `this`.
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Fixed when the menu opens, so the action does what its label said even if the state changes
  // meanwhile. Hidden gives SetRevealed(id, true), visible gives SetRevealed(id, false).
  const bool wasHidden = hidden_;
  QAction* action =
      menu->addAction(wasHidden ? tr("Show to participants") : tr("Hide from participants"));
  const std::string id = applicationId_;
  connect(action, &QAction::triggered, menu,
          [id, wasHidden] { PrivateAppsRegistry::Instance().SetRevealed(id, wasHidden); });
  menu->popup(mapToGlobal(QPoint(0, height())));
}

void PrivateWindowBadge::paintEvent(QPaintEvent*) {
  privatewindows::PaintCut(this, [this](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hidden_ ? QColor(255, 59, 48, 230) : AccentAt(230));
    // Half the height as radius makes both ends full semicircles.
    const double radius = height() * 0.5;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, Text());
  });
}

PrivateWindowMarkers::PrivateWindowMarkers(QObject* parent) : QObject(parent) {
  timer_.setInterval(kRefreshIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &PrivateWindowMarkers::Refresh);
  InstallPrivateWindowHooks(this);
}

// The hooks are removed first so that no change notice arrives while the markers are being
// deleted.
PrivateWindowMarkers::~PrivateWindowMarkers() {
  RemovePrivateWindowHooks(this);
  ClearMarkers();
}

void PrivateWindowMarkers::GrabberModeChanged(GrabMode grab_mode) {
  sharing_ = grab_mode != GrabMode::kNone && grab_mode != kGrabModeUnknown;
  windowShared_ = grab_mode == GrabMode::kWindow;
  UpdateActive();
}

void PrivateWindowMarkers::InCallStatusChanged(const Json::Value& status) {
  std::string state;
  // The type is checked before the lookup, as a JSON value that is not an object can't be indexed
  // by name. Anything unexpected leaves the state empty, which counts as not in a call.
  if (status.isObject() && status["in_call_state"].isString()) {
    state = status["in_call_state"].asString();
  }
  inCall_ = state == "in_call_state_host" || state == "in_call_state_native_client";
  UpdateActive();
}

// Refreshes at once on becoming active, without waiting for the first tick. Further calls while
// active change nothing, so a new grab mode takes effect at the next refresh.
void PrivateWindowMarkers::UpdateActive() {
  if (sharing_ && inCall_) {
    if (!timer_.isActive()) {
      timer_.start();
      Refresh();
    }
    return;
  }
  timer_.stop();
  ClearMarkers();
}

// The widgets have no parent, so the map's pairs own them and they must be deleted here by hand.
void PrivateWindowMarkers::ClearMarkers() {
  for (auto& [handle, pair] : markers_) {
    delete pair.outline;
    delete pair.badge;
  }
  markers_.clear();
}

void PrivateWindowMarkers::RequestRefresh() {
  if (refreshPending_ || !timer_.isActive()) return;
  refreshPending_ = true;
  // Runs once control is back in the event loop, so a burst of requests costs one refresh. Sharing
  // may end before then, hence the second timer check; with `this` as context the call is dropped
  // if the object is gone.
  QTimer::singleShot(0, this, [this] {
    refreshPending_ = false;
    if (timer_.isActive()) Refresh();
  });
}

void PrivateWindowMarkers::Refresh() {
  ++refreshCount_;
  const int64_t shared = windowShared_ && grabManager_ ? grabManager_->GetSharedWindowIndex() : -1;
  const PrivateWindowList list;
  // Qt's screens are in root pixels.
  const QPoint origin = privatewindows::DesktopOriginInRoot();
  std::set<int64_t> seen;
  for (const PrivateWindowRecord& entry : list.Records()) {
    // The shared window gets no markers. Skipping it before it enters `seen` also makes the loop
    // at the end delete a pair it had from before.
    if (entry.window == shared) continue;
    seen.insert(entry.window);
    const QRect rect = WindowRectToLogical(
        QRect(entry.x, entry.y, entry.width, entry.height).translated(origin));
    auto found = markers_.find(entry.window);
    const bool created = found == markers_.end();
    if (created) {
      Pair pair{new PrivateWindowMarker(), new PrivateWindowBadge(entry.app_id)};
      found = markers_.emplace(entry.window, pair).first;
    }
    Pair& pair = found->second;
    // The state is set before the badge is placed, because SetHidden() may resize it and
    // BadgePosition() needs the final size.
    pair.outline->SetHidden(entry.hidden);
    pair.badge->SetHidden(entry.hidden);
    std::optional<int> availableBottom;
    // With the centre outside every screen, availableBottom stays empty and the badge keeps its
    // place on the window's lower edge.
    if (QScreen* screen = QGuiApplication::screenAt(rect.center())) {
      availableBottom = screen->availableGeometry().bottom();
    }
    pair.outline->setGeometry(rect);
    pair.badge->move(BadgePosition(rect, pair.badge->size(), availableBottom));
    if (created) {
      pair.outline->show();
      pair.badge->show();
      privatewindows::ExcludeWidgetFromCapture(pair.outline);
      privatewindows::ExcludeWidgetFromCapture(pair.badge);
    }
    // Repeated on every pass because the stacking order may have changed. The outline is placed
    // last, which puts it between the window and the badge.
    privatewindows::PlaceDirectlyAbove(pair.badge, entry.window);
    privatewindows::PlaceDirectlyAbove(pair.outline, entry.window);
  }
  // Deletes the pairs whose window was not seen in this pass; erase() returns the next valid
  // iterator.
  for (auto it = markers_.begin(); it != markers_.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    delete it->second.outline;
    delete it->second.badge;
    it = markers_.erase(it);
  }
}

// The badge straddles the lower edge unless that would pass the available area. For a rectangle at
// (100, 100) of 800x600 and a 90x24 badge, right is 899 and bottom 699, giving (797, 687). With
// availableBottom 700, 687 + 24 exceeds it, so y becomes 699 - 24 - 12 = 663.
QPoint PrivateWindowMarkers::BadgePosition(const QRect& rect, const QSize& size,
                                           std::optional<int> availableBottom) {
  const int right = rect.left() + rect.width() - 1;
  const int bottom = rect.top() + rect.height() - 1;
  const int x = right - size.width() - kBadgeInset;
  int y = bottom - size.height() / 2;
  if (availableBottom && y + size.height() > *availableBottom) {
    y = bottom - size.height() - kBadgeInset;
  }
  return QPoint(x, y);
}

QRect PrivateWindowMarkers::WindowRectToLogical(const QRect& rect) {
  std::vector<ScreenInfo> screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    screens.push_back({screen->geometry(), screen->devicePixelRatio()});
  }
  return WindowRectToLogical(rect, screens);
}

// A screen's top-left is the same in both systems and only distances from it are scaled. On a
// screen at (0, 0) with ratio 2, a window at (101, 50) of 301x200 becomes (50, 25) of 151x100:
// positions round down, sizes up.
QRect PrivateWindowMarkers::WindowRectToLogical(const QRect& rect,
                                                const std::vector<ScreenInfo>& screens) {
  const double cx = rect.left() + rect.width() / 2.0;
  const double cy = rect.top() + rect.height() / 2.0;
  for (const ScreenInfo& screen : screens) {
    const QRect& g = screen.geometry;
    const double r = screen.ratio;
    const QRect desktop(g.left(), g.top(), static_cast<int>(std::lround(g.width() * r)),
                        static_cast<int>(std::lround(g.height() * r)));
    // The right and lower limits are exclusive, so a centre exactly between two adjoining screens
    // belongs to one of them only.
    if (cx < desktop.left() || cy < desktop.top() || cx >= desktop.left() + desktop.width() ||
        cy >= desktop.top() + desktop.height()) {
      continue;
    }
    return QRect(static_cast<int>(std::floor(g.left() + (rect.left() - g.left()) / r)),
                 static_cast<int>(std::floor(g.top() + (rect.top() - g.top()) / r)),
                 static_cast<int>(std::ceil(rect.width() / r)),
                 static_cast<int>(std::ceil(rect.height() / r)));
  }
  // No screen holds the centre, so the rectangle is returned unscaled.
  return rect;
}
