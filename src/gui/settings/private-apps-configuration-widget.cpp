/*
 * Edits the list of applications hidden while sharing, and the switch that keeps the program's own
 * windows out of capture. The list is held in two places: the rows the user sees, with the id
 * stored under kIdRole, and hiddenEntries_ for default applications without an executable here.
 * LoadPrivateApps splits an incoming array between the two, and SavePrivateApps joins them again
 * into one full array. An addition or removal by the user, whether from the menu, a chosen file or
 * the remove button, is saved at once by emitting a document.
 */
#include "gui/settings/private-apps-configuration-widget.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/capture/app-inspection.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/push-button.h"

namespace {

constexpr int kColumns = 7;
constexpr int kIconSize = 20;
// The id travels with the row under this role, since the row's text is only the display name,
// which two apps could share.
constexpr int kIdRole = Qt::UserRole;

// Missing members, members of another type and entries that are not objects come back as an empty
// string. The isObject test is needed because jsoncpp does not allow looking up a member by name
// in, say, a string or an array.
QString EntryText(const Json::Value& entry, const char* name) {
  const Json::Value& value = entry.isObject() ? entry[name] : Json::Value::nullSingleton();
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

}  // namespace

PrivateAppsConfigurationWidget::PrivateAppsConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      exclusionLabel_(new QLabel(tr("Exclude Velnor windows from capture:"))),
      exclusion_(new QCheckBox(tr("Enable"))),
      note_(new QLabel(tr("Note: you need to restart Velnor when enabling or disabling Velnor "
                          "windows exclusion."))),
      listLabel_(new QLabel(tr("Hidden from participants:"))),
      list_(new QListWidget),
      add_(new PushButton(tr("Add..."), PushButton::Plain)),
      remove_(new PushButton(tr("Remove"), PushButton::Plain)),
      menu_(new ExcludedFromCaptureQMenu(this)),
      description_(new QLabel(
          tr("Participants never see the windows of these apps while you share your screen."))) {
  VLOG(kLogVerbose) << "PrivateAppsConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  exclusion_->setObjectName(QStringLiteral("exclude_app_from_capture"));
  list_->setObjectName(QStringLiteral("private_apps"));
  add_->setObjectName(QStringLiteral("add_private_app"));
  remove_->setObjectName(QStringLiteral("remove_private_app"));
  menu_->setObjectName(QStringLiteral("running_apps"));
  note_->setWordWrap(true);
  description_->setWordWrap(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setIconSize(QSize(kIconSize, kIconSize));
  list_->setMinimumHeight(160);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  remove_->setEnabled(false);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  grid->addWidget(listLabel_, 0, 0, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(list_, 0, 1, 1, 5);
  auto* buttons = new QVBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 6);
  grid->addWidget(description_, 1, 0, 1, kColumns);
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 0, 1,
                kColumns);
  grid->addWidget(exclusionLabel_, 3, 0, Qt::AlignRight);
  grid->addWidget(exclusion_, 3, 1, 1, kColumns - 1);
  grid->addWidget(note_, 4, 0, 1, kColumns);

  using W = PrivateAppsConfigurationWidget;
  connect(exclusion_, &QCheckBox::clicked, this, &W::SaveConfiguration);
  connect(list_, &QListWidget::itemSelectionChanged, this, &W::UpdateRemoveButton);
  connect(add_, &QPushButton::clicked, this, &W::ShowRunningApps);
  connect(remove_, &QPushButton::clicked, this, &W::RemoveSelectedApp);
  connect(menu_, &QMenu::triggered, this, &W::AddApp);
  ApplyTheme();
}

PrivateAppsConfigurationWidget::~PrivateAppsConfigurationWidget() {
  VLOG(kLogVerbose) << "PrivateAppsConfigurationWidget: destroy";
}

// Built on the first call and kept until the program ends, so the reference may be held.
// LoadPrivateApps uses just the ids, compared exactly; the name shown comes from the stored entry.
const std::vector<std::pair<std::string, QString>>&
PrivateAppsConfigurationWidget::DefaultPrivateApps() {
  static const std::vector<std::pair<std::string, QString>> apps = {
      {"1password", QStringLiteral("1Password")},
      {"bitwarden", QStringLiteral("Bitwarden")},
      {"keepassxc", QStringLiteral("KeePassXC")},
      {"keepass2", QStringLiteral("KeePass")},
      {"proton-pass", QStringLiteral("Proton Pass")},
      {"enpass", QStringLiteral("Enpass")},
      {"keeperpasswordmanager", QStringLiteral("Keeper")},
      {"nordpass", QStringLiteral("NordPass")},
  };
  return apps;
}

void PrivateAppsConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.section_ != "screen_sharing") return;
  if (record.key_ == "private_apps") {
    LoadPrivateApps(record.value_);
  } else if (record.key_ == "exclude_app_from_capture") {
    bool exclude = false;
    if (RecordBool(record.value_, &exclude) && exclusion_->isChecked() != exclude) {
      exclusion_->setChecked(exclude);
    }
  }
}

