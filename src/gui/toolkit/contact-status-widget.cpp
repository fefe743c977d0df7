/*
 * Shows a contact's status as a row of two labels, an envelope icon and a text. SetStatus turns
 * the status string into both, and ApplyTheme colours them again when the theme changes. The two
 * flags record what the labels hold at the moment, so that a repeated status costs nothing and the
 * envelope is drawn only when it appears or changes colour.
 */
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
  // Needs both labels to exist. No envelope is shown yet, so this first call styles the text
  // alone.
  ApplyTheme();
}

ContactStatusWidget::~ContactStatusWidget() { VLOG(kLogVerbose) << "ContactStatusWidget: destroy"; }

QString ContactStatusWidget::Text() const { return textLabel_->text(); }

void ContactStatusWidget::SetStatus(const QString& status) {
  // Both words give the same "Invited" line, so a change from "Pending" to "Approval" ends at the
  // test below.
  const bool envelope = status == "Pending" || status == "Approval";
  const QString text = envelope ? tr("Invited") : status;
  // A list's row refilled mostly shows the line it showed: nothing set or laid out again.
  if (statusSet_ && envelope == showsEnvelope_ && text == textLabel_->text()) return;
  // The envelope keeps its place before the text; hidden, the row lays out the text alone.
  if (envelope && (!statusSet_ || !showsEnvelope_)) RenderEnvelope();
  // Without this flag a first empty status would equal the new label's empty text and return
  // before the icon label is hidden.
  statusSet_ = true;
  showsEnvelope_ = envelope;
  textLabel_->setText(text);
  if (envelope) {
    iconLabel_->show();
  } else {
    iconLabel_->clear();
    iconLabel_->hide();
  }
}

void ContactStatusWidget::ApplyTheme() {
  textLabel_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      "color:@textSecondary; background-color:transparent;"));
  // The colour is part of the pixmap, out of a style sheet's reach, so the envelope has to be
  // drawn again.
  if (showsEnvelope_) RenderEnvelope();
}

void ContactStatusWidget::RenderEnvelope() {
  const QSize size(kEnvelopeSize, kEnvelopeSize);
  iconLabel_->setPixmap(
      TintableIcon(":/contacts/envelope", size).ToThemedIcon(PaletteColor::TextSecondary).pixmap(size));
}
