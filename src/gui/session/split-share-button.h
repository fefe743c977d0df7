#pragma once

#include <QRect>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/push-button.h"

class ShareMenu;

// The split call button of the contact rows and the private chat: the primary half (a fixed
// headphone icon) starts a voice call through its users' PrimaryClickedSignal; the caret opens
// the share menu, without its "Voice only" entry, for a screen, area or window share. The menu is
// made when it first opens: a contact list holds a button per row, most never opened.
class SplitShareButton : public SplitButton {
  Q_OBJECT

 public:
  explicit SplitShareButton(bool withoutVoiceOnly = true, QWidget* parent = nullptr);
  ~SplitShareButton() override;

  // The menu, made on the first call.
  ShareMenu* Menu();
  bool IsMenuMade() const { return menu_ != nullptr; }
  bool IsMenuVisible() const;
  QString IconPath() const { return iconPath_; }

  void SetIcon(const QString& resourcePath);
  void SetScreenAreaEnabled(bool enabled);
  void CloseScreenAreaSelector();

 signals:
  void RequestSharingInformationSignal();
  void ChangeSharedScreenIndexSignal(int screen_index);
  void ChangeSharedScreenAreaSignal(int screen_index, QRect area);
  void ChangeSharedWindowIndexSignal(qlonglong window_handle);
  void SaveScreenAreaRectsSignal(Json::Value rects);
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void MenuClosedSignal();

 public slots:
  void SetSharingInformation(Json::Value data);
  void OpenMenu();

 protected slots:
  void ApplyTheme() override;

 private:
  ShareMenu* menu_ = nullptr;
  bool withoutVoiceOnly_ = true;
  bool screenAreaEnabled_ = true;
  QString iconPath_ = QStringLiteral(":/share/headphone");
};
