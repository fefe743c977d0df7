#pragma once

// A window with every widget of the kit in its common states, for looking at a scheme as a
// whole: buttons, the split button, switches, a separator, the line field, the multi-line
// editor, the code entry, labels and the link, with a callout and a menu beside it.

#include <memory>

#include <QPointer>
#include <QWidget>

class Callout;
class Menu;
class PushButton;
class SwitchWidget;

namespace toolkittest {

class Gallery {
 public:
  Gallery();
  ~Gallery();
  Gallery(const Gallery&) = delete;
  Gallery& operator=(const Gallery&) = delete;

  // Puts the window at (x, y) and shows it; the callout and the menu follow once it is
  // exposed. False when the window was not exposed in time.
  bool Show(int x, int y);

  QWidget* Window() const { return window_.get(); }
  PushButton* AccentButton() const { return accent_; }
  SwitchWidget* CheckedSwitch() const { return checkedSwitch_; }
  Menu* PopupMenu() const { return menu_.get(); }
  Callout* AnchoredCallout() const { return callout_.get(); }

 private:
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<Menu> menu_;
  std::unique_ptr<Callout> callout_;
  PushButton* accent_ = nullptr;
  PushButton* calloutAnchor_ = nullptr;
  SwitchWidget* checkedSwitch_ = nullptr;
};

}  // namespace toolkittest
