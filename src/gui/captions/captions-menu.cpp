#include "gui/captions/captions-menu.h"

#include "gui/toolkit/font-manager.h"

CaptionsMenu::CaptionsMenu(QWidget* parent) : Menu(tr("Captions"), parent) {
  setFont(FontManager::RegularFont(14));
}

AiMenu::AiMenu(QWidget* parent) : Menu(tr("AI"), parent) {
  setFont(FontManager::RegularFont(14));
}
