#pragma once

#include "gui/session/session-control-bar.h"

class AiMenu;
class CaptionsMenu;
class InteractionModeWidget;
class Menu;
class NCInteractionModeWidget;
class NCSessionQualityWidget;
class NetworkQualityWidget;
class QAction;
class QLabel;
class RedDotLabel;
class SelectShareButton;

// The session bar of the user who shares a screen: the base bar with the share picker, the
// interaction mode, the recording pill and the "More" menu of the host's commands. A floating
// bar carries the product mark and leaves its background to its window; a docked one paints its
// own. The bar of a participant's screen window also gets that screen's viewer controls. The bar
// only holds its elements: its controller connects and drives them.
class HostSessionControlBar : public SessionControlBar {
  Q_OBJECT

 public:
  explicit HostSessionControlBar(bool floating, QWidget* parent = nullptr);
  ~HostSessionControlBar() override;

  // The group icon in place of the product mark (floating bars only show either).
  void ShowGroupIcon(bool shown);
  // Once: the viewer-style controls of a window that shows a participant's screen.
  void ShowViewerControls();

  bool Floating() const { return floating_; }
  SelectShareButton* ShareButton() const { return shareButton_; }
  InteractionModeWidget* InteractionMode() const { return interactionMode_; }
  NCInteractionModeWidget* ViewerInteractionMode() const { return viewerInteractionMode_; }
  NCSessionQualityWidget* VideoQuality() const { return videoQuality_; }
  NetworkQualityWidget* ConnectionQuality() const { return connectionQuality_; }
  RedDotLabel* RecordingDot() const { return recordingDot_; }
  QLabel* DurationLabel() const { return durationLabel_; }
  QWidget* RecordingPill() const { return recordingPill_; }
  QLabel* UsersIcon() const { return usersIcon_; }
  Menu* MoreMenu() const { return moreMenu_; }
  Menu* DrawSettingsMenu() const { return drawMenu_; }
  CaptionsMenu* Captions() const { return captionsMenu_; }
  AiMenu* Ai() const { return aiMenu_; }
  QAction* AddParticipantsAction() const { return addParticipants_; }
  QAction* MeetingLinkAction() const { return meetingLink_; }
  QAction* UserListAction() const { return userList_; }
  QAction* SessionHubAction() const { return sessionHub_; }
  QAction* ChatEntryAction() const { return chat_; }
  QAction* ToolbarAction() const { return toolbar_; }
  QAction* RecordAction() const { return record_; }
  QAction* FadeAwayAction() const { return fadeAway_; }
  QAction* EraseMineAction() const { return eraseMine_; }
  QAction* EraseAllAction() const { return eraseAll_; }
  QAction* PreferencesAction() const { return preferences_; }
  QAction* StatisticsAction() const { return statistics_; }
  QAction* ModifierKeysAction() const { return modifierKeys_; }

 protected slots:
  void ApplyTheme() override;

 private:
  QAction* MakeAction(const QString& text, int shortcutRow = -1);
  void BuildActions();
  void BuildMoreMenu();
  void BuildRecordingPill();
  void PlaceElements();

  const bool floating_;
  SelectShareButton* shareButton_ = nullptr;
  InteractionModeWidget* interactionMode_ = nullptr;
  NCInteractionModeWidget* viewerInteractionMode_ = nullptr;
  NCSessionQualityWidget* videoQuality_ = nullptr;
  NetworkQualityWidget* connectionQuality_ = nullptr;
  RedDotLabel* recordingDot_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QWidget* recordingPill_ = nullptr;
  QLabel* usersIcon_ = nullptr;
  Menu* moreMenu_ = nullptr;
  Menu* drawMenu_ = nullptr;
  CaptionsMenu* captionsMenu_ = nullptr;
  AiMenu* aiMenu_ = nullptr;
  QAction* addParticipants_ = nullptr;
  QAction* meetingLink_ = nullptr;
  QAction* userList_ = nullptr;
  QAction* sessionHub_ = nullptr;
  QAction* chat_ = nullptr;
  QAction* toolbar_ = nullptr;
  QAction* record_ = nullptr;
  QAction* fadeAway_ = nullptr;
  QAction* eraseMine_ = nullptr;
  QAction* eraseAll_ = nullptr;
  QAction* preferences_ = nullptr;
  QAction* statistics_ = nullptr;
  QAction* modifierKeys_ = nullptr;
};
