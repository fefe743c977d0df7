#include "gui/session/share-menu.h"

QString ShareMenu::FollowMouseText() { return tr("Any (follow the mouse)"); }
