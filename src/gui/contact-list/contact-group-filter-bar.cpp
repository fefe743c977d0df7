/*
 * Shows contact groups as a row of exclusive buttons that can be clicked to choose a group or
 * dragged sideways to scroll. SetGroups rebuilds the row when the names change and keeps the
 * selection if its group still exists. Mouse events of the buttons and the viewport pass through
 * one event filter, which tells a click from a drag and measures the pointer's speed. On release
 * that speed is handed to a timer, which lets the row glide to a stop.
 */
#include "gui/contact-list/contact-group-filter-bar.h"

#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

// Both the timer period and the time by which StepInertia multiplies the speed. The slowdown is
// per tick, so a longer interval also makes the glide last longer.
constexpr int kGlideIntervalMs = 16;

// QWidget::setStyle does not take ownership, so one instance serves all the buttons and is never
// deleted.
QStyle* FusionStyle() {
  static QStyle* style = QStyleFactory::create("Fusion");
  return style;
}

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

// strip_ starts without a parent and belongs to the scroll area after setWidget. stripLayout_ is
// built on strip_, so strip_ must be declared before it in the class.
ContactGroupFilterBar::ContactGroupFilterBar(QWidget* parent)
    : ThemedWidget(parent),
      scrollArea_(new QScrollArea(this)),
      strip_(new QWidget),
      stripLayout_(new QHBoxLayout(strip_)),
      buttons_(new QButtonGroup(this)),
      inertia_(this) {
  setObjectName("contact_group_filter_bar");
  strip_->setStyleSheet("background: transparent;");
  stripLayout_->setContentsMargins(12, 0, 12, 0);
  stripLayout_->setSpacing(6);
  stripLayout_->setAlignment(Qt::AlignLeft);
  buttons_->setExclusive(true);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setWidgetResizable(true);
  // Hidden only: the bar still holds the range and position that dragging and gliding work with.
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setStyleSheet("background: transparent;");
  scrollArea_->viewport()->setStyleSheet("background: transparent;");
  scrollArea_->setWidget(strip_);
  scrollArea_->viewport()->installEventFilter(this);
  connect(&inertia_, &QTimer::timeout, this, &ContactGroupFilterBar::StepInertia);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(scrollArea_);
  setFixedHeight(40);
  ApplyTheme();
}

ContactGroupFilterBar::~ContactGroupFilterBar() = default;

QList<QPushButton*> ContactGroupFilterBar::Buttons() const {
  QList<QPushButton*> shown;
  for (int i = 0; i < stripLayout_->count(); ++i) {
    if (auto* button = qobject_cast<QPushButton*>(stripLayout_->itemAt(i)->widget())) {
      shown << button;
    }
  }
  return shown;
}

// Only the names matter here, and a map yields them sorted, so changed counts alone rebuild
// nothing. An empty map after a filled one leaves just the "All" button.
void ContactGroupFilterBar::SetGroups(const QMap<QString, int>& group_counts) {
  const QStringList names = group_counts.keys();
  if (names == groups_) return;
  groups_ = names;
  if (!selected_.isEmpty() && !names.contains(selected_)) {
    selected_.clear();
    emit GroupSelectedSignal(QString());
  }
  // Cleared before the buttons are deleted, as a drag in progress would otherwise call setDown on
  // a deleted one.
  pressedButton_ = nullptr;
  // buttons() returns a list by value, so removing from the group inside the loop is fine.
  // Deleting a button also takes it out of the layout.
  for (QAbstractButton* button : buttons_->buttons()) {
    buttons_->removeButton(button);
    delete button;
  }
  // The empty key means no group filter, so the selection does not depend on the translated label.
  AddGroupButton(tr("All"), QString(), selected_.isEmpty());
  for (const QString& name : names) AddGroupButton(name, name, name == selected_);
}

void ContactGroupFilterBar::AddGroupButton(const QString& label, const QString& key,
                                           bool checked) {
  auto* button = new QPushButton(label, strip_);
  button->setStyle(FusionStyle());
  button->setStyleSheet(ButtonStyle());
  button->setFixedHeight(26);
  button->setCheckable(true);
  button->setChecked(checked);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(FontManager::RegularFont(12));
  button->installEventFilter(this);
  buttons_->addButton(button);
  stripLayout_->addWidget(button);
  // A click on the button already selected also arrives here, and the key check keeps it from
  // being announced again. setChecked does not raise clicked, so a rebuild is silent too.
  connect(button, &QPushButton::clicked, this, [this, key] {
    if (key == selected_) return;
    selected_ = key;
    emit GroupSelectedSignal(key);
  });
}

