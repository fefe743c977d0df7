/*
 * Shows a bubble window whose arrow touches a ring drawn around an anchor widget, and keeps both
 * in place as the anchor moves. ShowAnchored attaches event filters to the anchor and its
 * ancestors; their move and resize events then lead back to Reposition and UpdateHighlight.
 * Reposition picks the side and the arrow's place, and SetArrow turns these into margins, size and
 * mask. BubblePath is the one outline that mask, shadow and fill share, so its numbers must agree
 * with SetArrow's margins.
 */
#include "gui/toolkit/callout.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/floating-surface.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// Transparent border around the body that leaves room for the shadow; the layout's 42 px margins
// are this plus 14 px of padding.
constexpr int kShadowMargin = 28;
constexpr int kRingGap = 4;

// Width the text really takes when wrapped into the box, so a short text gets a narrow bubble.
int WrappedWidth(const QFont& font, const QString& text, int box) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, box, 100000), Qt::TextWordWrap, text).width();
}

}  // namespace

Callout::Callout(const QString& title, const QString& text, QWidget* parent)
    : ThemedWidget(parent) {
  FloatingSurface::PrepareWindow(this);
  // The callout must not take the keyboard focus from the window it points into, neither when
  // shown nor when clicked.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating, true);

  title_ = new QLabel(title);
  title_->setFont(FontManager::BoldFont(14));
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  text_ = new QLabel(text);
  text_->setFont(FontManager::RegularFont(13));
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);

  closeButton_ = new PushButton(PushButton::Plain);
  closeButton_->setFlat(true);
  closeButton_->setCursor(Qt::PointingHandCursor);
  closeButton_->setFocusPolicy(Qt::NoFocus);
  closeButton_->setIconSize(QSize(12, 12));
  closeButton_->setFixedSize(20, 20);
  closeButton_->setMouseTracking(true);
  closeButton_->installEventFilter(this);
  connect(closeButton_, &QPushButton::clicked, this, [this] {
    hide();
    emit ClosedSignal();
  });

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  row->addWidget(closeButton_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(4);
  column->addLayout(row);
  column->addWidget(text_);

  // The title shares its row with the 20 px button and 4 px of spacing, hence 228 = 252 - 24. A
  // title of 100 and a text of 180 give a content width of 180, a bubble of 208 and a title label
  // of 156.
  const int titleWidth = WrappedWidth(title_->font(), title, 228);
  const int textWidth = WrappedWidth(text_->font(), text, 252);
  const int content = std::min(std::max(titleWidth + 24, textWidth), 252);
  bubbleWidth_ = content + kShadowMargin;
  title_->setFixedWidth(content - 24);
  text_->setFixedWidth(content);

  // Needs the layout and bubbleWidth_ from above; the arrow starts centred until an anchor is
  // known.
  SetArrow(true, bubbleWidth_ / 2 + kShadowMargin);
  ApplyTheme();
}

Callout::~Callout() {
  // The ring lives in the anchor's widget tree and may have died with it; the QPointer is null
  // then.
  if (highlight_) delete highlight_.data();
}

void Callout::SetArrow(bool onTop, int x) {
  arrowOnTop_ = onTop;
  // The tip stays at least 18 px from either end of the body.
  arrowX_ = std::max(std::min(x, bubbleWidth_ + 10), 46);
  // The side with the arrow gets 8 px more, the arrow's height; the sum stays 92, so the window is
  // equally high either way.
  layout()->setContentsMargins(42, onTop ? 50 : 42, 42, onTop ? 42 : 50);
  setFixedWidth(bubbleWidth_ + 2 * kShadowMargin);
  setFixedHeight(layout()->sizeHint().height());
  // The cached shadow follows the outline, so a moved arrow makes it stale even at the same size.
  shadow_ = QPixmap();
  UpdateShape();
  update();
}

void Callout::UpdateShape() {
  // Without a compositing manager the shadow's translucent pixels would show black: the window
  // is cut to its bubble instead, and goes without a shadow.
  if (CompositingManagerRunning()) {
    clearMask();
  } else {
    setMask(QRegion(BubblePath().toFillPolygon().toPolygon()));
  }
}

QPainterPath Callout::BubblePath() const {
  const int bodyTop = arrowOnTop_ ? 36 : kShadowMargin;
  // At a height of 150 with the arrow on top the body runs from 36 to 122, leaving 28 px below it,
  // and the tip sits at 28.
  const QRectF body(kShadowMargin, bodyTop, bubbleWidth_, height() - 64);
  QPainterPath path;
  path.addRoundedRect(body, 10, 10);
  QPainterPath arrow;
  // The base lies 1 px inside the body so that the two shapes overlap and unite into one outline.
  const qreal base = arrowOnTop_ ? body.top() + 1 : body.bottom() - 1;
  const qreal tip = arrowOnTop_ ? body.top() - 8 : body.bottom() + 8;
  arrow.moveTo(arrowX_ - 8, base);
  arrow.lineTo(arrowX_, tip);
  arrow.lineTo(arrowX_ + 8, base);
  arrow.closeSubpath();
  return path.united(arrow);
}

void Callout::ShowAnchored(QWidget* anchor) {
  // Callers always pass a widget; without one there is nothing to point at.
  if (!anchor) return;
  if (anchor != anchor_) SetAnchor(anchor);
  Reposition();
  show();
  // Showing polishes the widgets, which can change the size hint, so the place is worked out
  // again.
  Reposition();
  raise();
}

