/*
 * Builds the whole page in the constructor and ties the spinner to the page's visibility, so that
 * it starts with the show event and stops with the hide event. All parts sit in one inner widget
 * that fills the page and carries the themed background. The support button ends in the shared
 * opener for external addresses.
 */
#include "gui/main/signaling-server-disconnected-widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/site-addresses.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"

namespace {

// The label has no parent yet; the caller must put it in a layout, which hands it to the widget
// that owns the layout.
QLabel* NoticeLabel(const QString& text, const QFont& font) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

SignalingServerDisconnectedWidget::SignalingServerDisconnectedWidget(QWidget* parent)
    : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "SignalingServerDisconnectedWidget: create";
  wrapper_ = new QWidget;
  // ApplyTheme() selects by this name, which keeps the background rule off the child widgets. The
  // two spellings must stay the same.
  wrapper_->setObjectName(QStringLiteral("signaling_disconnected_wrapper"));
  wrapper_->setAttribute(Qt::WA_StyledBackground, true);
  spinner_ = new SpinnerWidget;
  spinner_->setFixedSize(40, 40);
  title_ = NoticeLabel(tr("Could not reach the server, trying to reconnect..."),
                       FontManager::SemiBoldFont(24));
  text_ = NoticeLabel(tr("If the problem persists, please check your Internet connection and/or "
                         "restart the app."),
                      FontManager::RegularFont(15));
  support_ = new PushButton(tr("Contact Support"), PushButton::Accent);
  support_->setFixedHeight(36);
  // The hint follows the translated caption, so a longer translation widens the button with it.
  support_->setMinimumWidth(support_->sizeHint().width() + 40);

  auto* column = new QVBoxLayout(wrapper_);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(20, 0, 20, 0);
  column->setSpacing(0);
  column->addSpacing(56);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  column->addSpacing(9);
  column->addWidget(title_);
  column->addSpacing(13);
  column->addWidget(text_);
  column->addSpacing(20);
  column->addWidget(support_, 0, Qt::AlignHCenter);
  column->addStretch();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Makes the page the parent of wrapper_, and so the owner of everything laid out inside it.
  outer->addWidget(wrapper_);

  connect(support_, &QPushButton::clicked, this,
          &SignalingServerDisconnectedWidget::OpenSupportURL);
  // Must follow the creation of wrapper_ and both labels, which it uses without a check. The base
  // constructor cannot reach this override.
  ApplyTheme();
}

void SignalingServerDisconnectedWidget::OpenSupportURL() {
  OpenExternalAddress(SiteAddressUrl(SiteAddress::SupportEmail),
                      "SignalingServerDisconnectedWidget");
}

void SignalingServerDisconnectedWidget::showEvent(QShowEvent* event) {
  spinner_->Start();
  ThemedWidget::showEvent(event);
}

void SignalingServerDisconnectedWidget::hideEvent(QHideEvent* event) {
  ThemedWidget::hideEvent(event);
  spinner_->Stop();
}

void SignalingServerDisconnectedWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  wrapper_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral("#signaling_disconnected_wrapper { background-color:@surface; }")));
  // The leading dot limits the rule to QLabel itself, leaving out classes derived from it.
  const QString sheet = colors->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }"));
  title_->setStyleSheet(sheet);
  text_->setStyleSheet(sheet);
}
