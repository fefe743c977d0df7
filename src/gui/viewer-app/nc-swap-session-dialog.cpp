#include "gui/viewer-app/nc-swap-session-dialog.h"

#include <system_error>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/capture/sharing-model.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/viewer-app/session-bar-timings.h"

namespace {

// Written and read on the main thread only.
bool swap_session_dialog_visible = false;

}  // namespace

NCSwapSessionDialog::NCSwapSessionDialog(QWidget* parent) : ThemedDialog(parent) {
  VLOG(kLogVerbose) << "NCSwapSessionDialog: create";
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
  setFixedSize(375, 250);
  setWindowTitle(tr("Take the presenter role"));

  content = new QWidget(this);
  content->setContentsMargins(0, 0, 0, 0);
  title_label = new QLabel(tr("Take the presenter role"), content);
  title_label->setTextFormat(Qt::PlainText);  // the host's name is a peer's text
  title_label->setWordWrap(true);
  title_label->setFont(FontManager::SemiBoldFont(17));
  title_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  picker = new DropdownShareButton(false, this);
  connect(this, &NCSwapSessionDialog::InCurrentSharingStateSignal, picker,
          &DropdownShareButton::SetCurrentSharingState);
  connect(this, &NCSwapSessionDialog::InAllSharingInformationSignal, picker,
          &DropdownShareButton::SetSharingInformation);
  connect(picker, &DropdownShareButton::RequestCurrentSharingStateSignal, this,
          &NCSwapSessionDialog::OutGetCurrentSharingStateSignal);
  connect(picker, &DropdownShareButton::RequestSharingInformationSignal, this,
          &NCSwapSessionDialog::OutGetAllSharingInformationSignal);
  connect(picker, &DropdownShareButton::SwitchToShareNothingModeSignal, this,
          &NCSwapSessionDialog::OutSwitchToShareNothingModeSignal);
  connect(picker, &DropdownShareButton::ChangeSharedScreenIndexSignal, this,
          &NCSwapSessionDialog::OutChangeSharedScreenIndexSignal);
  connect(picker, &DropdownShareButton::ChangeSharedWindowIndexSignal, this,
          &NCSwapSessionDialog::OutChangeSharedWindowIndexSignal);
  connect(picker, &DropdownShareButton::SelectorWidgetVisibilityChangedSignal, this,
          &NCSwapSessionDialog::SelectorWidgetVisibilityChangedSignal);
  connect(picker, &DropdownShareButton::SaveScreenAreaRectsSignal, this,
          &NCSwapSessionDialog::OutSaveScreenAreaRectsSignal);
  connect(picker, &DropdownShareButton::ChangeSharedScreenAreaSignal, this,
          &NCSwapSessionDialog::OutChangeSharedScreenArea);

  description_label = new QLabel(
      tr("Select what you want to share. The current presenter will have to accept your demand "
         "and each user will join your session. Don’t worry, you will keep the control."),
      content);
  description_label->setTextFormat(Qt::PlainText);
  description_label->setWordWrap(true);
  description_label->setFont(FontManager::RegularFont(13));

  // Both in the accent look (the dialog kinds take theirs from a sheet this dialog does not
  // carry); "Share" is the default button, "Cancel" never is.
  share_button = new PushButton(tr("Share"), PushButton::Accent, this);
  share_button->setFocusPolicy(Qt::NoFocus);
  share_button->setMinimumWidth(96);
  share_button->setAutoDefault(true);
  share_button->setDefault(true);
  cancel_button = new PushButton(tr("Cancel"), PushButton::Accent, this);
  cancel_button->setFocusPolicy(Qt::NoFocus);
  cancel_button->setMinimumWidth(96);
  cancel_button->setAutoDefault(false);
  cancel_button->setDefault(false);
  connect(share_button, &PushButton::clicked, this, &NCSwapSessionDialog::accept);
  connect(cancel_button, &PushButton::clicked, this, &NCSwapSessionDialog::reject);
  connect(this, &NCSwapSessionDialog::SharedScreenAreaChangedSignal, this,
          &NCSwapSessionDialog::OnSharedScreenAreaChanged, Qt::QueuedConnection);

  area_timer = new QTimer(this);
  area_timer->setSingleShot(true);
  connect(area_timer, &QTimer::timeout, this, &NCSwapSessionDialog::AreaWaitExpired);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setAlignment(Qt::AlignRight);
  buttons->addWidget(share_button);
  buttons->addWidget(cancel_button);
  auto* column = new QVBoxLayout(content);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(title_label);
  column->addSpacing(10);
  column->addWidget(description_label);
  column->addSpacing(10);
  column->addWidget(picker);
  column->addStretch();
  column->addLayout(buttons);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(content);

  ApplyTheme();
}

