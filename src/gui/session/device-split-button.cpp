/*
 * Keeps a list of menu sections as the model and rebuilds the drop-down from it whenever it
 * changes. The setters edit that list; a picked device or flipped toggle is written back to it
 * before a signal reports it. Picking a device rebuilds the menu, while flipping a toggle leaves
 * the entries alone because the menu stays open. The mute state and the open state drive the
 * styling, which is kept apart from the rebuild so that opening and closing the menu only
 * recolours the button.
 */
#include "gui/session/device-split-button.h"

#include <QAction>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidgetAction>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-preview-resources.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// Gives a palette colour an alpha for use in a style sheet. The alpha runs from 0 to 255: 38 is
// about 15% and 64 about 25%.
QString Rgba(PaletteColor entry, int alpha) {
  const QColor colour(ColorManager::Instance()->Color(entry));
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue())
      .arg(alpha);
}

}  // namespace

DeviceSplitButton::DeviceSplitButton(const QString& unmutedIcon, const QString& mutedIcon,
                                     QWidget* parent)
    : SplitButton(28, 30, 18, parent), unmutedIcon_(unmutedIcon), mutedIcon_(mutedIcon) {
  InitSessionPreviewResources();
  // Matches the initial value of muted_, since SetMuted(true) on a new button returns without
  // restyling.
  setProperty("state", QStringLiteral("muted"));
  menu_ = new Menu(this);
  menu_->setFont(FontManager::RegularFont(14));
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    menuOpen_ = true;
    UpdateStyle();
  });
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    menuOpen_ = false;
    UpdateStyle();
  });
  // Lets eventFilter see clicks and keys before QMenu does, which is what keeps the menu open on
  // toggles.
  menu_->installEventFilter(this);
  connect(this, &SplitButton::PrimaryClickedSignal, this, &DeviceSplitButton::ToggleClickedSignal);
  connect(this, &SplitButton::CaretClickedSignal, this, &DeviceSplitButton::OpenMenu);
  // Named with its class because virtual dispatch does not reach an override in a subclass during
  // construction. With no sections yet, it builds the menu with just the disabled entry.
  DeviceSplitButton::ApplyTheme();
}

void DeviceSplitButton::SetMuted(bool muted) {
  setProperty("state", muted ? QStringLiteral("muted") : QStringLiteral("unmuted"));
  if (muted == muted_) return;
  muted_ = muted;
  ApplyTheme();
}

void DeviceSplitButton::ApplyTheme() {
  UpdateStyle();
  // An open menu keeps its entries: rebuilding it under the pointer would drop the hover.
  if (!menuOpen_) RebuildMenu();
}

void DeviceSplitButton::UpdateStyle() {
  // Muted uses a tint of the critical colour, fainter at rest than under the pointer; unmuted uses
  // the palette's control colours as they are.
  const QString background =
      muted_ ? Rgba(Critical, 38) : ColorManager::Instance()->Color(ControlBg);
  const QString hover =
      muted_ ? Rgba(Critical, 64) : ColorManager::Instance()->Color(ControlBgHover);
  container->setStyleSheet(
      QStringLiteral(
          "#SplitButtonContainer { background-color:%1; border:none; border-radius:4px; }")
          .arg(background));
  primaryButton->setStyleSheet(
      QStringLiteral(".QPushButton { background-color:transparent; border:none; outline:none; "
                     "border-top-left-radius:3px; border-bottom-left-radius:3px; } "
                     ".QPushButton:hover { background-color:%1; }")
          .arg(hover));
  caretButton->setStyleSheet(
      QStringLiteral(".QPushButton { background-color:%1; border:none; outline:none; "
                     "border-top-right-radius:3px; border-bottom-right-radius:3px; } "
                     ".QPushButton:hover { background-color:%2; }")
          .arg(menuOpen_ ? hover : QStringLiteral("transparent"), hover));
  const QColor line(ColorManager::Instance()->Color(muted_ ? TextSecondary : TextPrimary));
  separator->setStyleSheet(QStringLiteral("background-color:rgba(%1,%2,%3,%4);")
                               .arg(line.red())
                               .arg(line.green())
                               .arg(line.blue())
                               .arg(60));
  primaryButton->setIcon(muted_
                             ? TintableIcon(mutedIcon_, QSize(16, 16)).ToThemedIcon(Critical)
                             : TintableIcon(unmutedIcon_, QSize(16, 16)).ToThemedIcon(TextPrimary));
  caretButton->setIcon(TintableIcon(QStringLiteral(":/share/chevron_down"), QSize(12, 12))
                           .ToThemedIcon(muted_ ? TextSecondary : TextPrimary));
}

