/*
 * Holds the platform-independent half of a participant's pointer: its tool pictures, interaction
 * mode, name display and the questions about which page is shown. The constructor prepares only
 * the tool labels; the page stack, name label and fade objects start as null and come from the
 * derived class, so the methods here check for them. Setters store the new state and then pass the
 * visible change on through virtual methods such as SetDrawMode and RerenderArrowPage. The name's
 * fade runs from ApplyDisplayMode to the timer and from there to the animation.
 */
#include "gui/overlays/mouse-widget.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/utils.h"

// The pictures live in this static library.
void InitOverlayResources() { Q_INIT_RESOURCE(overlays); }

// The current page alone decides the size, so a change of page can change the hint. An empty stack
// has no current widget and falls back to the base class.
QSize CurrentPageStack::sizeHint() const {
  const QWidget* page = currentWidget();
  return page ? page->sizeHint() : QStackedWidget::sizeHint();
}

QSize CurrentPageStack::minimumSizeHint() const {
  const QWidget* page = currentWidget();
  return page ? page->minimumSizeHint() : QStackedWidget::minimumSizeHint();
}

MouseWidget::MouseWidget(const QString& session_token, const QString& /*username*/,
                         const QColor& colour, const QString& display_mode,
                         bool hidden_by_privileges, QWidget* parent)
    : QWidget(parent),
      session_token_(session_token),
      colour_(colour),
      display_mode_(display_mode),
      hidden_by_privileges_(hidden_by_privileges) {
  VLOG(kLogVerbose) << "MouseWidget: create";
  InitOverlayResources();
  Json::Value control(Json::objectValue);
  control["type"] = "control";
  // Set directly and not through SetInteractionMode, which would call SetDrawMode, a pure virtual
  // with no derived override in place during this constructor.
  interaction_mode_ = control;
  AddToolPage(pen_page_, QStringLiteral("pen"));
  AddToolPage(eraser_page_, QStringLiteral("eraser"));
}

MouseWidget::~MouseWidget() { VLOG(kLogVerbose) << "MouseWidget: destroy"; }

QImage MouseWidget::Tint(const QImage& picture, const QColor& colour) {
  if (picture.isNull()) return picture;
  // ARGB32 keeps colour channels unmultiplied by alpha, so they can be scaled on their own.
  // Writing through scanLine detaches the copy, leaving the caller's picture unchanged.
  QImage tinted = picture.convertToFormat(QImage::Format_ARGB32);
  const int red = colour.red();
  const int green = colour.green();
  const int blue = colour.blue();
  for (int row = 0; row < tinted.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(row));
    for (int column = 0; column < tinted.width(); ++column) {
      const QRgb pixel = line[column];
      // Integer division rounds down: a channel of 200 with a colour channel of 128 gives 25600 /
      // 255 = 100. White becomes the colour itself and black stays black.
      line[column] = qRgba(qRed(pixel) * red / 255, qGreen(pixel) * green / 255,
                           qBlue(pixel) * blue / 255, qAlpha(pixel));
    }
  }
  // Keeps the picture's logical size the same on scaled displays.
  tinted.setDevicePixelRatio(picture.devicePixelRatio());
  return tinted;
}

// The page's index stays -1 here; until the label is in the stack and the index is set, PenShown
// and EraserShown report false. The colour must already be set, as the picture is rendered in it
// once.
void MouseWidget::AddToolPage(ToolPage& page, const QString& tool) {
  const QImage picture =
      Utils::RenderSvgWithColor(Utils::DrawToolIconPath(tool), colour_, 1.0);
  auto* label = new QLabel();
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setPixmap(QPixmap::fromImage(picture));
  label->hide();
  page.label = label;
  const QPointF hotspot = Utils::DrawToolHotspot(tool, picture);
  page.hotspot_x = static_cast<int>(hotspot.x());
  page.hotspot_y = static_cast<int>(hotspot.y());
}

void MouseWidget::SetExcludedFromCapture(bool excluded) {
  excluded_from_capture_ = excluded;
  // winId() creates the native window if there is none yet, so this also works before the first
  // show.
  SetWindowCaptureExcluded(winId(), excluded);
}

void MouseWidget::SetInteractionMode(const Json::Value& mode) {
  interaction_mode_ = mode;
  // The object check comes first because indexing other JSON types by name is an error. A missing
  // or non-string type counts as not drawing.
  const Json::Value& type = mode.isObject() ? mode["type"] : Json::Value::nullSingleton();
  SetDrawMode(type.isString() && type.asString() == "draw");
}