NCSwapSessionDialog::~NCSwapSessionDialog() {
  VLOG(kLogVerbose) << "NCSwapSessionDialog: destroy";
  // Destroyed while shown: no hide event follows.
  if (isVisible()) swap_session_dialog_visible = false;
}

bool NCSwapSessionDialog::SwapSessionDialogVisible() {
  return swap_session_dialog_visible;
}

void NCSwapSessionDialog::SetRequest(bool host_offer, const QString& name) {
  from_host = host_offer;
  if (from_host) {
    title_label->setText(tr("%1 wants to give you the presenter role").arg(name));
    description_label->setText(
        tr("Select what you want to share. Each current user will join your session. Don’t "
           "worry, you will keep the control."));
  } else {
    title_label->setText(tr("Take the presenter role "));
    description_label->setText(
        tr("Select what you want to share. The current presenter will have to accept your "
           "demand and each user will join your session. Don’t worry, you will keep the "
           "control."));
  }
}

void NCSwapSessionDialog::ApplyTheme() {
  SetThemedStyleSheet(QString());
  const QString sheet = ColorManager::Instance()->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }"));
  title_label->setStyleSheet(sheet);
  description_label->setStyleSheet(sheet);
}

void NCSwapSessionDialog::OutChangeSharedScreenArea(int screen_index, const QRect& area) {
  if (!sharing) {
    VLOG(kLogWarning) << "NCSwapSessionDialog: no sharing model, the screen portion is ignored";
    return;
  }
  const uint64_t request = ++last_request;
  waiting_request = request;
  area_timer->start(CurrentSessionBarTimings().swapAreaWaitMs);
  // The worker may outlive the dialog: only the main thread looks at the guarded pointer.
  QPointer<NCSwapSessionDialog> self(this);
  SharedResourceManager* model = sharing;
  try {
    std::thread([self, model, screen_index, area, request] {
      model->ChangeSharedScreenArea(screen_index, area, true);
      if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [self, request] {
              if (self) self->AreaApplied(request);
            },
            Qt::QueuedConnection);
      }
    }).detach();
  } catch (const std::system_error& error) {
    VLOG(kLogError) << "NCSwapSessionDialog: could not start the screen portion worker: "
                    << error.what();
    waiting_request = 0;
    area_timer->stop();
  }
}

void NCSwapSessionDialog::AreaApplied(uint64_t request) {
  if (request != waiting_request) {
    VLOG(kLogVerbose) << "NCSwapSessionDialog: a screen portion was applied after its wait ended";
    return;
  }
  waiting_request = 0;
  area_timer->stop();
  emit SharedScreenAreaChangedSignal();
}

void NCSwapSessionDialog::AreaWaitExpired() {
  if (waiting_request == 0) return;
  waiting_request = 0;
  VLOG(kLogWarning) << "NCSwapSessionDialog: the sharing model did not apply the screen portion "
                       "within "
                    << CurrentSessionBarTimings().swapAreaWaitMs << " ms, the dialog stays open";
}

void NCSwapSessionDialog::OnSharedScreenAreaChanged() {
  accept();
}

void NCSwapSessionDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "NCSwapSessionDialog: show event";
  ThemedDialog::showEvent(event);
  swap_session_dialog_visible = true;
}

void NCSwapSessionDialog::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "NCSwapSessionDialog: close event";
  ThemedDialog::closeEvent(event);
  swap_session_dialog_visible = false;
}

void NCSwapSessionDialog::hideEvent(QHideEvent* event) {
  swap_session_dialog_visible = false;
  ThemedDialog::hideEvent(event);
}
