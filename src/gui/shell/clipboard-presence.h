#pragma once

#include "gui/clipboard/clipboard-manager.h"

// The clipboard's view of the presence state (the presence widget's instance).
class ShellClipboardPresence : public ClipboardPresence {
 public:
  Json::Value InCallStatus() const override;
  int UsersCount() const override;
};