void Callout::SetAnchor(QWidget* anchor) {
  for (const QPointer<QWidget>& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
  if (highlight_) delete highlight_.data();
  anchor_ = anchor;
  // A move of an ancestor shifts the anchor on screen without any event to the anchor itself, so
  // the whole chain up to its window is watched.
  for (QWidget* widget = anchor; widget; widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watched_.append(widget);
    if (widget->isWindow()) break;
  }
  highlight_ = new CalloutHighlight(anchor->parentWidget());
  highlight_->hide();
}

void Callout::Reposition() {
  if (!anchor_) return;
  const QPoint origin = anchor_->mapToGlobal(QPoint(0, 0));
  const int top = origin.y() - kRingGap;
  const int x0 = origin.x();
  const int h = anchor_->height();
  const int w = anchor_->width();
  const int cx = x0 + w / 2;
  QScreen* screen = anchor_->screen();
  const QRect avail = screen ? screen->availableGeometry() : QRect();

  SetArrow(true, 0);
  const int sh = sizeHint().height();
  // Below while the body, without its shadow margin, ends inside the available area.
  const bool below = avail.isEmpty() || top + h + sh - 48 <= avail.bottom();
  // Centres the body on the anchor, then pushes it inside the screen; the left edge is applied
  // last and wins. With a bubble of 280, cx 100 and a left edge at 0, x goes from -68 to -28 and
  // the arrow to 128, still at 100 on screen.
  int x = cx - bubbleWidth_ / 2 - kShadowMargin;
  if (!avail.isEmpty()) {
    x = std::min(x, avail.right() - kShadowMargin - bubbleWidth_);
    x = std::max(x, avail.left() - kShadowMargin);
  }
  SetArrow(below, cx - x);
  // Both offsets put the tip on the ring's edge: for an anchor from 100 to 130 the window goes to
  // 106, and its tip, 28 px down, to 134.
  const int y = below ? top + h - 20 : top - sizeHint().height() + 28;
  move(x, y);
}

void Callout::UpdateHighlight() {
  if (!anchor_ || !highlight_) return;
  QRect ring = anchor_->geometry().adjusted(-kRingGap, -kRingGap, kRingGap, kRingGap);
  QWidget* parent = anchor_->parentWidget();
  // A parent clips its children, so the ring climbs, translated into each next parent's
  // coordinates, until one holds it whole or the window is reached.
  while (parent && !parent->isWindow() && !parent->rect().contains(ring)) {
    ring.translate(parent->pos());
    parent = parent->parentWidget();
  }
  // Reparenting hides a widget and changes its position, so geometry and visibility are set
  // afterwards.
  if (highlight_->parentWidget() != parent) highlight_->setParent(parent);
  highlight_->setGeometry(ring);
  highlight_->setVisible(isVisible() && !anchor_->isHidden());
  highlight_->raise();
}

void Callout::UpdateCloseIcon() {
  QColor white(Qt::white);
  white.setAlphaF(closeHovered_ ? 1.0f : 0.95f);
  closeButton_->SetButtonIcon(TintableIcon(QStringLiteral(":/icons/x_mark"), QSize(12, 12)).ToIcon(white));
}

void Callout::ApplyTheme() {
  setStyleSheet(QStringLiteral(
      "Callout { background-color:transparent; } QLabel { color:#ffffff; "
      "background-color:transparent; } PushButton { border:none; background-color:transparent; "
      "outline:none; }"));
  UpdateCloseIcon();
  shadow_ = QPixmap();
  update();
}

bool Callout::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == closeButton_) {
    if (type == QEvent::Enter || type == QEvent::Leave) {
      closeHovered_ = type == QEvent::Enter;
      UpdateCloseIcon();
    }
    return ThemedWidget::eventFilter(watched, event);
  }
  if (watched == anchor_ && (type == QEvent::ShowToParent || type == QEvent::HideToParent)) {
    UpdateHighlight();
  }
  if (type == QEvent::Move || type == QEvent::Resize) {
    for (const QPointer<QWidget>& widget : watched_) {
      if (widget != watched) continue;
      UpdateHighlight();
      if (isVisible()) Reposition();
      break;
    }
  }
  return ThemedWidget::eventFilter(watched, event);
}

void Callout::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = BubblePath();
  if (shadow_.isNull()) {
    shadow_ = FloatingSurface::RenderShadow(size(), ColorManager::Instance()->IsDark(), shape,
                                            devicePixelRatioF());
  }
  painter.drawPixmap(0, 0, shadow_);
  painter.setPen(Qt::NoPen);
  painter.fillPath(shape, QColor(ColorManager::Instance()->Color(Accent)));
}

void Callout::resizeEvent(QResizeEvent* event) {
  shadow_ = QPixmap();
  ThemedWidget::resizeEvent(event);
  UpdateShape();
}

void Callout::showEvent(QShowEvent* event) {
  ThemedWidget::showEvent(event);
  FollowCaptureSetting(this);
  // isVisible() already has its new value here and in hideEvent, so the ring appears and vanishes
  // with the callout.
  UpdateHighlight();
}

void Callout::hideEvent(QHideEvent* event) {
  ThemedWidget::hideEvent(event);
  UpdateHighlight();
}

CalloutHighlight::CalloutHighlight(QWidget* parent) : QWidget(parent) {
  // The ring's rectangle covers the whole anchor, which must still get its clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  ColorManager::Subscribe(this, [this] { update(); }, false);
}

void CalloutHighlight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(ColorManager::Instance()->Color(Accent)), 2, Qt::SolidLine,
                      Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  // Half of the 2 px pen falls outside the path; the 1 px inset keeps it from being clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
}