void DeviceSplitButton::RebuildMenu() {
  // The rebuild may run inside the triggered handler of one of the entries it discards: the
  // menu and QAction still touch that entry after the handler returns, so the old entries
  // leave the menu now and are deleted once control is back in the event loop.
  const QList<QAction*> old = menu_->actions();
  for (QAction* action : old) {
    menu_->removeAction(action);
    // Entries made for the menu have it as their parent and are discarded. The widget action is
    // parented to the button, so it is only taken out here and added again below with its widget
    // intact.
    if (action->parent() == menu_) action->deleteLater();
  }
  if (!sections_.isEmpty()) {
    AddSections();
  } else {
    AddNoDevice();
  }
  if (widgetAction_) {
    menu_->addSeparator();
    Menu::AddSectionTitle(menu_, widgetTitle_);
    menu_->addAction(widgetAction_);
  }
}

void DeviceSplitButton::AddNoDevice() {
  QAction* none = menu_->addAction(tr("No device available"));
  none->setEnabled(false);
}

void DeviceSplitButton::AddSections() {
  bool first = true;
  // Device sections come first and toggle sections after them, each group in the order it was
  // added. Sections added as device A, toggle T, device B appear as A, B, T, with a separator
  // before all but the first.
  for (bool toggles : {false, true}) {
    for (const DeviceMenuSection& section : sections_) {
      if (section.toggle_section != toggles) continue;
      if (!first) menu_->addSeparator();
      first = false;
      AddSection(section);
    }
  }
}

void DeviceSplitButton::AddSection(const DeviceMenuSection& section) {
  Menu::AddSectionTitle(menu_, section.title);
  // The handlers below capture ids by value, not the section: the list may change or reallocate
  // while the entries still exist.
  const QString sectionId = section.section_id;
  if (section.toggle_section) {
    for (const DeviceMenuToggle& toggle : section.toggles) {
      QAction* action = menu_->addAction(toggle.label);
      action->setCheckable(true);
      action->setChecked(toggle.checked);
      // Marks the entry for eventFilter, which triggers it without letting the menu close.
      action->setProperty(kStickyProperty, true);
      const QString toggleId = toggle.toggle_id;
      connect(action, &QAction::triggered, this, [this, sectionId, toggleId](bool checked) {
        OnToggleTriggered(sectionId, toggleId, checked);
      });
    }
    return;
  }
  if (section.devices.isEmpty()) {
    AddNoDevice();
    return;
  }
  for (const auto& [guid, name] : section.devices) {
    QAction* action = menu_->addAction(name);
    action->setCheckable(true);
    // A current guid that is not among the devices leaves the section with no entry checked.
    action->setChecked(guid == section.current_guid);
    // The names are captured through initialisers because C++17 does not let a lambda capture
    // structured bindings directly.
    connect(action, &QAction::triggered, this, [this, sectionId, guid = guid, name = name] {
      OnDeviceTriggered(sectionId, guid, name);
    });
  }
}

// Returns null for an unknown id. The pointer leads into sections_, so it must not be kept across
// a change to that list.
DeviceMenuSection* DeviceSplitButton::FindSection(const QString& sectionId) {
  for (DeviceMenuSection& section : sections_) {
    if (section.section_id == sectionId) return &section;
  }
  return nullptr;
}

