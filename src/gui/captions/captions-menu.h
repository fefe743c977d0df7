#pragma once

#include "gui/toolkit/menu.h"

// The "Captions" submenu of the session bars' "More" menu. For now it has no entries: the live
// captions are not there yet.
class CaptionsMenu : public Menu {
  Q_OBJECT

 public:
  explicit CaptionsMenu(QWidget* parent = nullptr);
};

// The "AI" submenu of the session bars' "More" menu, with the permissions of the participants'
// AI apps. For now it has no entries.
class AiMenu : public Menu {
  Q_OBJECT

 public:
  explicit AiMenu(QWidget* parent = nullptr);
};
