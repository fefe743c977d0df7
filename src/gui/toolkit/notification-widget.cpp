/*
 * A fixed-size, always-on-top card in the corner of the primary screen, with a header, an optional
 * title and icon and a message cut to the lines that fit. The constructor builds the layout and
 * chains the timing: fade-in, hold timer, fade-out, hide. Popup places the window, keeps it out of
 * screen capture and starts that chain. Pressing the card runs the callback, hides the card and
 * emits the click signal. Hiding never deletes the card here; that is left to its owner.
 */
#include "gui/toolkit/notification-widget.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>

#include "common/media/sound-effects.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/floating-surface.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kMargin = 38;
constexpr int kSpacing = 10;
constexpr int kWideText = 280;
// Narrower by the icon and the gap beside it: 234 + 10 + 36 = 280, so the body is equally wide
// with and without an icon.
constexpr int kTextBesideIcon = 234;
constexpr int kIconSide = 36;
constexpr int kBodyHeight = 85;
constexpr int kFadeMs = 800;
constexpr int kHoldMs = 5000;
// From the available area's last column and row to the window's corner: with the surface's
// 28 px inset, the card keeps 20 px from the edges.
constexpr int kRightOffset = 347;
constexpr int kBottomOffset = 162;

const QChar kEllipsis(0x2026);

}  // namespace

NotificationWidget::NotificationWidget(const QString& title, const QString& message,
                                       const QPixmap& icon, std::function<void()> onClick,
                                       bool attention, bool withSound, QWidget* parent)
    : ThemedWidget(parent),
      onClick_(std::move(onClick)),
      attention_(attention),
      withSound_(withSound) {
  FloatingSurface::PrepareWindow(this);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(kWidth, kHeight);

  auto* mainLayout = new QVBoxLayout(this);
  mainLayout->setSpacing(kSpacing);
  mainLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

  auto* header = new QHBoxLayout();
  header->setAlignment(Qt::AlignLeft);
  logoLabel_ = new QLabel(this);
  auto* productLabel = new QLabel(QStringLiteral("Velnor"), this);
  productLabel->setFont(FontManager::BoldFont(16));
  closeButton_ = new PushButton(PushButton::Plain, this);
  closeButton_->setObjectName(QStringLiteral("close"));
  closeButton_->setFlat(true);
  closeButton_->setCursor(Qt::PointingHandCursor);
  closeButton_->setFocusPolicy(Qt::NoFocus);
  closeButton_->setIconSize(QSize(12, 12));
  closeButton_->setFixedSize(20, 20);
  closeButton_->installEventFilter(this);
  header->addWidget(logoLabel_);
  header->addWidget(productLabel);
  header->addStretch();
  header->addWidget(closeButton_);

  QLabel* titleLabel = nullptr;
  if (!title.isEmpty()) {
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setFont(FontManager::BoldFont(14));
    titleLabel->setTextFormat(Qt::PlainText);
  }
  const int textWidth = icon.isNull() ? kWideText : kTextBesideIcon;
  // The message gets what the tallest header item and the title leave. With hints of 25 for the
  // header and 20 for the title, 85 - 25 - 20 = 40, and a line spacing of 19 gives two lines.
  int freeHeight = kBodyHeight - std::max({closeButton_->sizeHint().height(),
                                           productLabel->sizeHint().height(), 16});
  if (titleLabel) {
    titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, textWidth));
    freeHeight -= titleLabel->sizeHint().height();
  }
  const QFont messageFont = FontManager::RegularFont(14);
  // At least one line, even when large fonts leave no height.
  const int lines = std::max(1, freeHeight / QFontMetrics(messageFont).lineSpacing());

  auto* messageLabel = new QLabel(this);
  messageLabel->setObjectName(QStringLiteral("message"));
  messageLabel->setFont(messageFont);
  messageLabel->setTextFormat(Qt::PlainText);
  messageLabel->setWordWrap(true);
  messageLabel->setAlignment(Qt::AlignLeft);
  messageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  messageLabel->setFixedWidth(textWidth);
  // Cut for the same font and width as the label has, so that the label wraps the result at the
  // same places.
  messageLabel->setText(ElideToLines(message, messageFont, textWidth, lines));

  auto* body = new QHBoxLayout();
  body->setAlignment(Qt::AlignLeft);
  body->setSpacing(kSpacing);
  if (!icon.isNull()) {
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    iconLabel->setFixedWidth(kIconSide);
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels and then tagged with the ratio: at 1.5 the pixmap is 54 px wide but
    // still takes 36 logical pixels, without blurring.
    const int side = static_cast<int>(kIconSide * ratio);
    QPixmap scaled = icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    iconLabel->setPixmap(scaled);
    body->addWidget(iconLabel, 0, Qt::AlignTop);
  }
  if (titleLabel) {
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(titleLabel);
    column->addWidget(messageLabel);
    body->addLayout(column);
  } else {
    body->addWidget(messageLabel, 0, Qt::AlignVCenter);
  }
  mainLayout->addLayout(header);
  mainLayout->addLayout(body);

  connect(qApp, &QGuiApplication::primaryScreenChanged, this,
          &NotificationWidget::RepositionIfVisible);
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    connect(primary, &QScreen::availableGeometryChanged, this,
            &NotificationWidget::RepositionIfVisible);
  }
  // Only hides the card, and does not emit the click signal: closing is not following the
  // notification.
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);

  fadeIn_ = new QPropertyAnimation(this, "windowOpacity", this);
  fadeIn_->setDuration(kFadeMs);
  fadeIn_->setStartValue(0.0);
  fadeIn_->setEndValue(1.0);
  fadeIn_->setEasingCurve(QEasingCurve::OutExpo);
  fadeOut_ = new QPropertyAnimation(this, "windowOpacity", this);
  fadeOut_->setDuration(kFadeMs);
  fadeOut_->setStartValue(1.0);
  fadeOut_->setEndValue(0.0);
  fadeOut_->setEasingCurve(QEasingCurve::InExpo);
  holdTimer_ = new QTimer(this);
  holdTimer_->setSingleShot(true);
  holdTimer_->setInterval(kHoldMs);
  // The hold starts when the fade-in has ended: 800 + 5000 + 800 ms, so an untouched card is gone
  // after about 6.6 seconds.
  connect(fadeIn_, &QAbstractAnimation::finished, holdTimer_, [this] { holdTimer_->start(); });
  connect(holdTimer_, &QTimer::timeout, fadeOut_, [this] { fadeOut_->start(); });
  connect(fadeOut_, &QAbstractAnimation::finished, this, &QWidget::hide);

  // The card filters its own events, so presses on it are handled in eventFilter next to those of
  // the close button.
  installEventFilter(this);
  // Comes last because it uses the logo label and the close button, which must exist by then.
  ApplyTheme();
}