void DeviceSplitButton::OnDeviceTriggered(const QString& sectionId, const QString& guid,
                                          const QString& name) {
  // Copies: the lambda holding the originals goes with its action.
  const QString id = sectionId;
  const QString chosen = guid;
  const QString label = name;
  if (DeviceMenuSection* section = FindSection(id)) section->current_guid = chosen;
  // The entries are checkable without an exclusive group, so Qt flips just the one clicked. With A
  // current and B picked, both would show a check, and picking A again would uncheck it;
  // rebuilding from current_guid leaves only the chosen one checked.
  RebuildMenu();
  emit DeviceSelectedSignal(id, chosen, label);
}

void DeviceSplitButton::OnToggleTriggered(const QString& sectionId, const QString& toggleId,
                                          bool checked) {
  if (DeviceMenuSection* section = FindSection(sectionId)) {
    for (DeviceMenuToggle& toggle : section->toggles) {
      if (toggle.toggle_id == toggleId) {
        // Qt has already flipped the entry's own check mark. Storing it in the model makes the
        // next rebuild show the same state, and no rebuild is done here because the menu is still
        // open under the pointer.
        toggle.checked = checked;
        break;
      }
    }
  }
  // Sent even when the section has been removed in the meantime; then there is just nothing to
  // store.
  emit ToggleSelectedSignal(sectionId, toggleId, checked);
}

bool DeviceSplitButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched != menu_) return SplitButton::eventFilter(watched, event);
  QAction* action = nullptr;
  if (event->type() == QEvent::MouseButtonRelease) {
    // The event was delivered to the menu, so its position is already in the menu's coordinates.
    action = menu_->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      action = menu_->activeAction();
    }
  }
  // Only enabled sticky entries are taken over. Devices, disabled entries and empty areas fall
  // through to QMenu, which handles them in its usual way.
  if (action && action->isEnabled() && action->property(kStickyProperty).toBool()) {
    action->trigger();
    // Consuming the event keeps QMenu from triggering the entry a second time and closing.
    return true;
  }
  return SplitButton::eventFilter(watched, event);
}

void DeviceSplitButton::OpenMenu() {
  // Sent before the popup, so a directly connected owner can refresh the sections and the menu
  // opens with current entries.
  emit MenuAboutToOpenSignal();
  menu_->popup(mapToGlobal(QPoint(0, height() + 4)));
}

// Finds or adds a section and sets its title. For an existing id toggleSection is ignored. The
// reference is valid only until sections_ next changes, so callers fill it in at once.
DeviceMenuSection& DeviceSplitButton::SectionFor(const QString& sectionId, const QString& title,
                                                 bool toggleSection) {
  DeviceMenuSection* section = FindSection(sectionId);
  if (!section) {
    // A section keeps its kind once added.
    DeviceMenuSection added;
    added.section_id = sectionId;
    added.toggle_section = toggleSection;
    sections_.append(added);
    // Taken after the append, which may move the elements to new storage.
    section = &sections_.last();
  }
  section->title = title;
  return *section;
}

// Replaces the section's whole device list, or adds the section when the id is new; the other
// sections keep their contents.
void DeviceSplitButton::SetDeviceSection(const QString& sectionId, const QString& title,
                                         const QList<std::pair<QString, QString>>& devices,
                                         const QString& currentGuid) {
  DeviceMenuSection& section = SectionFor(sectionId, title, false);
  section.devices = devices;
  section.current_guid = currentGuid;
  RebuildMenu();
}

void DeviceSplitButton::SetToggleSection(const QString& sectionId, const QString& title,
                                         const QList<DeviceMenuToggle>& toggles) {
  SectionFor(sectionId, title, true).toggles = toggles;
  RebuildMenu();
}

void DeviceSplitButton::SetMenuWidget(const QString& title, QWidget* widget) {
  // Created once and parented to the button rather than the menu, so that RebuildMenu does not
  // delete it along with the other entries.
  if (!widgetAction_) widgetAction_ = new QWidgetAction(this);
  widgetTitle_ = title;
  widgetAction_->setDefaultWidget(widget);
  RebuildMenu();
}

// The embedded widget is not a section and stays: the menu then holds the disabled entry, followed
// by the widget if one was set.
void DeviceSplitButton::ClearSections() {
  sections_.clear();
  RebuildMenu();
}
