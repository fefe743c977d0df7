/*
 * Lists the shortcut definitions in titled groups, one editor per row, inside a scroll area. The
 * definition's id ties everything together: it is the index of the row's editor in editors_, which
 * ConfigurationUpdated uses to show a stored shortcut and SaveConfiguration to find the key to
 * save under. A combination reported as taken is not saved but explained in a notice below the
 * list.
 */
#include "gui/settings/shortcuts-configuration-widget.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/shortcut-editor.h"

namespace {

constexpr int kListHeight = 400;

// The title is only marked for translation here; the constructor passes it through tr when it
// builds the list.
struct Group {
  int scope;
  const char* title;
};

// A row shows under the group of exactly its scope: a row of scope 6 only under the session.
constexpr Group kGroups[] = {
    {1, QT_TRANSLATE_NOOP("ShortcutsConfigurationWidget", "Invitations")},
    {6, QT_TRANSLATE_NOOP("ShortcutsConfigurationWidget", "During a session")},
    {2, QT_TRANSLATE_NOOP("ShortcutsConfigurationWidget", "When sharing your screen")},
    {4, QT_TRANSLATE_NOOP("ShortcutsConfigurationWidget", "When viewing a shared screen")},
};

}  // namespace

ShortcutsConfigurationWidget::ShortcutsConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      grid_(new QWidget),
      scrollArea_(new QScrollArea),
      takenNotice_(new QLabel),
      restoreDefaults_(new PushButton(tr("Restore defaults"), PushButton::Plain)) {
  restoreDefaults_->setObjectName(QStringLiteral("restore_defaults"));
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  int row = 0;
  for (const Group& group : kGroups) {
    bool titled = false;
    for (const ShortcutDefinition& definition : GetShortcutDefinitions()) {
      if (definition.scope != group.scope) continue;
      // The id becomes an index below, so a definition whose id does not fit editors_ gets no row.
      if (definition.id < 0 || definition.id >= static_cast<int>(editors_.size())) continue;
      // The title waits for the group's first row, so a group without rows leaves no heading
      // behind.
      if (!titled) {
        auto* title = new QLabel(tr(group.title));
        title->setObjectName(QStringLiteral("title"));
        title->setContentsMargins(0, row == 0 ? 0 : 10, 0, 0);
        grid->addWidget(title, row++, 0, 1, 2);
        titled = true;
      }
      auto* editor = new ShortcutWidget;
      editor->setObjectName(QString::fromLatin1(definition.key));
      grid->addWidget(new QLabel(tr(definition.label)), row, 0, Qt::AlignRight);
      grid->addWidget(editor, row++, 1);
      connect(editor, &ShortcutWidget::ShortcutChangeSignal, this,
              &ShortcutsConfigurationWidget::SaveConfiguration);
      connect(editor, &ShortcutWidget::ShortcutTakenSignal, this,
              &ShortcutsConfigurationWidget::ShowTaken);
      editors_[definition.id] = editor;
    }
  }
  // The rows must be in the grid by now, as the size hint read below depends on them: rows needing
  // 250 pixels give a minimum height of 250, rows needing 700 give 400 and scroll.
  scrollArea_->setWidget(grid_);
  scrollArea_->setMaximumHeight(kListHeight);
  // A scroll area asks for little room: the rows get theirs, up to the list's height, rather
  // than scrolling while the dialog has room below them.
  scrollArea_->setMinimumHeight(std::min(kListHeight, grid_->sizeHint().height()));
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setAutoFillBackground(true);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignTop);
  layout->addWidget(scrollArea_);
  takenNotice_->setObjectName(QStringLiteral("shortcut_taken"));
  // The notice quotes a key combination, and plain text keeps a character such as < from being
  // read as markup.
  takenNotice_->setTextFormat(Qt::PlainText);
  takenNotice_->setAlignment(Qt::AlignHCenter);
  takenNotice_->hide();
  layout->addSpacing(10);
  layout->addWidget(takenNotice_, 0, Qt::AlignHCenter);
  layout->addWidget(restoreDefaults_, 0, Qt::AlignHCenter);
  // The click is only passed on; the editors keep their combinations until ConfigurationUpdated
  // brings others.
  connect(restoreDefaults_, &QPushButton::clicked, this,
          &ShortcutsConfigurationWidget::OutRestoreDefaultsShortcutsSignal);
  ApplyTheme();
}

void ShortcutsConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  // A shortcut is an object; null reads as the defaults of its members.
  if (record.section_ != "shortcuts") return;
  if (!record.value_.isObject() && !record.value_.isNull()) return;
  const ShortcutDefinition* definition = FindShortcutDefinition(record.key_);
  if (!definition || definition->id < 0 || definition->id >= static_cast<int>(editors_.size())) {
    return;
  }
  ShortcutWidget* editor = editors_[definition->id];
  // An editor that already shows the value is left alone, as when its own save comes back as a
  // record.
  if (editor && editor->GetShortcut() != record.value_) editor->SetShortcut(record.value_);
}

// Finds the editor that sent the signal, so a direct call saves nothing. The document carries that
// one shortcut, under its definition's key.
void ShortcutsConfigurationWidget::SaveConfiguration() {
  for (const ShortcutDefinition& definition : GetShortcutDefinitions()) {
    if (definition.id < 0 || definition.id >= static_cast<int>(editors_.size())) continue;
    ShortcutWidget* editor = editors_[definition.id];
    if (!editor || editor != sender()) continue;
    // A combination has been accepted, so an earlier notice no longer applies.
    takenNotice_->hide();
    Json::Value document;
    document["shortcuts"][definition.key] = editor->GetShortcut();
    emit OutSaveConfigurationSignal(document);
    return;
  }
}

void ShortcutsConfigurationWidget::ShowTaken(const QString& combination, const QString& key) {
  const ShortcutDefinition* owner = FindShortcutDefinition(key.toStdString());
  // An unknown key is shown as it is. Row labels may end in a colon, which would look wrong inside
  // the quotes: "Mute:" becomes "Mute".
  QString label = owner ? tr(owner->label) : key;
  if (label.endsWith(QLatin1Char(':'))) label.chop(1);
  // Passing both texts to one arg call fills the places in a single pass, so a percent sign in the
  // combination cannot be taken for a place marker.
  takenNotice_->setText(
      tr("%1 is already used by \"%2\": choose another combination.").arg(combination, label));
  takenNotice_->show();
}

void ShortcutsConfigurationWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(PageStyleSheet(QStringLiteral("ShortcutsConfigurationWidget")));
  // The leading dot matches plain QWidget objects and not subclasses, so labels do not take the
  // background from this rule.
  grid_->setStyleSheet(colors->ResolveTokens(QStringLiteral(
      ".QWidget { background-color:@surface; } QLabel#title { color:@textSecondary; }")));
  scrollArea_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral("QScrollArea { background-color:@surface; border: none; }")));
  takenNotice_->setStyleSheet(DescriptionLabelStyleSheet());
}
