/*
 * Shows a fixed notice that the server must be updated, with no control to act on. The constructor
 * builds the title and the explanation once, and ApplyTheme recolours them for the active scheme.
 */
#include "gui/signin/server-outdated-widget.h"

#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

ServerOutdatedWidget::ServerOutdatedWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "ServerOutdatedWidget: create";
  title_ = new QLabel(tr("\U0001F504 Server update required"));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  title_->setFont(FontManager::SemiBoldFont(24));
  explanation_ = new QLabel(
      tr("This version of the Velnor app needs a more recent Velnor Server. Update Velnor "
         "Server, or go back to a previous version of the Velnor app. Please contact your "
         "administrator."));
  explanation_->setFont(FontManager::RegularFont(15));
  explanation_->setAlignment(Qt::AlignHCenter);
  explanation_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 0, 40, 0);
  layout->setSpacing(0);
  // This stretch and the one at the end share the free height equally, which keeps the two texts
  // in the vertical middle at any window size.
  layout->addStretch();
  layout->addWidget(title_);
  layout->addSpacing(24);
  layout->addWidget(explanation_);
  layout->addStretch();
  setProperty("current_state", "server_outdated");
  // Called after both labels are created, because ApplyTheme dereferences them.
  ApplyTheme();
}

ServerOutdatedWidget::~ServerOutdatedWidget() {
  VLOG(kLogVerbose) << "ServerOutdatedWidget: destroy";
}

void ServerOutdatedWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(
      colors->ResolveTokens("ServerOutdatedWidget, .QWidget { background-color:@surface; }"));
  const QString label = colors->ResolveTokens(".QLabel { color:@textPrimary; }");
  title_->setStyleSheet(label);
  explanation_->setStyleSheet(label);
}
