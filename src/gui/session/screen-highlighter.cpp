/*
 * Shows a caption such as "Screen 2" in a frameless window that lets mouse input through and
 * appears without being activated. The constructor builds the label and the native window;
 * ShowOnScreen then moves, relabels, resizes and raises that same window. Showing and resizing
 * both lead to UpdateShape, which cuts the window to the label's rounded outline when no
 * compositor is running.
 */
#include "gui/session/screen-highlighter.h"

#include <cmath>
#include <vector>

#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/overlay-window-linux.h"

namespace {
// The leading dot limits the rule to QLabel itself, without subclasses. The 16px radius has to
// match kRadius in UpdateShape, or the cut and the painted border disagree.
constexpr char kLabelSheet[] =
    ".QLabel { color:#a694f1; background-color:rgba(45, 45, 45, 0.75); "
    "border:3px solid #a694f1; border-radius:16px; }";
}

ScreenHighlighter::ScreenHighlighter(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ScreenHighlighter: create";
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_StyledBackground, false);
  setFocusPolicy(Qt::NoFocus);
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignTop);
  label_ = new QLabel(this);
  label_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  QFont font = this->font();
  font.setPointSize(24);
  label_->setFont(font);
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);
  // winId() creates the native window, so the attributes and flags above have to be set before it.
  ExcludeWindowFromCapture(winId());
  ApplyTheme();
}

ScreenHighlighter::~ScreenHighlighter() { VLOG(kLogVerbose) << "ScreenHighlighter: destroy"; }

void ScreenHighlighter::ShowOnScreen(const QRect& screen, int number) {
  // Desktop pixels are relative to the primary monitor; Qt places windows in root pixels.
  move(screen.topLeft() + QPoint(10, 10) + overlaywindow::DesktopOriginInRoot());
  label_->setText(tr("Screen") + QStringLiteral(" %1").arg(number));
  adjustSize();
  show();
  raise();
}

void ScreenHighlighter::showEvent(QShowEvent* event) {
  ThemedWidget::showEvent(event);
  UpdateShape();
}

void ScreenHighlighter::ApplyTheme() { label_->setStyleSheet(kLabelSheet); }

void ScreenHighlighter::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void ScreenHighlighter::resizeEvent(QResizeEvent* event) {
  ThemedWidget::resizeEvent(event);
  UpdateShape();
}

// Without a compositor the translucent corners would show black: keep the label's rounded
// rectangle only.
void ScreenHighlighter::UpdateShape() {
  // Until the native window exists there is nothing to shape, and calling winId() below would
  // create it early.
  if (!testAttribute(Qt::WA_WState_Created) || CompositingManagerRunning()) return;
  const QRect area = label_->geometry();
  constexpr int kRadius = 16;
  std::vector<QRect> rects;
  // A rounded rectangle as horizontal bands, one per pixel row of the corners.
  for (int y = 0; y < kRadius; ++y) {
    // Measured from the corner circle's centre line to the middle of the pixel row. Row 0 gives dy
    // 15.5, a half-width of 3.97 cut to 3 and an inset of 13; row 15 gives dy 0.5 and an inset of
    // 1.
    const double dy = kRadius - y - 0.5;
    const int inset = kRadius - static_cast<int>(std::sqrt(kRadius * kRadius - dy * dy));
    rects.emplace_back(area.left() + inset, area.top() + y, area.width() - 2 * inset, 1);
    rects.emplace_back(area.left() + inset, area.bottom() - y, area.width() - 2 * inset, 1);
  }
  rects.emplace_back(area.left(), area.top() + kRadius, area.width(),
                     area.height() - 2 * kRadius);
  overlaywindow::CombineBoundingShape(winId(), overlaywindow::ShapeOp::kSet, rects);
}
