#include "gui/contact-list/contact-list-empty-widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

ContactListEmptyWidget::ContactListEmptyWidget(QWidget* parent)
    : ThemedWidget(parent),
      title_(new QLabel(tr("👋 Welcome to Velnor"), this)),
      subtitle_(new QLabel(tr("You don't have any contact yet."), this)),
      link_(new QLabel(this)) {
  VLOG(kLogVerbose) << "ContactListEmptyWidget: create";
  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignTop);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(36);
  layout->addWidget(title_);
  layout->addSpacing(12);
  layout->addWidget(subtitle_);
  layout->addSpacing(12);
  layout->addWidget(link_);
  for (QLabel* label : {title_, subtitle_, link_}) {
    label->setContentsMargins(20, 0, 20, 0);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
  }
  title_->setFont(FontManager::SemiBoldFont(20));
  subtitle_->setFont(FontManager::RegularFont(15));
  link_->setFont(FontManager::RegularFont(15));
  link_->setTextFormat(Qt::RichText);
  link_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                 Qt::LinksAccessibleByKeyboard);
  connect(link_, &QLabel::linkHovered, this, [this](const QString& link) {
    linkHovered_ = !link.isEmpty();
    UpdateLinkText();
    link_->setCursor(linkHovered_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  });
  connect(link_, &QLabel::linkActivated, this,
          [this](const QString&) { emit StartInstantMeetingSignal(); });
  ApplyTheme();
}

ContactListEmptyWidget::~ContactListEmptyWidget() {
  VLOG(kLogVerbose) << "ContactListEmptyWidget: destroy";
}

void ContactListEmptyWidget::UpdateLinkText() {
  ColorManager* colors = ColorManager::Instance();
  const QString link =
      QStringLiteral("<a href=\"instant_meeting\" style=\"color:%1; text-decoration:none;\">%2</a>")
          .arg(colors->Color(linkHovered_ ? AccentHover : Accent), tr("start an instant meeting"));
  link_->setText(tr("Enter an email address in the search bar or<br>%1 and share the link to get "
                    "started.")
                     .arg(link));
}

void ContactListEmptyWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens("ContactListEmptyWidget { background-color:@surface; }"));
  const QString label =
      colors->ResolveTokens(".QLabel { color:@textPrimary; background-color:transparent; }");
  for (QLabel* each : {title_, subtitle_, link_}) each->setStyleSheet(label);
  UpdateLinkText();
}
