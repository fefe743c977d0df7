#include "gui/settings/sections-configuration-widget.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"

SectionsConfigurationWidget::SectionsConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(16, 0, 16, 0);
  layout_->setSpacing(0);
  layout_->setAlignment(Qt::AlignTop);
  ApplyTheme();
}

void SectionsConfigurationWidget::AddSection(const QString& title, QWidget* page) {
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("box"));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(12, 14, 12, 14);
  if (!sections_.isEmpty()) layout_->addSpacing(20);
  QLabel* titleLabel = nullptr;
  if (!title.isEmpty()) {
    titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setContentsMargins(4, 0, 0, 0);
    layout_->addWidget(titleLabel);
    layout_->addSpacing(6);
  }
  boxLayout->addWidget(page);
  layout_->addWidget(box);
  sections_.append({titleLabel, box, page});
  ApplyTheme();
}

void SectionsConfigurationWidget::SetSectionVisible(QWidget* page, bool visible) {
  for (const Section& section : sections_) {
    if (section.page != page) continue;
    if (section.title) section.title->setVisible(visible);
    section.box->setVisible(visible);
  }
}

void SectionsConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("SectionsConfigurationWidget")) +
                ColorManager::Instance()->ResolveTokens(QStringLiteral(
                    " QFrame#box { border:1px solid @border; border-radius:8px; } "
                    "QLabel#title { color:@textSecondary; }")));
}
