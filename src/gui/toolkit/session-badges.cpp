/*
 * Draws the session's clock pill and its connection quality bars. The pill keeps its state in two
 * dynamic properties: SetRecordingState writes whether it is recording and installs or removes the
 * event filter, while the filter writes the last pointer event. SetDuration reads both to decide
 * whether the label may show the time or must keep offering the stop. The quality widget holds one
 * level, from which the tool tip and the painted bars both follow, and tells a click from a drag
 * by comparing press and release positions.
 */
#include "gui/toolkit/session-badges.h"

#include "gui/toolkit/indicators.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

constexpr int kDotDiameter = 8;
constexpr int kMaxQuality = 5;
constexpr int kBars = 5;

// Property names on the pill; together their values tell SetDuration whether "Stop" is on show.
const char kEventType[] = "event_type";
const char kRecordingState[] = "recording_state";

}  // namespace

// Measures with the font the label has now, so set the font first. With digits up to 7 px and a
// colon of 3 px the minimum is 3 + 4 * 7 = 31 px.
void ReserveDigitsWidth(QWidget* label) {
  if (!label) return;
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (char digit = '0'; digit <= '9'; ++digit) {
    widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
  }
  label->setMinimumWidth(metrics.horizontalAdvance(QChar(':')) + 4 * widest);
}

DurationAndRecordWidget::DurationAndRecordWidget(QWidget* parent) : ThemedWidget(parent) {
  setAttribute(Qt::WA_StyledBackground, false);
  installEventFilter(this);

  pill_ = new QWidget(this);
  pill_->setObjectName(QStringLiteral("pill"));
  pill_->setContentsMargins(0, 0, 0, 0);
  pill_->setFixedHeight(20);
  pill_->setProperty(kEventType, QStringLiteral("none"));
  pill_->setProperty(kRecordingState, QStringLiteral("stopped"));

  recordingDot_ = new RedDotLabel(kDotDiameter, pill_);
  recordingDot_->setObjectName(QStringLiteral("recording_dot"));
  // The layout has no spacing, so the 6 px beyond the dot's diameter are what sets it apart from
  // the clock.
  recordingDot_->setFixedSize(14, 8);
  recordingDot_->hide();

  durationLabel_ = new QLabel(pill_);
  durationLabel_->setObjectName(QStringLiteral("duration"));
  durationLabel_->setFont(FontManager::RegularFont(12));
  durationLabel_->setAlignment(Qt::AlignCenter);
  durationLabel_->setText(QStringLiteral("00:00"));
  ReserveDigitsWidth(durationLabel_);

  auto* pillLayout = new QHBoxLayout(pill_);
  pillLayout->setAlignment(Qt::AlignLeft);
  pillLayout->setContentsMargins(8, 2, 8, 2);
  pillLayout->setSpacing(0);
  pillLayout->addWidget(recordingDot_);
  pillLayout->addWidget(durationLabel_, 0, Qt::AlignVCenter);

  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignLeft);
  layout->setContentsMargins(10, 2, 10, 2);
  layout->setSpacing(0);
  layout->addWidget(pill_);

  // Called last because it styles the pill and the label, which must exist; a virtual call from
  // the base constructor could not reach this override.
  ApplyTheme();
}

void DurationAndRecordWidget::ApplyTheme() {
  // The leading dot limits the rule to plain QWidget objects, so the labels inside the pill do not
  // get the background too.
  pill_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QWidget { background-color:@accent; border-radius: 10px; }")));
  // White on the accent colour in both schemes.
  durationLabel_->setStyleSheet(QStringLiteral(".QLabel { color:#ffffff; }"));
}

// Changes only the dot and the tool tip. The pill reacts to the pointer only after
// SetRecordingState("started").
void DurationAndRecordWidget::ShowRecording() {
  recordingDot_->show();
  setToolTip(tr("The session is currently being recorded"));
}

void DurationAndRecordWidget::HideRecording() {
  recordingDot_->hide();
  setToolTip(QString());
}

void DurationAndRecordWidget::SetDuration(const QString& duration) {
  // Stored even while "Stop" is on show: if 12:35 arrives during a hover, the leave event puts
  // 12:35 on the label.
  durationText_ = duration;
  const bool offeringStop =
      pill_->property(kRecordingState).toString() == QLatin1String("started") &&
      pill_->property(kEventType).toString() == QLatin1String("enter");
  if (!offeringStop) durationLabel_->setText(duration);
}

