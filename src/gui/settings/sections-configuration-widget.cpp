/*
 * Stacks pages in a column, each inside a framed box. AddSection records the widgets and the gap
 * it made for a page, and SetSectionVisible later finds that record by the page's pointer to
 * switch its parts together.
 */
#include "gui/settings/sections-configuration-widget.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"

namespace {

constexpr int kSectionGap = 20;

}  // namespace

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
  QSpacerItem* gap = nullptr;
  if (!sections_.isEmpty()) {
    // Kept as an item of its own so that SetSectionVisible can resize it; the layout owns it.
    gap = new QSpacerItem(0, kSectionGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout_->addSpacerItem(gap);
  }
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
  sections_.append({titleLabel, box, page, gap});
  ApplyTheme();
}

void SectionsConfigurationWidget::SetSectionVisible(QWidget* page, bool visible) {
  for (const Section& section : sections_) {
    if (section.page != page) continue;
    if (section.title) section.title->setVisible(visible);
    section.box->setVisible(visible);
    if (section.gap) {
      // A spacer cannot be hidden, so its height drops to 0 instead, and the layout notices the
      // new size only once invalidated.
      section.gap->changeSize(0, visible ? kSectionGap : 0, QSizePolicy::Minimum,
                              QSizePolicy::Fixed);
      layout_->invalidate();
    }
  }
}

void SectionsConfigurationWidget::ApplyTheme() {
  // The object names keep the border and the colour to this widget's boxes and titles, sparing
  // frames and labels inside the pages.
  setStyleSheet(PageStyleSheet(QStringLiteral("SectionsConfigurationWidget")) +
                ColorManager::Instance()->ResolveTokens(QStringLiteral(
                    " QFrame#box { border:1px solid @border; border-radius:8px; } "
                    "QLabel#title { color:@textSecondary; }")));
}
