/*
 * Joins a call button to a caret menu and relays between that menu and the button's owner. The
 * caret's signal reaches OpenMenu, which makes the ShareMenu on first use and runs it. The menu's
 * requests and choices are connected straight to signals of this class, and the owner's answer
 * goes back through SetSharingInformation. Settings that arrive before the menu exists wait in
 * members.
 */
#include "gui/session/split-share-button.h"

#include <QPushButton>

#include "common/foundation/log-message.h"
#include "gui/session/share-menu.h"
#include "gui/session/share-resources.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/tintable-icon.h"

SplitShareButton::SplitShareButton(bool withoutVoiceOnly, QWidget* parent)
    : SplitButton(24, 30, 22, parent), withoutVoiceOnly_(withoutVoiceOnly) {
  // Needed before ApplyTheme, which loads the two icons from ":/share/".
  InitShareResources();
  VLOG(kLogVerbose) << "SplitShareButton: create";
  connect(this, &SplitButton::CaretClickedSignal, this, &SplitShareButton::OpenMenu);
  ApplyTheme();
}

SplitShareButton::~SplitShareButton() { VLOG(kLogVerbose) << "SplitShareButton: destroy"; }

ShareMenu* SplitShareButton::Menu() {
  if (menu_) return menu_;
  // The button is the parent, so the menu is deleted along with it.
  menu_ = new ShareMenu(withoutVoiceOnly_, this);
  // SetScreenAreaEnabled may have been called before there was a menu; the stored value is handed
  // over here.
  menu_->SetScreenAreaEnabled(screenAreaEnabled_);
  connect(menu_, &ShareMenu::RequestSharingInformationSignal, this,
          &SplitShareButton::RequestSharingInformationSignal);
  connect(menu_, &ShareMenu::ChangeSharedScreenIndexSignal, this,
          &SplitShareButton::ChangeSharedScreenIndexSignal);
  connect(menu_, &ShareMenu::ChangeSharedScreenAreaSignal, this,
          &SplitShareButton::ChangeSharedScreenAreaSignal);
  connect(menu_, &ShareMenu::ChangeSharedWindowIndexSignal, this,
          &SplitShareButton::ChangeSharedWindowIndexSignal);
  connect(menu_, &ShareMenu::SaveScreenAreaRectsSignal, this,
          &SplitShareButton::SaveScreenAreaRectsSignal);
  connect(menu_, &ShareMenu::SelectorWidgetVisibilityChangedSignal, this,
          &SplitShareButton::SelectorWidgetVisibilityChangedSignal);
  connect(menu_, &ShareMenu::ClosedSignal, this, &SplitShareButton::MenuClosedSignal);
  return menu_;
}

bool SplitShareButton::IsMenuVisible() const { return menu_ && menu_->IsOpen(); }

void SplitShareButton::SetIcon(const QString& resourcePath) {
  // Stored first, since ApplyTheme builds the icon from this path.
  iconPath_ = resourcePath;
  ApplyTheme();
}

void SplitShareButton::SetScreenAreaEnabled(bool enabled) {
  screenAreaEnabled_ = enabled;
  if (menu_) menu_->SetScreenAreaEnabled(enabled);
}

void SplitShareButton::CloseScreenAreaSelector() {
  // Without a menu no selector can be open, so none is made just to close it.
  if (menu_) menu_->CloseScreenAreaSelector();
}

// The menu asks for this information each time it opens: a menu not made yet awaits none.
void SplitShareButton::SetSharingInformation(Json::Value data) {
  if (menu_) menu_->SetSharingInformation(std::move(data));
}

void SplitShareButton::OpenMenu() {
  const QPoint global = mapToGlobal(QPoint(0, 0));
  // 125 is half the menu's width of 250, which centres it below the button with a gap of 8. A
  // button at (400, 300) that is 80 wide and 30 high puts the menu at (400 + 40 - 125, 300 + 30 +
  // 8) = (315, 338).
  Menu()->Popup(QPoint(global.x() + width() / 2 - 125, global.y() + height() + 8), 250, 230);
  // Popup returns only when the menu has closed, so the caret keeps its hover look until then.
  ClearCaretHover();
}

void SplitShareButton::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  container->setStyleSheet(colors->ResolveTokens(
      "#SplitButtonContainer { background-color:@surface; border:1px solid @neutralBorder; "
      "border-radius:6px; }"));
  // Each half rounds only its outer corners, by 5: that fits inside the container's radius of 6
  // less its border of 1, so a hover background does not cover the border.
  primaryButton->setStyleSheet(colors->ResolveTokens(
      ".QPushButton { background-color:transparent; border:none; outline:none; "
      "border-top-left-radius:5px; border-bottom-left-radius:5px; } "
      ".QPushButton:hover { background-color:@neutralHoverBg; }"));
  caretButton->setStyleSheet(colors->ResolveTokens(
      ".QPushButton { background-color:transparent; border:none; outline:none; "
      "border-top-right-radius:5px; border-bottom-right-radius:5px; } "
      ".QPushButton:hover { background-color:@neutralHoverBg; }"));
  separator->setStyleSheet(colors->ResolveTokens("background-color:@neutralBorder;"));
  primaryButton->setIconSize(QSize(20, 20));
  // Made anew on each call, for a changed theme as well as for a path from SetIcon.
  primaryButton->setIcon(TintableIcon(iconPath_, QSize(20, 20)).ToThemedIcon(Icon));
  caretButton->setIconSize(QSize(12, 12));
  caretButton->setIcon(TintableIcon(QStringLiteral(":/share/chevron_down"), QSize(12, 12))
                           .ToThemedIcon(Icon));
}