// The 13 px radius is half the 26 px height set in AddGroupButton, which makes the ends round;
// change the two together.
QString ContactGroupFilterBar::ButtonStyle() const {
  return ColorManager::Instance()->ResolveTokens(
      "QPushButton { background-color:@neutralBorder; color:@neutralText; border:none; "
      "border-radius:13px; outline:none; padding:4px 12px; }"
      "QPushButton:hover { background-color:@border; }"
      "QPushButton:checked { background-color:@accent; color:#ffffff; }"
      "QPushButton:checked:hover { background-color:@accent; }");
}

void ContactGroupFilterBar::ApplyTheme() {
  setStyleSheet(ColorManager::Instance()->ResolveTokens(
      "#contact_group_filter_bar { background-color:@surface; border-bottom:1px solid @border; }"));
  const QString style = ButtonStyle();
  for (QAbstractButton* button : buttons_->buttons()) button->setStyleSheet(style);
}

// A press is noted but passed on, so the button can still turn it into a click. Once the pointer
// has moved beyond the drag distance, moves and the release are consumed here.
bool ContactGroupFilterBar::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  if (watched != scrollArea_->viewport() && !button) return ThemedWidget::eventFilter(watched, event);
  QScrollBar* bar = scrollArea_->horizontalScrollBar();
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      inertia_.stop();
      dragging_ = false;
      velocity_ = 0;
      pressX_ = lastX_ = static_cast<int>(mouse->globalPosition().x());
      pressScrollValue_ = bar->value();
      lastTime_ = NowMs();
      pressedButton_ = button;
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!(mouse->buttons() & Qt::LeftButton)) break;
      // Global coordinates, because the buttons move under the pointer while the row scrolls.
      // Pressed at 300 with the bar at 40, a pointer at 270 gives dx -30 and a bar value of 70.
      const double x = mouse->globalPosition().x();
      const int dx = static_cast<int>(x - pressX_);
      if (!dragging_ && std::abs(dx) > QApplication::startDragDistance()) {
        dragging_ = true;
        if (pressedButton_) pressedButton_->setDown(false);
      }
      if (!dragging_) break;
      bar->setValue(pressScrollValue_ - dx);
      const qint64 now = NowMs();
      const qint64 dt = now - lastTime_;
      // Two moves can fall in the same millisecond, and the wall clock can be set back. Such a
      // move still scrolls but leaves lastX_ and lastTime_ alone, so the next sample covers the
      // whole distance.
      if (dt > 0) {
        lastTime_ = now;
        velocity_ = (x - lastX_) / static_cast<double>(dt);
        lastX_ = static_cast<int>(x);
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        pressedButton_ = nullptr;
        // In pixels per millisecond. Just above the limit the first tick still moves the row: 0.05
        // * 0.9 * 16 = 0.72, rounded to 1 pixel.
        if (std::abs(velocity_) > 0.05) inertia_.start(kGlideIntervalMs);
        return true;  // a drag that began on a button never clicks it
      }
      pressedButton_ = nullptr;
      break;
    }
    default:
      break;
  }
  return ThemedWidget::eventFilter(watched, event);
}

// Each tick takes a tenth off the speed. From -2 px/ms the first step is -1.8 * 16 = -28.8,
// rounded to -29, and the bar advances by 29. The glide ends once a step rounds to 0.
void ContactGroupFilterBar::StepInertia() {
  velocity_ *= 0.9;
  const int step = static_cast<int>(std::round(velocity_ * kGlideIntervalMs));
  if (std::abs(velocity_) < 0.02 || step == 0) {
    inertia_.stop();
    return;
  }
  QScrollBar* bar = scrollArea_->horizontalScrollBar();
  bar->setValue(bar->value() - step);
  // setValue clamps to the range, so at either end further ticks would move nothing.
  if (bar->value() == bar->minimum() || bar->value() == bar->maximum()) inertia_.stop();
}
