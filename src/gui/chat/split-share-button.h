#pragma once

#include <QRect>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/push-button.h"

// The split call button with its share menu, as the contact rows and the private chat embed it:
// the primary part starts a call; the caret part asks for the sharing information, and the
// share menu built from it reports the screen, area or window chosen.
//
// Until the host session interface brings its share menu and pickers, this is the button's
// interface with the least behaviour: the caret part only asks for the sharing information,
// which is kept; no menu is shown.
class SplitShareButton : public SplitButton {
  Q_OBJECT

 public:
  SplitShareButton(int shareMenuMode, QWidget* parent = nullptr);
  ~SplitShareButton() override;

  bool IsMenuVisible() const { return false; }
  int ShareMenuMode() const { return shareMenuMode_; }
  const Json::Value& SharingInformation() const { return sharingInformation_; }

 signals:
  void RequestSharingInformationSignal();
  void ChangeSharedScreenIndexSignal(int screen_index);
  void ChangeSharedScreenAreaSignal(int screen_index, QRect area);
  void ChangeSharedWindowIndexSignal(qlonglong window_index);
  void SaveScreenAreaRectsSignal(Json::Value rects);
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void MenuClosedSignal();

 public slots:
  void SetSharingInformation(Json::Value data);

 protected slots:
  void ApplyTheme() override;

 private:
  int shareMenuMode_ = 0;
  Json::Value sharingInformation_;
};
