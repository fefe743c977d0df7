#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class ElidedLabel;
class QLabel;
class QPushButton;
class ShareCountBadge;
class ShareMenu;

// What the share buttons that show the current share have in common: one ShareMenu, made when it
// first opens, whose requests they relay as their own signals, the grab mode and window icon of
// the current sharing state, and the count badge over the icon. Whoever places a button answers its
// requests (sharing information, main-share changes, saved rectangles).
class ShareButtonBase : public ThemedWidget {
  Q_OBJECT

 public:
  ~ShareButtonBase() override;

  // The menu, made on the first call.
  ShareMenu* Menu();
  bool IsMenuMade() const { return menu_ != nullptr; }
  QPushButton* InnerButton() const { return button_; }
  QLabel* IconLabel() const { return icon_; }
  ShareCountBadge* Badge() const { return badge_; }
  QString GrabMode() const { return grabMode_; }
  // The last sharing state given (an unknown grab mode included); null before the first.
  const Json::Value& CurrentSharingState() const { return currentState_; }

  void SetScreenAreaEnabled(bool enabled);
  void CloseScreenAreaSelector();
  void SetToolTip(const QString& text);
  // An owner that feeds many buttons the same state updates the presence state itself, once
  // per state; its buttons then only show the state.
  void SetPresenceUpdatedByOwner(bool by_owner) { presenceByOwner_ = by_owner; }

 signals:
  void RequestSharingInformationSignal();
  void RequestCurrentSharingStateSignal();
  void SwitchToShareNothingModeSignal();
  void ChangeSharedScreenIndexSignal(int screen_index);
  void ChangeSharedScreenAreaSignal(int screen_index, QRect area);
  void ChangeSharedWindowIndexSignal(qlonglong window_handle);
  void SaveScreenAreaRectsSignal(Json::Value rects);
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void MenuClosedSignal();

 public slots:
  void SetSharingInformation(Json::Value data);
  void SetCurrentSharingState(Json::Value current_state);
  virtual void OpenMenu() = 0;

 protected:
  // `className` names the button in its log lines; `iconColor` is the palette entry of its
  // icons.
  ShareButtonBase(const char* className, int iconColor, bool withoutVoiceOnly, QWidget* parent);

  void hideEvent(QHideEvent* event) override;
  void RefreshIcon();
  // Whether the icon shown is already `path` (or a picture by its cache key) in the icon colour
  // as it resolves now; if not, takes it as the one shown.
  bool IconAlreadyShown(const QString& path, qint64 picture);
  void ClearHover();
  // Dropdown shows the title of the share; Select shows none.
  virtual void ShowStateTitle(const Json::Value& /*state*/) {}

  const char* className_;
  int iconColor_;
  bool withoutVoiceOnly_;
  bool screenAreaEnabled_ = true;
  QString grabMode_ = QStringLiteral("None");
  bool presenceByOwner_ = false;
  Json::Value currentState_;
  QPixmap windowIcon_;
  QString iconKey_;
  ShareMenu* menu_ = nullptr;
  QPushButton* button_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* caret_ = nullptr;
  ShareCountBadge* badge_ = nullptr;
};

// The presenter-swap dialog's button: icon, title of what is shared, caret, badge; its menu
// opens below it, as wide as the button.
class DropdownShareButton : public ShareButtonBase {
  Q_OBJECT

 public:
  explicit DropdownShareButton(bool withoutVoiceOnly, QWidget* parent = nullptr);
  ~DropdownShareButton() override;

  ElidedLabel* TitleLabel() const { return title_; }
  QString Title() const { return titleText_; }

  void ShowVoiceOnlyTitle();
  void ShowShareAScreenPrompt();

 public slots:
  void OpenMenu() override;

 protected slots:
  void ApplyTheme() override;

 protected:
  void ShowStateTitle(const Json::Value& state) override;

 private:
  ElidedLabel* title_ = nullptr;
  QString titleText_;
};

// The session bars' button: icon and caret only, badge; its menu opens centred below it.
class SelectShareButton : public ShareButtonBase {
  Q_OBJECT

 public:
  explicit SelectShareButton(bool withoutVoiceOnly, QWidget* parent = nullptr);
  ~SelectShareButton() override;

  // Nothing shared: the headphone icon, no badge.
  void ShowNothingShared();

 public slots:
  void OpenMenu() override;

 protected slots:
  void ApplyTheme() override;
};
