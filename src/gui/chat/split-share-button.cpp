/*
 * Sets up the split call button: a click on the caret leaves as a request for sharing information,
 * and the answer is stored when the owner hands it back.
 */
#include "gui/chat/split-share-button.h"

#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/tintable-icon.h"

SplitShareButton::SplitShareButton(int shareMenuMode, QWidget* parent)
    : SplitButton(24, 30, 22, parent), shareMenuMode_(shareMenuMode) {
  connect(this, &SplitButton::CaretClickedSignal, this,
          &SplitShareButton::RequestSharingInformationSignal);
  caretButton->setText(QString(QChar(0x25BE)));
  ApplyTheme();
}

SplitShareButton::~SplitShareButton() = default;

void SplitShareButton::SetSharingInformation(Json::Value data) {
  // Replaces the former answer whole. The parameter is already the button's own copy, so it is
  // moved in.
  sharingInformation_ = std::move(data);
}

void SplitShareButton::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // Only the accent colours follow the scheme; text, separator and icon stay white.
  container->setStyleSheet(colors->ResolveTokens(
      "#SplitButtonContainer { background-color:@accent; border-radius:6px; }"
      "QPushButton { border:none; background-color:transparent; color:#ffffff; }"
      "QPushButton:hover { background-color:@accentHover; border-radius:5px; }"));
  separator->setStyleSheet("background-color: rgba(255, 255, 255, 90);");
  primaryButton->setIcon(TintableIcon(":/share/headphone", QSize(16, 16)).ToIcon(Qt::white));
}
