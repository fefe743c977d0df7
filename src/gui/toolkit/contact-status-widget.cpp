#include "gui/toolkit/contact-status-widget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kEnvelopeSize = 15;

}  // namespace

ContactStatusWidget::ContactStatusWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ContactStatusWidget: create";
  setContentsMargins(0, 0, 0, 0);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

  iconLabel_ = new QLabel(this);
  iconLabel_->setFixedHeight(15);
  iconLabel_->setAlignment(Qt::AlignCenter);
  iconLabel_->setContentsMargins(0, 0, 2, 0);
  iconLabel_->setIndent(0);
  iconLabel_->setStyleSheet("background-color:transparent;");

  textLabel_ = new QLabel(this);
  textLabel_->setTextFormat(Qt::PlainText);
  textLabel_->setFont(FontManager::RegularFont(13));
  textLabel_->setFixedHeight(15);
  textLabel_->setAlignment(Qt::AlignCenter);
  textLabel_->setContentsMargins(0, 0, 0, 0);
  textLabel_->setIndent(0);

  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  row_->addWidget(iconLabel_);
  row_->addWidget(textLabel_);
  row_->addStretch();
  ApplyTheme();
}

ContactStatusWidget::~ContactStatusWidget() { VLOG(kLogVerbose) << "ContactStatusWidget: destroy"; }

QString ContactStatusWidget::Text() const { return textLabel_->text(); }

void ContactStatusWidget::SetStatus(const QString& status) {
  // The labels stay children of the badge; only the row's order changes.
  while (QLayoutItem* item = row_->takeAt(0)) delete item;
  if (status == "Pending" || status == "Approval") {
    showsEnvelope_ = true;
    textLabel_->setText(tr("Invited"));
    RenderEnvelope();
    iconLabel_->show();
    row_->addWidget(iconLabel_);
  } else {
    showsEnvelope_ = false;
    textLabel_->setText(status);
    iconLabel_->clear();
    iconLabel_->hide();
  }
  row_->addWidget(textLabel_);
  row_->addStretch();
}

void ContactStatusWidget::ApplyTheme() {
  textLabel_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      "color:@textSecondary; background-color:transparent;"));
  if (showsEnvelope_) RenderEnvelope();
}

void ContactStatusWidget::RenderEnvelope() {
  const QSize size(kEnvelopeSize, kEnvelopeSize);
  iconLabel_->setPixmap(
      TintableIcon(":/contacts/envelope", size).ToThemedIcon(PaletteColor::TextSecondary).pixmap(size));
}