// Replaces both the rows and hiddenEntries_; a value that is not an array leaves both empty. Only
// a default application can end up hidden: enpass without an executable goes to hiddenEntries_,
// while an id outside the table is shown whether or not it is installed.
void PrivateAppsConfigurationWidget::LoadPrivateApps(const Json::Value& entries) {
  // Keeps clear() from reporting selection changes halfway through; the remove button is brought
  // up to date once at the end instead.
  const QSignalBlocker blocker(list_);
  list_->clear();
  hiddenEntries_ = Json::Value(Json::arrayValue);
  if (entries.isArray()) {
    for (const Json::Value& entry : entries) {
      const QString id = EntryText(entry, "id");
      const QString name = EntryText(entry, "name");
      bool hide = false;
      for (const auto& [defaultId, defaultName] : DefaultPrivateApps()) {
        if (id.toStdString() != defaultId) continue;
        hide = !ApplicationHasExecutable({defaultId, name.toStdString()});
        break;
      }
      if (hide) {
        hiddenEntries_.append(entry);
      } else {
        AddAppItem(id, name);
      }
    }
  }
  UpdateRemoveButton();
}

// Rebuilds the menu at each opening, because apps come and go. Both shown and hidden ids are left
// out, so AddApp can append its choice without looking for duplicates.
void PrivateAppsConfigurationWidget::ShowRunningApps() {
  std::vector<std::string> taken;
  for (int row = 0; row < list_->count(); ++row) {
    taken.push_back(list_->item(row)->data(kIdRole).toString().toStdString());
  }
  for (const Json::Value& entry : hiddenEntries_) {
    taken.push_back(EntryText(entry, "id").toStdString());
  }
  menu_->clear();
  for (const ApplicationRecord& app : ListApplicationsWithWindows()) {
    if (std::find(taken.begin(), taken.end(), app.id) != taken.end()) continue;
    const QString id = QString::fromStdString(app.id);
    const QString name = QString::fromStdString(app.name);
    QAction* action = menu_->addAction(AppIcon(id, name), name);
    action->setData(id);
  }
  if (menu_->isEmpty()) menu_->addAction(tr("No other app is open"))->setEnabled(false);
  menu_->addSeparator();
  QAction* choose = menu_->addAction(tr("Choose an app..."));
  // Choosing this also raises the menu's triggered signal and so AddApp, which drops it because
  // the action carries no id as its data.
  connect(choose, &QAction::triggered, this, &PrivateAppsConfigurationWidget::ChooseApp);
  menu_->popup(add_->mapToGlobal(QPoint(0, add_->height())));
}

void PrivateAppsConfigurationWidget::AddApp(QAction* action) {
  const QString id = action ? action->data().toString() : QString();
  if (id.isEmpty()) return;
  AddAppItem(id, action->text());
  SavePrivateApps();
}

void PrivateAppsConfigurationWidget::ChooseApp() {
  // No filter: any file may be an executable here; the inspection decides.
  const QString path = QFileDialog::getOpenFileName(this, QString(), ChooserFolder());
  if (!path.isEmpty()) AddExecutable(path);
}

