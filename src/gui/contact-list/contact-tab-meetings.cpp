// The contacts tab's meeting buttons: the instant meeting, and scheduling directly or through
// one of the means the server offers.

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/main/onboarding.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// contact-tab-widget.cpp repeats these two ids as its own constants. A callout shown there is
// completed or hidden here only while both spellings stay the same.
const QString kInstantMeetingCallout = QStringLiteral("instant_meeting");
const QString kScheduleMeetingCallout = QStringLiteral("schedule_meeting");

}  // namespace

// The callout is marked complete before the signal goes out, so whatever handles the signal
// already finds it done.
void ContactTabWidget::InstantMeetingClicked() {
  Onboarding::Complete(kInstantMeetingCallout);
  emit StartInstantMeetingSignal();
}

// With no means in force the plain signal goes out. With exactly one, its id is sent at once, and
// with several the menu asks which. An empty list in force hides the button, so a click on it does
// not get this far.
void ContactTabWidget::ScheduleMeetingClicked() {
  Onboarding::Complete(kScheduleMeetingCallout);
  if (!meansInForce_) {
    emit ScheduleMeetingSignal();
  } else if (means_.size() == 1) {
    emit ScheduleMeetingWithSignal(means_.front().id);
  } else {
    OpenScheduleMeetingMenu();
  }
}

// May be called before the tab is built: the values are kept, and Build applies them through
// ApplyMeetingButtons. Until the first call meetingButtonSet_ stays false and the button keeps the
// state and tooltip it was made with.
void ContactTabWidget::SetMeetingButtonEnabled(bool enabled, const QString& tooltip) {
  meetingButtonSet_ = true;
  meetingButtonEnabled_ = enabled;
  meetingButtonTooltip_ = tooltip;
  ApplyMeetingButtons();
}

void ContactTabWidget::ApplyMeetingButtons() {
  if (!built_ || !meetingButtonSet_) return;
  instantMeetingButton_->setEnabled(meetingButtonEnabled_);
  instantMeetingButton_->setToolTip(meetingButtonTooltip_);
}

// Shares scheduleEnabled_ and scheduleTooltip_ with SetMeetingSchedulingMeans, which sets both
// again when it gets an array, so the later of the two calls decides.
void ContactTabWidget::SetScheduleMeetingEnabled(bool enabled) {
  scheduleEnabled_ = enabled;
  scheduleTooltip_ = enabled ? tr("Schedule a meeting")
                             : tr("Meeting scheduling is disabled. Please contact your administrator");
  ApplyScheduleButton();
}

// The button as the calls so far left it; a button made later starts shown, enabled and with
// its own tooltip.
void ContactTabWidget::ApplyScheduleButton() {
  if (!built_) return;
  scheduleButton_->setEnabled(scheduleEnabled_);
  if (!scheduleTooltip_.isEmpty()) scheduleButton_->setToolTip(scheduleTooltip_);
  if (scheduleHidden_) {
    // isHidden tells about the button itself. isVisible would also be false while the whole tab is
    // hidden.
    scheduleButton_->hide();
  } else if (scheduleButton_->isHidden()) {
    scheduleButton_->show();
  }
}

// Answers from the stored state, so it also works before the button exists.
bool ContactTabWidget::ScheduleMeetingEnabled() const {
  return !scheduleHidden_ && scheduleEnabled_;
}

