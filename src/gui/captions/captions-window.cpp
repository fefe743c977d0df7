/*
 * Shows a status text, a progress bar and the caption lines in a frameless window that stays on
 * top and can be dragged. The setters each change one part and call Relayout when the size or
 * place may change. Relayout sizes the texts, fits the window round them and places it at
 * DefaultPosition plus userOffset_, kept within a screen. A drag moves the window directly and
 * becomes a new userOffset_ on release, so later relayouts respect the user's place until
 * SetScreen drops it.
 */
#include "gui/captions/captions-window.h"

#include <algorithm>
#include <initializer_list>

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/app/capture-exclusion.h"
#include "gui/captions/caption-lines-view.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/floating-surface.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kShadow = FloatingSurface::kMargin;
constexpr int kBottomGap = 44;

QLabel* MakeLabel(QWidget* parent, const QFont& font, Qt::TextFormat format) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  label->setTextFormat(format);
  label->setWordWrap(true);
  // Mouse events fall through to the window, so a drag can start on the text as well.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

CaptionsWindow::CaptionsWindow(QWidget* parent) : ThemedWidget(parent) {
  FloatingSurface::PrepareWindow(this);
  // Captions appear while the user works elsewhere: neither showing the window nor clicking it
  // should take the keyboard focus from the application in use.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setCursor(Qt::OpenHandCursor);

  statusLabel_ = MakeLabel(this, FontManager::RegularFont(12), Qt::PlainText);
  statusLabel_->setObjectName(QStringLiteral("status"));
  statusLabel_->hide();
  captionsView_ = new CaptionLinesView(this);
  captionsView_->setFont(FontManager::RegularFont(16));
  captionsView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  captionsView_->setObjectName(QStringLiteral("captions"));
  progressBar_ = new ProgressBarWidget(this);
  progressBar_->setFixedHeight(6);
  progressBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  progressBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  progressBar_->hide();

  hideButton_ = new PushButton(PushButton::Plain, this);
  hideButton_->setObjectName(QStringLiteral("hide"));
  hideButton_->setFlat(true);
  hideButton_->setCursor(Qt::PointingHandCursor);
  hideButton_->setFocusPolicy(Qt::NoFocus);
  hideButton_->setFixedSize(20, 20);
  hideButton_->setIconSize(QSize(12, 12));
  hideButton_->setToolTip(tr("Hide the captions"));
  hideButton_->hide();
  connect(hideButton_, &QPushButton::clicked, this, &CaptionsWindow::HideSignal);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(44, 40, 44, 40);
  layout->setSpacing(6);
  layout->addWidget(statusLabel_);
  layout->addWidget(progressBar_);
  layout->addWidget(captionsView_);
  // The width never changes, so adjustSize in Relayout only alters the height.
  setFixedWidth(kWidth);
  // Comes last because it styles the label, the view and the button created above.
  ApplyTheme();
}

CaptionsWindow::~CaptionsWindow() = default;

void CaptionsWindow::SetLines(const QList<QPair<QString, QString>>& lines) {
  // The manager refreshes everything on every change: only a real change lays out again.
  const bool shown = !lines.isEmpty();
  // isVisibleTo tells whether the view would show if the window did, so the comparison also holds
  // while the window itself is hidden.
  const bool wasShown = captionsView_->isVisibleTo(this);
  if (!captionsView_->SetLines(lines) && wasShown == shown) return;
  // A partial caption mostly grows within its line: the window keeps its size and place then,
  // and only the lines repaint.
  if (shown && wasShown &&
      captionsView_->heightForWidth(kLabelWidth) == captionsView_->minimumHeight()) {
    return;
  }
  captionsView_->setVisible(shown);
  Relayout();
}

void CaptionsWindow::SetStatus(const QString& text) {
  // Both the text and the visibility must already match; an empty text on a hidden label, as at
  // the start, does nothing.
  if (text == statusLabel_->text() && statusLabel_->isVisibleTo(this) == !text.isEmpty()) return;
  statusLabel_->setText(text);
  statusLabel_->setVisible(!text.isEmpty());
  Relayout();
}

// A negative value hides the bar, while 0 shows it empty.
void CaptionsWindow::SetProgress(int percent) {
  if (percent >= 0) progressBar_->SetProgress(percent, 100);
  // A new value on a bar already shown only repaints it: the window does not move.
  if ((percent >= 0) != progressBar_->isVisible()) {
    progressBar_->setVisible(percent >= 0);
    Relayout();
  }
}

void CaptionsWindow::SetScreen(QScreen* screen, bool resetOffset) {
  // The offset is measured from the default place on one screen, so it means nothing on another.
  // The same screen keeps it unless the caller asks for a reset.
  if (resetOffset || screen != LiveTargetScreen()) userOffset_ = QPoint();
  targetScreen_ = screen;
  Relayout();
}

QScreen* CaptionsWindow::LiveTargetScreen() const {
  return targetScreen_ ? targetScreen_.data() : nullptr;
}