// An app already in the list is just selected, and nothing is saved. One that sits in
// hiddenEntries_ is moved to the visible rows.
void PrivateAppsConfigurationWidget::AddExecutable(const QString& path) {
  ApplicationRecord record;
  if (!ApplicationFromExecutablePath(path.toStdString(), &record)) {
    VLOG(kLogInfo) << "PrivateAppsConfigurationWidget: the chosen file is not an executable";
    return;
  }
  const QString id = QString::fromStdString(record.id);
  for (int row = 0; row < list_->count(); ++row) {
    if (list_->item(row)->data(kIdRole).toString() == id) {
      list_->setCurrentRow(row);
      return;
    }
  }
  // Without this the saved array would hold the id twice. With hidden entries enpass and keepass2
  // and a chosen file whose id is enpass, kept is left with keepass2, and enpass is saved once, as
  // the last row.
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& entry : hiddenEntries_) {
    if (EntryText(entry, "id") != id) kept.append(entry);
  }
  hiddenEntries_ = kept;
  list_->setCurrentItem(AddAppItem(id, QString::fromStdString(record.name)));
  SavePrivateApps();
}

void PrivateAppsConfigurationWidget::RemoveSelectedApp() {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  // Deleting a QListWidgetItem also takes it out of its list, so the save below no longer sees it.
  delete selected.front();
  UpdateRemoveButton();
  SavePrivateApps();
}

void PrivateAppsConfigurationWidget::UpdateRemoveButton() {
  remove_->setEnabled(list_->isEnabled() && !list_->selectedItems().isEmpty());
}

void PrivateAppsConfigurationWidget::SaveConfiguration() {
  if (sender() != exclusion_) return;
  Json::Value document;
  document["screen_sharing"]["exclude_app_from_capture"] = exclusion_->isChecked();
  emit OutSaveConfigurationSignal(document);
}

// Emits the whole array, not a difference. hiddenEntries_ is null until the first load, hence the
// fallback to an empty array. Hidden enpass with rows bitwarden and keepassxc gives enpass,
// bitwarden, keepassxc; hidden entries are copied whole, while rows are rebuilt from id and name.
void PrivateAppsConfigurationWidget::SavePrivateApps() {
  Json::Value entries = hiddenEntries_.isArray() ? hiddenEntries_ : Json::Value(Json::arrayValue);
  for (int row = 0; row < list_->count(); ++row) {
    Json::Value entry(Json::objectValue);
    entry["id"] = list_->item(row)->data(kIdRole).toString().toStdString();
    entry["name"] = list_->item(row)->text().toStdString();
    entry["enabled"] = true;
    entries.append(entry);
  }
  Json::Value document;
  document["screen_sharing"]["private_apps"] = entries;
  emit OutSaveConfigurationSignal(document);
}

QListWidgetItem* PrivateAppsConfigurationWidget::AddAppItem(const QString& id,
                                                            const QString& name) {
  auto* item = new QListWidgetItem(AppIcon(id, name), name, list_);
  item->setData(kIdRole, id);
  return item;
}

QIcon PrivateAppsConfigurationWidget::AppIcon(const QString& id, const QString& name) {
  // Asks for twice the drawn size so the icon stays sharp on dense screens. An image 40 pixels
  // wide gets the ratio 40 / 20 = 2, and one 32 wide gets 1.6, so both are laid out 20 wide.
  const QImage image = ApplicationIcon({id.toStdString(), name.toStdString()}, 2 * kIconSize);
  // A transparent square keeps names without an icon aligned with the others.
  if (image.isNull()) {
    QPixmap empty(kIconSize, kIconSize);
    empty.fill(Qt::transparent);
    return QIcon(empty);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(static_cast<qreal>(image.width()) / kIconSize);
  return QIcon(pixmap);
}

// Qt style sheets have no variables, so the @ names have to be resolved before the sheet is set;
// the leading space separates these rules from the page's own.
void PrivateAppsConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("PrivateAppsConfigurationWidget")) +
                ColorManager::Instance()->ResolveTokens(QStringLiteral(
                    " QListWidget { background:@surface; color:@textPrimary; outline:none; "
                    "border:1px solid @border; padding:4px; } "
                    "QListWidget::item { padding:3px 4px; } "
                    "QListWidget::item:hover:!selected { background:@neutralHoverBg; "
                    "border-radius:4px; } "
                    "QListWidget::item:selected { background:@accent; color:white; "
                    "border-radius:4px; }")));
  note_->setStyleSheet(DescriptionLabelStyleSheet());
  description_->setStyleSheet(DescriptionLabelStyleSheet());
}
