/*
 * Shows one participant's pointer as a small click-through X11 window: a stack of pages (arrow,
 * room for a real cursor, pen, eraser) with the name label below and to the right. Move turns a
 * desktop position into root pixels and places the window through overlaywindow rather than
 * through Qt, so native_top_left_ holds the true position and AnnounceToQt passes it on when Qt
 * has to know. Show and eventFilter let Qt hear the window's structure events only until it is
 * exposed. Page changes end in UpdateShape, which cuts the window to its visible pixels when no
 * compositor runs.
 */
#include "gui/overlays/mouse-widget-linux.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QRegion>
#include <QSpacerItem>
#include <QTimer>
#include <QWindow>

#include <X11/Xcursor/Xcursor.h>
// Xlib's event names are macros that clash with Qt's event types.
#undef Expose

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "gui/toolkit/utils.h"

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

// Each move of a shaped window costs the X server in proportion to the shape's rectangles: the
// picture's visible pixels in bands of a few rows, one rectangle per band. The few transparent
// pixels a band takes in lie along the black outline and show black without a compositor.
constexpr int kShapeBand = 4;  // pixels of the picture

// Returns the shape in logical pixels, the unit setMask takes, while the scan runs over the
// picture's own pixels. A picture 10 rows high is read as rows 0-3, 4-7 and 8-9. A null picture
// gives an empty region.
QRegion PictureShape(const QImage& picture) {
  if (picture.isNull()) return QRegion();
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  const double ratio = picture.devicePixelRatio();
  QRegion shape;
  for (int top = 0; top < argb.height(); top += kShapeBand) {
    const int bottom = std::min(argb.height(), top + kShapeBand);
    int left = argb.width();
    int right = -1;
    for (int row = top; row < bottom; ++row) {
      const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
      for (int column = 0; column < argb.width(); ++column) {
        if (qAlpha(line[column]) == 0) continue;
        left = std::min(left, column);
        right = std::max(right, column);
      }
    }
    // A band with no visible pixel adds no rectangle, so gaps between visible parts stay out of
    // the shape if they fill a whole band.
    if (right < 0) continue;
    // Logical pixels, rounded outwards.
    const int x0 = static_cast<int>(std::floor(left / ratio));
    const int y0 = static_cast<int>(std::floor(top / ratio));
    const int x1 = static_cast<int>(std::ceil((right + 1) / ratio));
    const int y1 = static_cast<int>(std::ceil(bottom / ratio));
    // At ratio 2, the band of rows 4 to 7 with visible columns 3 to 8 gives x from floor(1.5) = 1
    // to ceil(4.5) = 5 and y from 2 to 4, so QRect(1, 2, 4, 2). Rounding inwards would cut off
    // edge pixels.
    shape += QRect(x0, y0, x1 - x0, y1 - y0);
  }
  return shape;
}

// The label takes the picture's logical size, so the picture's device pixel ratio has to be set
// before this call.
void SetLabelPicture(QLabel* label, const QImage& picture) {
  label->setPixmap(QPixmap::fromImage(picture));
  label->adjustSize();
}

}  // namespace

