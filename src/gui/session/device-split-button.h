#pragma once

#include <utility>

#include <QList>
#include <QPointer>
#include <QString>

#include "gui/toolkit/push-button.h"

class Menu;
class QAction;
class QWidgetAction;

// One option of a toggle section.
struct DeviceMenuToggle {
  QString toggle_id;
  QString label;
  bool checked = false;
};

// One section of the device menu: devices to pick one of, or options to flip.
struct DeviceMenuSection {
  QString section_id;
  QString title;
  QList<std::pair<QString, QString>> devices;  // (guid, name)
  QString current_guid;
  bool toggle_section = false;
  QList<DeviceMenuToggle> toggles;
};

// The microphone or camera control of the session bar: a toggle, and a caret that opens a menu
// of device and toggle sections with an optional embedded widget at the bottom. It shows what
// its owner sets and reports what the user did; it decides nothing.
class DeviceSplitButton : public SplitButton {
  Q_OBJECT

 public:
  DeviceSplitButton(const QString& unmutedIcon, const QString& mutedIcon,
                    QWidget* parent = nullptr);

  void SetMuted(bool muted);
  bool Muted() const { return muted_; }
  void SetDeviceSection(const QString& sectionId, const QString& title,
                        const QList<std::pair<QString, QString>>& devices,
                        const QString& currentGuid);
  void SetToggleSection(const QString& sectionId, const QString& title,
                        const QList<DeviceMenuToggle>& toggles);
  // The widget becomes owned by the menu widget action, which lives with the button.
  void SetMenuWidget(const QString& title, QWidget* widget);
  void ClearSections();

  Menu* DropDownMenu() const { return menu_; }
  const QList<DeviceMenuSection>& Sections() const { return sections_; }
  bool MenuOpen() const { return menuOpen_; }

  // The dynamic property of toggle entries that keeps the menu open when they are triggered.
  static constexpr const char kStickyProperty[] = "device_split_button_sticky";

 signals:
  void ToggleClickedSignal();
  void MenuAboutToOpenSignal();
  void DeviceSelectedSignal(QString section_id, QString guid, QString name);
  void ToggleSelectedSignal(QString section_id, QString toggle_id, bool checked);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OpenMenu();

 private:
  void UpdateStyle();
  void RebuildMenu();
  void AddSections();
  void AddSection(const DeviceMenuSection& section);
  // The disabled "No device available" entry.
  void AddNoDevice();
  void OnDeviceTriggered(const QString& sectionId, const QString& guid, const QString& name);
  void OnToggleTriggered(const QString& sectionId, const QString& toggleId, bool checked);
  DeviceMenuSection* FindSection(const QString& sectionId);
  // The section of this id (added of this kind when new), its title set.
  DeviceMenuSection& SectionFor(const QString& sectionId, const QString& title,
                                bool toggleSection);

  QString unmutedIcon_;
  QString mutedIcon_;
  bool muted_ = true;
  bool menuOpen_ = false;
  Menu* menu_ = nullptr;
  QList<DeviceMenuSection> sections_;
  QWidgetAction* widgetAction_ = nullptr;
  QString widgetTitle_;
};