// Any value but an array puts no means in force, and the button schedules directly. An array with
// no usable entry hides the button. For example, [{"id":"a","label":"A"},{"label":"B"}] keeps one
// means: the tooltip names A and a click sends "a".
void ContactTabWidget::SetMeetingSchedulingMeans(const Json::Value& means) {
  meansInForce_ = means.isArray();
  means_.clear();
  if (meansInForce_) {
    for (const Json::Value& element : means) {
      // The object test has to come first, because JsonCpp does not allow a lookup by name on a
      // number or a string.
      if (!element.isObject() || !element["id"].isString()) continue;
      const QString id = QString::fromStdString(element["id"].asString());
      if (id.isEmpty()) continue;
      const Json::Value& label = element["label"];
      const Json::Value& icon = element["icon"];
      // A missing label falls back to the id. A missing icon stays null, and
      // OpenScheduleMeetingMenu puts the calendar icon in its place.
      means_.append({id, label.isString() ? QString::fromStdString(label.asString()) : id,
                     icon.isString() ? IconFromDataUrl(QString::fromStdString(icon.asString()))
                                     : QIcon()});
    }
  }
  // An open menu still lists the previous means, so it is closed. The next opening fills it anew.
  if (scheduleMenu_) scheduleMenu_->hide();
  scheduleHidden_ = meansInForce_ && means_.isEmpty();
  // A callout stands only on a button that was made.
  if (scheduleHidden_ && built_) Onboarding::HideCallout(kScheduleMeetingCallout, scheduleButton_);
  if (meansInForce_) {
    scheduleEnabled_ = true;
    scheduleTooltip_ = means_.size() == 1 ? tr("Schedule a meeting with %1").arg(means_.front().label)
                                          : tr("Schedule a meeting");
  }
  ApplyScheduleButton();
}

void ContactTabWidget::OpenScheduleMeetingMenu() {
  Menu* menu = ScheduleMenu();
  // The menu object is reused: clearing it deletes the actions of the last opening together with
  // their connections.
  menu->clear();
  for (const SchedulingMeans& entry : std::as_const(means_)) {
    const QIcon icon = entry.icon.isNull()
                           ? TintableIcon(":/contacts/calendar", QSize(16, 16)).ToThemedIcon(TextPrimary)
                           : entry.icon;
    QAction* action = menu->addAction(icon, entry.label);
    action->setFont(FontManager::RegularFont(14));
    // Copied into the lambda, because means_ can be replaced while the action still exists.
    const QString id = entry.id;
    connect(action, &QAction::triggered, this, [this, id] { emit ScheduleMeetingWithSignal(id); });
  }
  const QPoint corner = scheduleButton_->mapToGlobal(QPoint(0, 0));
  // Lines up the right edges of menu and button. With the button at x 500, 32 wide, and a menu 200
  // wide, the menu starts at 332 and both end at 532.
  menu->popup(
      QPoint(corner.x() + scheduleButton_->width() - menu->sizeHint().width(),
             corner.y() + scheduleButton_->height()));
}

// Gives a null icon for anything that is not an image data URL or cannot be decoded. A header of
// "data:image/svg+xml;base64" is decoded as base64, and its format shrinks from "svg+xml;base64"
// to "svg+xml" to "svg".
QIcon ContactTabWidget::IconFromDataUrl(const QString& url) {
  static const QString kPrefix = QStringLiteral("data:image/");
  const qsizetype comma = url.indexOf(',');
  if (!url.startsWith(kPrefix) || comma < 0) return QIcon();
  const QString header = url.left(comma);
  const QByteArray payload = url.mid(comma + 1).toUtf8();
  const QByteArray bytes = header.endsWith(QLatin1String(";base64"))
                               ? QByteArray::fromBase64(payload)
                               : QByteArray::fromPercentEncoding(payload);
  QString format = header.mid(kPrefix.size());
  format = format.left(format.indexOf(';'));  // -1 keeps it whole
  format = format.left(format.indexOf('+'));  // svg+xml is read as svg

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format.toLatin1());
  const qreal ratio = qApp->devicePixelRatio();
  const QSize size = reader.size();
  if (size.isValid()) {
    // The reader scales while it decodes, so the icon is made in device pixels. At a ratio of 1.5
    // the box is 24 by 24, and a 48 by 24 image is read as 24 by 12.
    const QSize box(static_cast<int>(std::lround(16 * ratio)),
                    static_cast<int>(std::lround(16 * ratio)));
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    VLOG(kLogWarning) << "ContactTabWidget: unreadable icon of a means of scheduling a meeting: "
                      << reader.errorString().toStdString();
    return QIcon();
  }
  // Without the ratio, the 24 by 12 pixels of that example would count as 24 by 12 logical units
  // instead of 16 by 8.
  image.setDevicePixelRatio(ratio);
  return QIcon(QPixmap::fromImage(image));
}