NotificationWidget::~NotificationWidget() = default;

void NotificationWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens(QStringLiteral(
      "NotificationWidget { background-color:transparent; } .QWidget { "
      "background-color:transparent; } QLabel { color:@textPrimary; "
      "background-color:transparent; }")));
  logoLabel_->setPixmap(TintableIcon(QStringLiteral(":/velnor/v_shape"), QSize(16, 16))
                            .ToThemedIcon(Accent)
                            .pixmap(QSize(16, 16)));
  const TintableIcon close(QStringLiteral(":/icons/x_mark"), QSize(12, 12));
  closeIcon_ = close.ToThemedIcon(Icon);
  closeIconHovered_ = close.ToThemedIcon(IconHover);
  // The icons were just rebuilt in the new colours; the hover state picks one, so a theme change
  // under the pointer keeps the hovered look.
  closeButton_->SetButtonIcon(closeHovered_ ? closeIconHovered_ : closeIcon_);
  closeButton_->SetCustomStyleSheet(QStringLiteral(
      "PushButton { border:none; background-color:transparent; outline:none; }"));
  update();
}

void NotificationWidget::paintEvent(QPaintEvent*) { FloatingSurface::Paint(this); }

void NotificationWidget::Reposition() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  const QRect area = primary->availableGeometry();
  // On a 1920x1080 area at the origin, right() is 1919 and bottom() is 1079, which puts the
  // window's corner at 1572, 917.
  move(area.right() - kRightOffset, area.bottom() - kBottomOffset);
}

