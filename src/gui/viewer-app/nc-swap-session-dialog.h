#pragma once

#include <cstdint>

#include <QRect>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class DropdownShareButton;
class PushButton;
class QLabel;
class QTimer;
class SharedResourceManager;

// The dialog in which a viewer takes over the presenter role: it picks what it will share (a
// screen, a window, a portion of a screen or nothing) and confirms. The request that follows is
// the viewer controller's; the dialog only lets the user pick. It serves the viewer's own demand
// and the host's offer (SetRequest). While it is shown, SwapSessionDialogVisible() is true.
class NCSwapSessionDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit NCSwapSessionDialog(QWidget* parent = nullptr);
  ~NCSwapSessionDialog() override;

  // Not owned; set by the creator right after construction, before a portion can be picked.
  void SetSharedResourceManager(SharedResourceManager* manager) { sharing = manager; }
  // The host's offer (with its name) or the viewer's own demand.
  void SetRequest(bool from_host, const QString& name);
  bool IsFromHost() const { return from_host; }
  // Process-wide, main thread: a swap dialog is on screen.
  static bool SwapSessionDialogVisible();

  QLabel* TitleLabel() const { return title_label; }
  QLabel* DescriptionLabel() const { return description_label; }
  PushButton* ShareButton() const { return share_button; }
  PushButton* CancelButton() const { return cancel_button; }
  DropdownShareButton* Picker() const { return picker; }
  // A picked portion waits for the sharing model.
  bool WaitingForArea() const { return waiting_request != 0; }

 signals:
  void InCurrentSharingStateSignal(const Json::Value& state);
  void InAllSharingInformationSignal(const Json::Value& data);
  void OutGetCurrentSharingStateSignal();
  void OutGetAllSharingInformationSignal();
  void OutSwitchToShareNothingModeSignal();
  void OutChangeSharedScreenIndexSignal(int index);
  void OutChangeSharedWindowIndexSignal(long long handle);
  void OutSaveScreenAreaRectsSignal(const Json::Value& rects);
  void SelectorWidgetVisibilityChangedSignal(bool visible);
  void SharedScreenAreaChangedSignal();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OutChangeSharedScreenArea(int screen_index, const QRect& area);
  void OnSharedScreenAreaChanged();

 private:
  // On the main thread: the sharing model took the portion of request `request`.
  void AreaApplied(uint64_t request);
  void AreaWaitExpired();

  SharedResourceManager* sharing = nullptr;
  QWidget* content = nullptr;
  QLabel* title_label = nullptr;
  QLabel* description_label = nullptr;
  PushButton* share_button = nullptr;
  PushButton* cancel_button = nullptr;
  DropdownShareButton* picker = nullptr;
  bool from_host = false;
  // The portion request awaited (0: none) and the last one started.
  uint64_t waiting_request = 0;
  uint64_t last_request = 0;
  QTimer* area_timer = nullptr;
};