void DurationAndRecordWidget::SetDurationFromJson(const Json::Value& value) {
  // Anything but an object with a string "duration" leaves this empty and so clears the clock.
  QString duration;
  if (value.isObject() && value["duration"].isString()) {
    duration = QString::fromStdString(value["duration"].asString());
  }
  SetDuration(duration);
}

// Arms or disarms the pill; a state other than these two changes nothing.
void DurationAndRecordWidget::SetRecordingState(const QString& state) {
  if (state == QLatin1String("started")) {
    pill_->setCursor(Qt::PointingHandCursor);
    // The filter is what makes the pill react. Installing it again on a repeated "started" does
    // not double it, as Qt keeps one entry per filter object.
    pill_->installEventFilter(this);
    pill_->setProperty(kRecordingState, state);
    recordingDot_->show();
  } else if (state == QLatin1String("stopped")) {
    pill_->setCursor(Qt::ArrowCursor);
    pill_->removeEventFilter(this);
    pill_->setProperty(kRecordingState, state);
    recordingDot_->hide();
  }
}

bool DurationAndRecordWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pill_) {
    switch (event->type()) {
      case QEvent::Enter:
        pill_->setProperty(kEventType, QStringLiteral("enter"));
        durationLabel_->setText(tr("Stop"));
        break;
      case QEvent::Leave:
        pill_->setProperty(kEventType, QStringLiteral("leave"));
        durationLabel_->setText(durationText_);
        break;
      case QEvent::MouseButtonRelease:
        // No longer "enter", so the next SetDuration replaces "Stop" with the time even if the
        // pointer is still there.
        pill_->setProperty(kEventType, QStringLiteral("mouse_button_release"));
        emit OutSessionRecordSignal(QStringLiteral("stop_request"));
        // One request per recording: hovering does nothing until it is started again.
        pill_->removeEventFilter(this);
        break;
      default:
        break;
    }
  }
  return ThemedWidget::eventFilter(watched, event);
}

NetworkQualityWidget::NetworkQualityWidget(QWidget* parent) : ThemedWidget(parent) {
  setAttribute(Qt::WA_StyledBackground, false);
  // The last bar starts at x = 20 and is 3 wide; the tallest is 14 high.
  setFixedSize(23, 14);
  // SetQuality returns early on an unchanged level, so the tip for the initial level is set here.
  setToolTip(ToolTipOf(level_));
  update();
}

QString NetworkQualityWidget::ToolTipOf(int level) const {
  switch (level) {
    case 0:
      return tr("Connection problem, trying to reconnect...");
    case 1:
    case 2:
      return tr("Your connection quality is unstable, expect high latency / freezes");
    case 3:
      return tr("A relay is used, you may experience some latency");
    case 4:
      return tr("Your connection quality is good (NAT)");
    default:
      return tr("Your connection quality is optimal");
  }
}

void NetworkQualityWidget::SetQuality(int level) {
  // Values outside the range are pulled in: 7 counts as 5 and -1 as 0.
  const int clamped = std::clamp(level, 0, kMaxQuality);
  if (clamped == level_) return;
  level_ = clamped;
  setToolTip(ToolTipOf(level_));
  update();
}

// The colours are read at paint time, so a repaint is enough.
void NetworkQualityWidget::ApplyTheme() { update(); }

void NetworkQualityWidget::paintEvent(QPaintEvent*) {
  ColorManager* colors = ColorManager::Instance();
  const QColor filled(colors->Color(Accent));
  const QColor empty(colors->Color(NeutralBorder));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < kBars; ++i) {
    // Integer division gives heights of 5, 7, 9, 11 and 14 px.
    const int barHeight = (9 * i) / 4 + 5;
    // Level 3 fills bars 0, 1 and 2; level 0 fills none.
    painter.setBrush(i < level_ ? filled : empty);
    painter.drawRoundedRect(QRectF(5 * i, height() - barHeight, 3, barHeight), 1, 1);
  }
}

void NetworkQualityWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Screen coordinates: if the window moved along with the pointer, the local position would
    // hardly change and a drag would look like a click.
    pressX_ = qRound(event->globalPosition().x());
    pressY_ = qRound(event->globalPosition().y());
  }
  ThemedWidget::mousePressEvent(event);
}

void NetworkQualityWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Horizontal and vertical movement are added: 3 px right and 4 px down make 7, still a click
    // when drags start at 10.
    const int distance = std::abs(qRound(event->globalPosition().x()) - pressX_) +
                         std::abs(qRound(event->globalPosition().y()) - pressY_);
    if (rect().contains(event->position().toPoint()) &&
        distance < QApplication::startDragDistance()) {
      emit ClickedSignal();
    }
  }
  ThemedWidget::mouseReleaseEvent(event);
}
