#pragma once

#include <QPixmap>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class PanelMenu;
class PushButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SpinnerWidget;

// The button through which a session administrator sees what the host shares and changes it
// remotely: another screen, an application window, or only the voice. Its drop-down lists the
// host's screens and applications as the host's side reports them; a row click sends a change
// request. It talks only through OutMessageSignal.
class NCAdminShareWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NCAdminShareWidget(QWidget* parent = nullptr);
  ~NCAdminShareWidget() override;

  void RequestSharingState();
  // The data of a "sharing_state" message.
  void SetSharingState(const Json::Value& data);
  // The data of one part of an "all_sharing_information_answer".
  void SetAllSharingInformation(const Json::Value& data);
  void SetHostName(const QString& name);
  void SetHostUser(const QString& email, const QString& name);
  void SetHostDisplayName(const QString& name);
  // Binds the button's click to the menu for an administrator, unbinds it otherwise.
  void ApplyPrivileges();

  QString GrabMode() const { return grab_mode; }
  QPixmap SharedWindowIcon() const { return shared_window_icon; }
  QString HostDisplayName() const { return host_display_name; }
  PushButton* AdminButton() const { return admin_button; }
  QLabel* ShareIcon() const { return share_icon; }
  PanelMenu* ShareMenu() const { return share_menu; }
  QLabel* SpinnerLabel() const { return spinner_label; }
  QScrollArea* ScrollArea() const { return scroll_area; }
  QPushButton* VoiceOnlyRow() const { return voice_only_row; }
  QLabel* VoiceOnlyLabel() const { return voice_only_label; }
  // The rows of the lists, top to bottom.
  QList<QPushButton*> ScreenRows() const;
  QList<QWidget*> AppRows() const;

 signals:
  void OutMessageSignal(Json::Value data);
  void MenuShownSignal();

 public slots:
  void ShowMenu();
  void CloseMenu();
  void ShareNothingMode();
  void ChangeSharedScreenIndex();
  void ChangeSharedWindowIndex();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void RefreshIcon();
  void ClearRows();
  void AddScreens(const Json::Value& data);
  void AddApplication(const Json::Value& item);
  void EndApplications();
  QPushButton* MakeHeader(const QString& iconPath, QSize iconSize, const QString& text,
                          QLabel** iconLabel);

  QLabel* share_icon = nullptr;
  QLabel* chevron = nullptr;
  PushButton* admin_button = nullptr;
  AvatarWidget* host_avatar = nullptr;
  QString host_display_name;
  QString grab_mode;
  QPixmap shared_window_icon;
  int shared_screen_index = -1;
  int shared_application_index = -1;
  int application_count = 0;
  PanelMenu* share_menu = nullptr;
  QWidget* panel = nullptr;
  QLabel* spinner_label = nullptr;
  SpinnerWidget* spinner = nullptr;
  QScrollArea* scroll_area = nullptr;
  QWidget* list_content = nullptr;
  QPushButton* voice_only_row = nullptr;
  QLabel* voice_only_icon = nullptr;
  QLabel* voice_only_label = nullptr;
  QPushButton* screens_header = nullptr;
  QLabel* screens_header_icon = nullptr;
  QVBoxLayout* screen_rows = nullptr;
  QPushButton* apps_header = nullptr;
  QLabel* apps_header_icon = nullptr;
  QVBoxLayout* app_rows = nullptr;
};