void MouseWidget::SetDisplayMode(const QString& mode) {
  display_mode_ = mode;
  // Applied even when the mode is unchanged, so setting "display_cursors" again shows the name
  // anew and restarts its time.
  ApplyDisplayMode();
}

void MouseWidget::SetPlainLook(bool plain) {
  if (plain == plain_look_) return;
  plain_look_ = plain;
  RerenderArrowPage();
}

void MouseWidget::SetUsername(const QString& name) {
  if (name_label_) name_label_->setText(name);
}

QString MouseWidget::Username() const { return name_label_ ? name_label_->text() : QString(); }

bool MouseWidget::PenShown() const {
  // The check for a set index matters: an empty stack reports current index -1, which would
  // otherwise match a page not yet added.
  return page_stack_ && pen_page_.page_index >= 0 &&
         page_stack_->currentIndex() == pen_page_.page_index;
}

bool MouseWidget::EraserShown() const {
  return page_stack_ && eraser_page_.page_index >= 0 &&
         page_stack_->currentIndex() == eraser_page_.page_index;
}

QString MouseWidget::GetTool() const {
  if (PenShown()) return QStringLiteral("pen");
  if (EraserShown()) return QStringLiteral("eraser");
  return QString();
}

bool MouseWidget::IsShowingSystemCursor() const {
  if (current_cursor_id_ == -1 || !page_stack_) return false;
  const auto page = pages_.find(current_cursor_id_);
  // The index is compared as well, because a cursor id may still be stored while another page,
  // such as the pen, is shown.
  return page != pages_.end() && page_stack_->currentIndex() == page->second.page_index;
}

// The tool pages come first, since a cursor id may still be set while one of them shows. Without
// any matching page the hotspot is (0, 0).
QPoint MouseWidget::ShownHotspot() const {
  if (PenShown()) return QPoint(pen_page_.hotspot_x, pen_page_.hotspot_y);
  if (EraserShown()) return QPoint(eraser_page_.hotspot_x, eraser_page_.hotspot_y);
  const auto page = pages_.find(current_cursor_id_);
  if (page == pages_.end()) return QPoint();
  return QPoint(page->second.hotspot_x, page->second.hotspot_y);
}

double MouseWidget::NameOpacity() const {
  return opacity_effect_ ? opacity_effect_->opacity() : 1.0;
}

bool MouseWidget::event(QEvent* event) {
  // Nothing outside the manager closes a pointer window.
  if (event->type() == QEvent::Close) {
    // An ignored close event makes QWidget::close() leave the window open; returning here keeps
    // the event from the base class.
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

void MouseWidget::ApplyDisplayMode() {
  if (!opacity_effect_ || !fade_timer_ || !fade_animation_) return;
  double opacity;
  bool fade = false;
  if (display_mode_ == QLatin1String(kAlwaysHideCursors)) {
    opacity = 0.0;
  } else if (display_mode_ == QLatin1String(kDisplayCursors)) {
    opacity = 1.0;
    fade = true;
  } else if (display_mode_ == QLatin1String(kAlwaysDisplayCursors)) {
    opacity = 1.0;
  } else {
    // An unknown mode leaves the opacity and a running fade as they are.
    return;
  }
  // Both are stopped before the opacity is set, so a fade left from the earlier mode can't alter
  // the new value.
  fade_timer_->stop();
  fade_animation_->stop();
  // Compared before the new value is set. Going from "always_hide_cursors" to "display_cursors"
  // raises 0.0 to 1.0, starts the 1000 ms timer and reports the change.
  const bool changed = opacity_effect_->opacity() != opacity;
  opacity_effect_->setOpacity(opacity);
  if (fade) fade_timer_->start(kNameShownMs);
  if (changed) NameVisibilityChanged();
}

// The timer must exist by now. Call this once per timer, as a second connection would start the
// animation twice per timeout.
void MouseWidget::ConnectFadeTimer() {
  connect(fade_timer_, &QTimer::timeout, this, &MouseWidget::LaunchOpacityAnimation);
}

void MouseWidget::LaunchOpacityAnimation() {
  // KeepWhenStopped leaves the animation object alive after it ends, so the next timeout can start
  // it again.
  if (fade_animation_) fade_animation_->start(QAbstractAnimation::KeepWhenStopped);
}
