/*
 * Lays out a centred column of logo, message, spinner, button and hold-music checkbox, which the
 * owner then adjusts through the setters. A click on the button leaves as OutCancelSignal, while a
 * toggle of the checkbox goes straight to HoldMusicController. SetMessage also resets the
 * hold-music option, so a caller that wants the option must show it after setting the text.
 * Showing or hiding the whole widget starts or stops the spinner.
 */
#include "gui/viewer-app/client-waiting-widget.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "common/media/hold-music-controller.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"

ClientWaitingWidget::ClientWaitingWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ClientWaitingWidget: create";
  logo_ = new QLabel();
  logo_->setFixedSize(226, 61);
  spinner_ = new SpinnerWidget();
  spinner_->setFixedSize(48, 48);
  message_ = new QLabel();
  // Peer names reach this label: never rich text.
  message_->setTextFormat(Qt::PlainText);
  message_->setFont(FontManager::RegularFont(40));
  button_ = new PushButton(tr("Leave"), PushButton::Accent);
  button_->setFixedWidth(200);
  holdMusic_ = new QCheckBox(tr("Play hold music"));
  holdMusic_->setFont(FontManager::RegularFont(14));
  holdMusic_->hide();

  auto* inner = new QVBoxLayout();
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setAlignment(Qt::AlignVCenter);
  inner->addWidget(logo_, 0, Qt::AlignHCenter);
  inner->addSpacing(35);
  inner->addWidget(message_, 0, Qt::AlignHCenter);
  inner->addSpacing(20);
  inner->addWidget(spinner_, 0, Qt::AlignHCenter);
  inner->addSpacing(40);
  inner->addWidget(button_, 0, Qt::AlignHCenter);
  inner->addSpacing(16);
  inner->addWidget(holdMusic_, 1, Qt::AlignHCenter);
  // The five widgets were made without a parent: setLayout hands them to body, and the outer
  // layout hands body to this widget, so all of them are destroyed with it.
  auto* body = new QWidget();
  body->setLayout(inner);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(body, 0, Qt::AlignCenter);

  connect(button_, &QPushButton::clicked, this, &ClientWaitingWidget::OutCancelSignal);
  connect(holdMusic_, &QCheckBox::toggled, this,
          [](bool checked) { HoldMusicController::Instance()->SaveHoldMusicEnabled(checked); });
  ApplyTheme();
}

ClientWaitingWidget::~ClientWaitingWidget() { VLOG(kLogVerbose) << "ClientWaitingWidget: destroy"; }

void ClientWaitingWidget::ApplyTheme() {
  // The leading dots match exactly these classes and not classes derived from them, so a QLabel
  // subclass would keep its own look.
  SetThemedStyleSheet(".QLabel, .QCheckBox { background-color:transparent; color:@textPrimary; }");
  const char* logo = ColorManager::Instance()->IsDark() ? ":/velnor/logo_dark" : ":/velnor/logo_light";
  // The size repeats the label's fixed size from the constructor; change both together.
  logo_->setPixmap(QIcon(logo).pixmap(226, 61));
}

void ClientWaitingWidget::SetMessage(const QString& text) {
  VLOG(kLogVerbose) << "ClientWaitingWidget: message in waiting widget of native client is "
                    << text.toStdString();
  message_->setText(text);
  holdMusic_->hide();
}

void ClientWaitingWidget::SetButtonText(const QString& text) {
  VLOG(kLogVerbose) << "ClientWaitingWidget: button message in waiting widget of native client is "
                    << text.toStdString();
  button_->setText(text);
}

void ClientWaitingWidget::SetHoldMusicOptionVisible(bool visible) {
  if (visible) {
    // Showing the stored setting must not store it again.
    const QSignalBlocker blocker(holdMusic_);
    holdMusic_->setChecked(HoldMusicController::Instance()->IsHoldMusicEnabled());
  }
  // Hiding leaves the tick alone, so HoldMusicOptionChecked keeps its last value until the next
  // showing reloads the setting.
  holdMusic_->setVisible(visible);
}

void ClientWaitingWidget::SetSpinnerVisible(bool visible) {
  VLOG(kLogVerbose) << "ClientWaitingWidget: visibility of waiting widget spinner is "
                    << (visible ? 1 : 0);
  spinner_->setVisible(visible);
}

// show() and hide() end up in this override too, so the animation follows them. SetSpinnerVisible
// is separate: it neither starts nor stops the spinner.
void ClientWaitingWidget::setVisible(bool visible) {
  VLOG(kLogVerbose) << "ClientWaitingWidget: show waiting widget in native client is "
                    << (visible ? 1 : 0);
  if (visible) {
    spinner_->Start();
  } else {
    spinner_->Stop();
  }
  ThemedWidget::setVisible(visible);
}

QString ClientWaitingWidget::Message() const { return message_->text(); }
QString ClientWaitingWidget::ButtonText() const { return button_->text(); }
// isHidden reads the checkbox's own flag, so the answer holds even while the waiting screen itself
// is not shown; isVisible would then be false.
bool ClientWaitingWidget::HoldMusicOptionShown() const { return !holdMusic_->isHidden(); }
bool ClientWaitingWidget::HoldMusicOptionChecked() const { return holdMusic_->isChecked(); }
bool ClientWaitingWidget::SpinnerShown() const { return !spinner_->isHidden(); }