void NotificationWidget::RepositionIfVisible() {
  if (isVisible()) Reposition();
}

void NotificationWidget::Popup() {
  Reposition();
  // Looked at with every card: a compositing manager may have come or gone since the last.
  FloatingSurface::CutToSurfaceUnlessComposited(this);
  // winId() creates the native window if there is none yet, so the exclusion is in place before
  // the card is first shown.
  ExcludeWindowFromCapture(winId());
  // Started before show(): starting sets the opacity to 0 at once, so the card does not flash at
  // full opacity. The animation deletes itself when it stops, so it serves a single showing.
  if (fadeIn_) fadeIn_->start(QAbstractAnimation::DeleteWhenStopped);
  if (withSound_) SoundEffects::Instance()->Play(SoundEffects::Chat, false);
  show();
}

bool NotificationWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == closeButton_) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
      closeHovered_ = event->type() == QEvent::Enter;
      closeButton_->SetButtonIcon(closeHovered_ ? closeIconHovered_ : closeIcon_);
    }
    // The hover is only noted for the icon; the event goes on, and the button still gets its
    // clicks.
    return ThemedWidget::eventFilter(watched, event);
  }
  if (watched == this && (event->type() == QEvent::MouseButtonPress ||
                          event->type() == QEvent::MouseButtonDblClick)) {
    // The callback may show another card: ours is then closed, deleted only later.
    QPointer<NotificationWidget> self(this);
    if (onClick_) {
      // Called through a copy: if the callback leads to the card being deleted, the member would
      // be destroyed while it is still running.
      const std::function<void()> onClick = onClick_;
      onClick();
    }
    // The card is gone, so no member may be touched any more.
    if (!self) return true;
    hide();
    // Emitted after the callback, so the receiver already sees a card that the callback has put in
    // place of this one.
    emit NotificationClickedSignal();
    return true;
  }
  return ThemedWidget::eventFilter(watched, event);
}

// Returns the text unchanged when it fits, else the lines before the last allowed one as they are,
// followed by the rest elided to one line. With two lines allowed and a third one starting, if the
// second starts at character 40, the first 40 characters are kept and everything from there on is
// squeezed into line two.
QString NotificationWidget::ElideToLines(const QString& text, const QFont& font, int width,
                                         int maxLines) {
  if (text.isEmpty() || width <= 0 || maxLines < 1) return text;
  // A multi-megabyte message would stall the main thread in the layout: the card only ever
  // shows the first few lines of it.
  QString laid = text;
  const bool cut = text.size() > kMaxLaidOutCharacters;
  if (cut) {
    qsizetype length = kMaxLaidOutCharacters;
    // The limit falls between the two halves of a surrogate pair: one character less is kept, so
    // that no lone half is left at the end.
    if (text.at(length - 1).isHighSurrogate()) --length;
    laid = text.left(length);
  }

  QTextLayout layout(laid, font);
  QTextOption option;
  // Breaks between words only, so a word longer than the line stays whole and sticks out; the
  // width check in the loop catches it.
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::vector<int> starts;
  int chosen = -1;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (static_cast<int>(starts.size()) >= maxLines) {
      // One line more than allowed exists, so the last allowed one must take in the rest.
      chosen = maxLines - 1;
      break;
    }
    starts.push_back(line.textStart());
    // An over-long word would be clipped by the label, so the text is elided at this line even if
    // more lines were allowed.
    if (line.naturalTextWidth() > width) {
      chosen = static_cast<int>(starts.size()) - 1;
      break;
    }
  }
  layout.endLayout();
  if (starts.empty()) return text;
  if (chosen < 0) {
    if (!cut) return text;
    // What was laid out fits, but more follows: the last line says so.
    chosen = static_cast<int>(starts.size()) - 1;
  }
  const int start = starts[static_cast<size_t>(chosen)];
  // Line breaks and runs of spaces become single spaces, since the rest has to fit on one line.
  QString rest = laid.mid(start).simplified();
  // Added by hand because elidedText adds an ellipsis only when the text is too wide, and a short
  // last line would hide that more follows.
  if (cut) rest += kEllipsis;
  return laid.left(start) + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}