QPoint CaptionsWindow::DefaultPosition() const {
  QScreen* screen = LiveTargetScreen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return pos();
  const QRect area = screen->availableGeometry();
  // Centred near the bottom. For an available area of 1920 x 1040 at the origin and a window of
  // 700 x 200, x is 959 - 350 = 609 and y is 1039 - 200 - 44 = 795.
  return {area.center().x() - width() / 2, area.bottom() - height() - kBottomGap};
}

void CaptionsWindow::Relayout() {
  // The height of wrapped text depends on its width, so the width is fixed first. A hidden part
  // gets 0, and the minimum height set here is what SetLines compares with to detect a line that
  // still fits.
  for (QWidget* label : std::initializer_list<QWidget*>{statusLabel_, captionsView_}) {
    label->setFixedWidth(kLabelWidth);
    label->setMinimumHeight(label->isVisibleTo(this) ? label->heightForWidth(kLabelWidth) : 0);
  }
  // Must precede DefaultPosition, which uses the new height: the bottom edge stays put and the
  // window grows upwards.
  adjustSize();
  // During a drag the mouse decides the place; the size may still follow new captions.
  if (dragging_) return;
  QPoint p = DefaultPosition() + userOffset_;
  // Looks up the screen under the top centre of the window, so a window dragged to another monitor
  // is kept inside that one and not pulled back to the target screen.
  QScreen* screen = QGuiApplication::screenAt(QPoint(p.x() + width() / 2, p.y()));
  if (!screen) screen = LiveTargetScreen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) {
    move(p);
    return;
  }
  // The shadow band may lie outside the available area; the card may not.
  const QRect area = screen->availableGeometry().adjusted(-kShadow, -kShadow, kShadow, kShadow);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow; a window larger than the area then sticks to its left or top edge.
  p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - width())));
  p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - height())));
  move(p);
}

void CaptionsWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    ThemedWidget::mousePressEvent(event);
    return;
  }
  dragging_ = true;
  // Remembers where the window was gripped. With the window at (100, 50) and a press at (130, 60)
  // the grip is (30, 10), so moving the mouse to (200, 100) puts the window at (170, 90).
  dragOffset_ = event->globalPosition().toPoint() - pos();
  setCursor(Qt::ClosedHandCursor);
}

void CaptionsWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    ThemedWidget::mouseMoveEvent(event);
    return;
  }
  move(event->globalPosition().toPoint() - dragOffset_);
}

void CaptionsWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) {
    ThemedWidget::mouseReleaseEvent(event);
    return;
  }
  // Cleared before Relayout, which would otherwise return without bringing a window dropped past
  // the edge back into view.
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
  userOffset_ = pos() - DefaultPosition();
  Relayout();
  // leaveEvent keeps the button during a drag, so a drag that ends with the cursor outside has to
  // hide it here.
  if (!frameGeometry().contains(QCursor::pos())) hideButton_->hide();
}

void CaptionsWindow::moveEvent(QMoveEvent* event) {
  ThemedWidget::moveEvent(event);
  // A window manager may place the window where it likes as it maps it: it goes back once.
  if (placePending_ && event->spontaneous() && !dragging_) {
    // Cleared before the correction is queued, so the move that Relayout makes cannot queue
    // another; the next showEvent arms it again. The zero timer lets the current move finish
    // first.
    placePending_ = false;
    QTimer::singleShot(0, this, &CaptionsWindow::Relayout);
  }
}

void CaptionsWindow::enterEvent(QEnterEvent* event) {
  ThemedWidget::enterEvent(event);
  hideButton_->show();
  // The button is outside the layout and overlaps its area, so it is raised above the other
  // children to stay clickable.
  hideButton_->raise();
}

void CaptionsWindow::leaveEvent(QEvent* event) {
  ThemedWidget::leaveEvent(event);
  if (!dragging_) hideButton_->hide();
}

void CaptionsWindow::paintEvent(QPaintEvent* event) {
  FloatingSurface::Paint(this);
  ThemedWidget::paintEvent(event);
}

void CaptionsWindow::resizeEvent(QResizeEvent* event) {
  ThemedWidget::resizeEvent(event);
  // Placed by hand from the right edge: the button is 20 wide, so 54 leaves 34 to its right, the
  // same as the gap above it.
  hideButton_->move(width() - 54, 34);
  FloatingSurface::CutToSurfaceUnlessComposited(this);
}

void CaptionsWindow::showEvent(QShowEvent* event) {
  ThemedWidget::showEvent(event);
  placePending_ = true;
  // Never part of what this user shares, whatever the setting says.
  SetWindowCaptureExcluded(winId(), true);
}

void CaptionsWindow::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens(QStringLiteral(
      "CaptionsWindow { background-color:transparent; } "
      "QLabel { color:@textPrimary; background-color:transparent; }")));
  // Set on the label itself, where it takes precedence over the window's general QLabel colour.
  statusLabel_->setStyleSheet(colors->ResolveTokens(QStringLiteral("QLabel { color:@textSecondary; }")));
  captionsView_->SetColor(QColor(colors->Color(PaletteColor::TextPrimary)));
  hideButton_->SetCustomStyleSheet(QStringLiteral(
      " PushButton { border:none; background-color:transparent; outline:none; }"));
  hideButton_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/icons/x_mark"), QSize(12, 12)).ToThemedIcon(Icon));
  update();
}