MouseWidgetLinux::MouseWidgetLinux(const QString& session_token, const QString& username,
                                   const QColor& colour, const QString& display_mode,
                                   bool hidden_by_privileges, QWidget* parent)
    : MouseWidget(session_token, username, colour, display_mode, hidden_by_privileges, parent) {
  VLOG(kLogVerbose) << "MouseWidgetLinux: create";
  overlaywindow::SetOverlayFlags(this);
  setWindowFlag(Qt::WindowTransparentForInput);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  // Read once per window: UpdateShape and Dim go by this value for the window's whole life.
  compositor_ = CompositingManagerRunning();

  // Zero means not placed yet: Ratio() then falls back to Qt's ratio, and the first Move counts as
  // a change of ratio.
  last_device_pixel_ratio_ = 0;
  MouseCursor arrow;
  // The result can be ignored because the record is filled even when the theme has no usable
  // arrow.
  LoadSystemArrowCursor(devicePixelRatioF(), &arrow);

  page_stack_ = new CurrentPageStack();
  pen_page_.page_index = page_stack_->addWidget(pen_page_.label);
  eraser_page_.page_index = page_stack_->addWidget(eraser_page_.label);
  // The arrow page, id -1, must exist from here on: ResetPage and SetDrawMode look it up with
  // pages_[-1], which would otherwise insert an empty entry.
  page_stack_->setCurrentIndex(AddCursorPage(arrow, -1));

  name_label_ = new QLabel(username);
  name_label_->setFont(FontManager::RegularFont(14));
  name_label_->setTextFormat(Qt::PlainText);
  name_label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  name_label_->setStyleSheet(QStringLiteral("background-color: rgba(64, 64, 64, 1.0);"
                                            "border-style: solid;"
                                            "border-width: 2px;"
                                            "border-radius: 10px;"
                                            "border-color: rgba(%1, %2, %3, 1.0);"
                                            "color: rgba(255, 255, 255, 1.0);"
                                            "line-height:14px;"
                                            "padding: 4px 4px 4px 4px;"
                                            "margin: 0px;")
                                 .arg(colour_.red())
                                 .arg(colour_.green())
                                 .arg(colour_.blue()));

  // The pointer sits in column 0 and the name in column 1, three rows down, so the name starts to
  // the right of the current page and 5 pixels below it. A wider page pushes the name further out.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(page_stack_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  layout->addItem(new QSpacerItem(2, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 1);
  layout->addItem(new QSpacerItem(0, 5, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 0, 1, 2);
  layout->addWidget(name_label_, 3, 1, Qt::AlignLeft | Qt::AlignTop);
  adjustSize();

  opacity_effect_ = new QGraphicsOpacityEffect();
  fade_animation_ = new QPropertyAnimation(opacity_effect_, "opacity");
  fade_animation_->setDuration(kNameFadeMs);
  fade_animation_->setStartValue(1.0);
  fade_animation_->setEndValue(0.0);
  fade_timer_ = new QTimer();
  fade_timer_->setSingleShot(true);
  name_label_->setGraphicsEffect(opacity_effect_);
  ApplyDisplayMode();

  // The native window exists from here: click-through and on top before it is ever shown.
  overlaywindow::MakeClickThrough(winId());
  // The winId() call above created the native window, so windowHandle() is not null here. The
  // filter waits for the first Expose.
  windowHandle()->installEventFilter(this);
  // Queued: Qt gives the window its size at the new ratio after it announces the screen.
  connect(
      windowHandle(), &QWindow::screenChanged, this,
      [this] {
        AdjustSize();
        UpdateShape();
      },
      Qt::QueuedConnection);
  overlaywindow::RaiseToTop(winId());
  ConnectFadeTimer();
  // Once the fade ends, the name's rectangle has to leave the shape, or it would stay on screen as
  // an opaque block without a compositor.
  connect(fade_animation_, &QPropertyAnimation::finished, this,
          &MouseWidgetLinux::NameVisibilityChanged);
  UpdateShape();
}

MouseWidgetLinux::~MouseWidgetLinux() {
  VLOG(kLogVerbose) << "MouseWidgetLinux: destroy";
  // The animation and the timer have no parent, so they are deleted by hand, the animation before
  // the effect it drives. Deleting the effect detaches it from the name label, which owns it since
  // setGraphicsEffect and would otherwise delete it along with itself.
  delete fade_animation_;
  fade_animation_ = nullptr;
  delete fade_timer_;
  fade_timer_ = nullptr;
  delete opacity_effect_;
  opacity_effect_ = nullptr;
}

// Fills the record with the theme's arrow at the given ratio: loaded, scaled to the exact size,
// cropped to its visible part, with the hotspot carried through each step. Returns false when the
// built-in arrow had to stand in; the record is usable either way.
bool MouseWidgetLinux::LoadSystemArrowCursor(double ratio, MouseCursor* record) {
  // Written as a negation so that NaN falls back to 1.0 as well as zero and negative ratios.
  if (!(ratio > 0)) ratio = 1.0;
  // 32 logical pixels in device pixels: 32 at ratio 1, 40 at 1.25, 64 at 2.
  const int size = RoundHalfAway(ratio * 32);
  const char* theme = nullptr;
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (native && native->display()) theme = XcursorGetTheme(native->display());
  // Every participant's pointer starts with this arrow: the theme's file is read once per
  // theme and ratio, not at each join.
  static std::map<std::pair<std::string, double>, MouseCursor> loadedArrows;
  // A null theme is stored under the empty name, since std::string cannot be built from a null
  // pointer.
  const std::pair<std::string, double> key(theme ? theme : "", ratio);
  if (const auto cached = loadedArrows.find(key); cached != loadedArrows.end()) {
    *record = cached->second;
    return true;
  }
  XcursorImage* loaded = XcursorLibraryLoadImage(kArrowCursorName, theme, size);
  if (loaded && loaded->width > 0 && loaded->height > 0) {
    // This QImage only borrows the Xcursor pixels. The conversion to another format makes a copy,
    // which is why the loaded image can be destroyed before the picture is used.
    QImage picture = QImage(reinterpret_cast<const uchar*>(loaded->pixels),
                            static_cast<int>(loaded->width), static_cast<int>(loaded->height),
                            QImage::Format_ARGB32_Premultiplied)
                         .convertToFormat(QImage::Format_ARGB32);
    int hotspot_x = static_cast<int>(loaded->xhot);
    int hotspot_y = static_cast<int>(loaded->yhot);
    XcursorImageDestroy(loaded);
    // Xcursor returns the nearest size the theme has. With a 24-pixel picture for a wanted size of
    // 32, a hotspot at 3 moves to 3 * 32 / 24 = 4; this must be computed before the picture is
    // replaced by the scaled one.
    if (picture.size() != QSize(size, size)) {
      hotspot_x = hotspot_x * size / picture.width();
      hotspot_y = hotspot_y * size / picture.height();
      picture = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Cuts off the transparent margin and shifts the hotspot by the same amount: with visible
    // pixels starting at (4, 3), a hotspot at (6, 5) becomes (2, 2). A wholly transparent picture
    // has null bounds and stays as it is.
    const QRect visible = VisibleBounds(picture);
    if (!visible.isNull() && visible.size() != picture.size()) {
      picture = picture.copy(visible);
      hotspot_x -= visible.left();
      hotspot_y -= visible.top();
    }
    picture.setDevicePixelRatio(ratio);
    record->image = picture;
    // Hotspots are kept in logical pixels although the picture holds device pixels: 7 at ratio 2
    // is 3.5, stored as 4. The picture is already cropped, so both pairs of hotspots are equal.
    record->hotspot_x = RoundHalfAway(hotspot_x / ratio);
    record->hotspot_y = RoundHalfAway(hotspot_y / ratio);
    record->cropped_hotspot_x = record->hotspot_x;
    record->cropped_hotspot_y = record->hotspot_y;
    // Only a successful load is remembered; after a failure the next call tries the theme again.
    loadedArrows[key] = *record;
    return true;
  }
  // An image with no width or height also ends up here and still has to be freed.
  if (loaded) XcursorImageDestroy(loaded);
  // White is the identity of the tint: the fallback keeps its own colours.
  record->image = Utils::RenderSvgWithColor(kFallbackArrow, Qt::white, 1.0);
  record->hotspot_x = record->hotspot_y = 0;
  record->cropped_hotspot_x = record->cropped_hotspot_y = 0;
  return false;
}

// Finds the smallest rectangle, in the picture's own pixels, that holds every pixel with any
// alpha. A null rectangle means that nothing is visible.
QRect MouseWidgetLinux::VisibleBounds(const QImage& picture) {
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  int left = argb.width(), top = argb.height(), right = -1, bottom = -1;
  for (int row = 0; row < argb.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(row));
    for (int column = 0; column < argb.width(); ++column) {
      if (qAlpha(line[column]) == 0) continue;
      left = std::min(left, column);
      right = std::max(right, column);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
    }
  }
  if (right < 0) return QRect();
  // This QRect constructor includes both corners: left 2 and right 5 give a width of 4.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Returns the stack index of the page for this id, adding the page on first use. For a known id
// the given image is ignored, so a new arrow picture has to go through RerenderArrowPage.
int MouseWidgetLinux::AddCursorPage(const MouseCursor& cursor, int cursor_id) {
  const auto existing = pages_.find(cursor_id);
  if (existing != pages_.end()) return existing->second.page_index;
  CursorPage page;
  QImage picture;
  if (cursor_id == -1) {
    // Kept untinted, so that a later render tints the original rather than an already tinted
    // picture.
    arrow_picture_ = cursor.image;
    picture = plain_look_ ? cursor.image : Tint(cursor.image, colour_);
    page.hotspot_x = cursor.hotspot_x;
    page.hotspot_y = cursor.hotspot_y;
  } else {
    // The participant drives the real cursor: only room for it, so the name sits beside it.
    const int width = std::max(1, cursor.image.width() - cursor.cropped_hotspot_x);
    // Only the part beyond the hotspot needs room: 32 rows with the hotspot at 4 leave 28. At
    // least one pixel remains, since a QImage without width or height would be null.
    const int height = std::max(1, cursor.image.height() - cursor.cropped_hotspot_y);
    picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    picture.setDevicePixelRatio(Ratio());
  }
  page.label = new QLabel();
  page.label->setAttribute(Qt::WA_TranslucentBackground);
  SetLabelPicture(page.label, picture);
  // The stack becomes the label's parent and owns it; pages_ only keeps the pointer.
  page.page_index = page_stack_->addWidget(page.label);
  pages_[cursor_id] = page;
  return page.page_index;
}

// Draws the arrow page again from the kept picture with the current colour and look; does nothing
// while there is no arrow.
void MouseWidgetLinux::RerenderArrowPage() {
  const auto arrow = pages_.find(-1);
  if (arrow == pages_.end() || arrow_picture_.isNull()) return;
  SetLabelPicture(arrow->second.label,
                  plain_look_ ? arrow_picture_ : Tint(arrow_picture_, colour_));
  UpdateShape();
}

void MouseWidgetLinux::RefreshArrowCursor() {
  const auto arrow = pages_.find(-1);
  if (arrow == pages_.end()) return;
  MouseCursor record;
  LoadSystemArrowCursor(Ratio(), &record);
  // Set before RerenderArrowPage, which draws from this member.
  arrow_picture_ = record.image;
  RerenderArrowPage();
  arrow->second.hotspot_x = record.hotspot_x;
  arrow->second.hotspot_y = record.hotspot_y;
  AdjustSize();
}

double MouseWidgetLinux::Ratio() const {
  return last_device_pixel_ratio_ > 0 ? last_device_pixel_ratio_ : devicePixelRatioF();
}

// Takes root-window pixels. The position is remembered here because AnnounceToQt and ResetPage
// work from it rather than from Qt's idea of the position.
void MouseWidgetLinux::Place(const QPoint& root_top_left) {
  native_top_left_ = root_top_left;
  overlaywindow::PlaceAtRoot(winId(), root_top_left);
}

// Puts the shown page's hotspot on the desktop point (x, y). With the desktop origin at (100, 0)
// in the root, the point (500, 300) is root (600, 300); a hotspot of (4, 2) at ratio 1.5 puts the
// window's corner at (594, 297).
void MouseWidgetLinux::Move(int x, int y) {
  ApplyDisplayMode();
  const QPoint origin = overlaywindow::DesktopOriginInRoot();
  const QPoint root(x + origin.x(), y + origin.y());
  const QScreen* screen = overlaywindow::ScreenAtRoot(root);
  const double ratio = screen ? screen->devicePixelRatio() : devicePixelRatioF();
  const bool ratio_changed = ratio != last_device_pixel_ratio_;
  // Stored before RefreshArrowCursor runs, which loads the arrow at Ratio().
  last_device_pixel_ratio_ = ratio;
  const QPoint hotspot = ShownHotspot();
  Place(QPoint(root.x() - static_cast<int>(hotspot.x() * ratio),
               root.y() - static_cast<int>(hotspot.y() * ratio)));
  AdjustSize();
  if (ratio_changed) {
    // Qt learns the window's new screen, and renders at its ratio from then on.
    AnnounceToQt();
    RefreshArrowCursor();
    update();
    name_label_->adjustSize();
  }
}

void MouseWidgetLinux::Raise() {
  setWindowOpacity(raised_opacity_);
  overlaywindow::RaiseToTop(winId());
}

void MouseWidgetLinux::Dim() {
  setWindowOpacity(dimmed_opacity_);
  if (!compositor_) {
    // Shared by all pointers, so the line is logged once per process and not at each dimming.
    static bool logged = false;
    if (!logged) {
      logged = true;
      VLOG(kLogInfo) << "MouseWidgetLinux: no compositor, dimmed pointers show at full opacity";
    }
  }
}

// There is no separate flag: the state is read back from the opacity that Raise and Dim set.
bool MouseWidgetLinux::IsRaised() { return windowOpacity() == raised_opacity_; }

void MouseWidgetLinux::AdjustSize() {
  // The position is ours (PlaceAtRoot); Qt only resizes a window it never moved.
  if (sizeHint() == size()) return;
  adjustSize();
  // Qt takes a window's size from its ConfigureNotify, which this window may not hear.
  if (!hearing_structure_) AnnounceToQt();
}

void MouseWidgetLinux::AnnounceToQt() {
  // The corner is already in root pixels, while size() is logical and has to be scaled: 40x30 at
  // ratio 2 is announced as 80x60.
  overlaywindow::AnnounceGeometry(winId(), QRect(native_top_left_, size() * devicePixelRatioF()));
}

void MouseWidgetLinux::Show() {
  // Asked for before show(), so that Qt hears the window being mapped. eventFilter turns the
  // notices off again at the first Expose.
  if (!hearing_structure_) {
    overlaywindow::SetStructureNotices(winId(), true);
    hearing_structure_ = true;
  }
  show();
  overlaywindow::MakeClickThrough(winId());
}

void MouseWidgetLinux::SetHidden(bool hidden) {
  // A child is not visible while its window is hidden, so the page stack tells whether there is
  // anything left to hide.
  if (hidden && !page_stack_->isVisible()) return;
  if (hidden) {
    hide();
  } else {
    Show();
  }
}

bool MouseWidgetLinux::eventFilter(QObject* watched, QEvent* event) {
  // Mapped and painted: from now on the moves, each of which Qt would answer with a round
  // trip, are not heard.
  if (watched == windowHandle() && event->type() == QEvent::Expose && hearing_structure_ &&
      windowHandle()->isExposed()) {
    overlaywindow::SetStructureNotices(winId(), false);
    hearing_structure_ = false;
  }
  // The event is only observed here; the base class decides whether it goes on.
  return MouseWidget::eventFilter(watched, event);
}

void MouseWidgetLinux::SetCursorImage(const MouseCursor& cursor, int cursor_id) {
  // A cursor change must not push away the pen or the eraser. The id is not recorded in that case,
  // so the same cursor can still be set once drawing ends.
  if (PenShown() || EraserShown() || cursor_id == current_cursor_id_) return;
  const int index = AddCursorPage(cursor, cursor_id);
  current_cursor_id_ = cursor_id;
  page_stack_->setCurrentIndex(index);
  UpdateShape();
}

// Goes back to the arrow while keeping the pointed-at spot in place, without waiting for the next
// Move.
void MouseWidgetLinux::ResetPage() {
  if (PenShown() || EraserShown()) return;
  // Has to be read before the page changes, as it depends on the page shown.
  const QPoint before = ShownHotspot();
  current_cursor_id_ = -1;
  page_stack_->setCurrentIndex(pages_[-1].page_index);
  const QPoint delta = ShownHotspot() - before;
  AdjustSize();
  const double ratio = Ratio();
  // If the hotspot goes from (0, 0) to (4, 2) at ratio 2, the window moves 8 pixels left and 4 up.
  Place(native_top_left_ - QPoint(static_cast<int>(delta.x() * ratio),
                                  static_cast<int>(delta.y() * ratio)));
  UpdateShape();
}

void MouseWidgetLinux::SetDrawMode(bool draw) {
  if (draw) {
    page_stack_->setCurrentIndex(pen_page_.page_index);
  } else {
    // With the id back at the arrow's, the next SetCursorImage with another id is not mistaken for
    // a repeat.
    current_cursor_id_ = -1;
    page_stack_->setCurrentIndex(pages_[-1].page_index);
  }
  AdjustSize();
  UpdateShape();
}

// Switches only between pen and eraser. Outside draw mode, or when the wanted page is already
// shown, nothing changes.
void MouseWidgetLinux::ShowEraser(bool eraser) {
  if (eraser && PenShown()) {
    page_stack_->setCurrentIndex(eraser_page_.page_index);
  } else if (!eraser && EraserShown()) {
    page_stack_->setCurrentIndex(pen_page_.page_index);
  } else {
    return;
  }
  AdjustSize();
  UpdateShape();
}

void MouseWidgetLinux::NameVisibilityChanged() { UpdateShape(); }

void MouseWidgetLinux::resizeEvent(QResizeEvent* event) {
  MouseWidget::resizeEvent(event);
  // A new size can move the name label, and its rectangle is part of the shape.
  UpdateShape();
}

void MouseWidgetLinux::UpdateShape() {
  // With a compositor the transparent pixels need no mask. The null check covers calls that come
  // before the page stack is built.
  if (compositor_ || !page_stack_) return;
  // Applies pending layout changes first, since the shape is built from the geometry of the page
  // stack and the name label.
  layout()->activate();
  QRegion shape;
  if (auto* label = qobject_cast<QLabel*>(page_stack_->currentWidget())) {
    shape += PictureShape(label->pixmap().toImage()).translated(page_stack_->geometry().topLeft());
  }
  // The name counts as a whole rectangle for as long as it has any opacity, and drops out at zero.
  if (NameOpacity() > 0 && name_label_) shape += name_label_->geometry();
  // An empty region would clear the mask: keep one transparent pixel instead.
  if (shape.isEmpty()) shape = QRegion(0, 0, 1, 1);
  setMask(shape);
}
