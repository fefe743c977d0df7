/*
 * Settings page for the defaults a session gives its participants: three drop-down choices and the
 * clipboard switch. Each drop-down item pairs a translated label with a fixed word as its data,
 * and only that word is read from or written to the configuration. ConfigurationUpdated selects
 * the item matching an incoming word, and SaveConfiguration emits a document with the one setting
 * the user has just touched. Incoming values are not echoed, since activated and clicked come from
 * the user and not from setCurrentIndex or setChecked.
 */
#include "gui/settings/remote-control-configuration-widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "common/foundation/log-message.h"
#include "gui/toolkit/combo-box-style.h"

namespace {

constexpr int kColumns = 7;

// Adds a gap that is at least 20 pixels high and may grow, across all seven columns. The grid
// takes ownership of the item.
void AddSpacer(QGridLayout* grid, int row) {
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), row, 0, 1,
                kColumns);
}

// Selects the item whose data is the record's string; a value of no item leaves none current.
void ShowChoice(QComboBox* box, const Json::Value& value) {
  std::string text;
  if (!RecordString(value, &text)) return;
  // For draw, the third of the interaction modes, findData gives 2; for an unknown word it gives
  // -1, which setCurrentIndex takes as no selection.
  const int index = box->findData(QString::fromStdString(text));
  if (index != box->currentIndex()) box->setCurrentIndex(index);
}

}  // namespace

RemoteControlConfigurationWidget::RemoteControlConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      interactionModeLabel_(new QLabel(tr("Default interaction mode:"))),
      interactionMode_(new QComboBox),
      interactionModeDescription_(
          new QLabel(tr("Default interaction mode when you start a session."))),
      privilegesLabel_(new QLabel(tr("Default user privileges:"))),
      privileges_(new QComboBox),
      privilegesDescription_(new QLabel(tr(
          "Default privileges a user has when joining you: spectator doesn't have any cursor, "
          "user is\ndefault, moderator can kick users, administrator can change what is shared "
          "and interact with\nthe lock screen and screen saver."))),
      cursorNamesLabel_(new QLabel(tr("Display user name below cursor:"))),
      cursorNames_(new QComboBox),
      clipboardLabel_(new QLabel(tr("Shared clipboard:"))),
      clipboard_(new QCheckBox(tr("Enable"))),
      clipboardDescription_(new QLabel(tr(
          "Allows copy and paste between the remote computer and yours, in both directions.\n"
          "Modifiers of the machine you are acting on, Ctrl on Linux and Cmd on macOS, "
          "are expected."))) {
  VLOG(kLogVerbose) << "RemoteControlConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  interactionMode_->setObjectName(QStringLiteral("interaction_mode"));
  privileges_->setObjectName(QStringLiteral("privileges"));
  cursorNames_->setObjectName(QStringLiteral("cursor_names"));
  clipboard_->setObjectName(QStringLiteral("clipboard"));
  // The second argument is what the configuration stores, so it must stay as it is, while labels
  // may be reworded or translated and items reordered.
  interactionMode_->addItem(tr("Shared control"), QStringLiteral("control"));
  interactionMode_->addItem(tr("Spotlight"), QStringLiteral("spotlight"));
  interactionMode_->addItem(tr("Draw"), QStringLiteral("draw"));
  interactionMode_->addItem(tr("Draw together"), QStringLiteral("draw_together"));
  privileges_->addItem(tr("Administrator"), QStringLiteral("administrator"));
  privileges_->addItem(tr("Moderator"), QStringLiteral("super_user"));
  privileges_->addItem(tr("User"), QStringLiteral("user"));
  privileges_->addItem(tr("Spectator"), QStringLiteral("spectator"));
  cursorNames_->addItem(tr("Never"), QStringLiteral("always_hide_cursors"));
  cursorNames_->addItem(tr("When moving cursor"), QStringLiteral("display_cursors"));
  cursorNames_->addItem(tr("Always"), QStringLiteral("always_display_cursors"));

  // A setting takes a control row, a description row and a spacer row, so the first three start at
  // rows 0, 3 and 6. Cursor names have no description, which makes the clipboard start at row 8
  // and not 9.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  grid->addWidget(interactionModeLabel_, 0, 0, Qt::AlignRight);
  grid->addWidget(interactionMode_, 0, 1, 1, kColumns - 1, Qt::AlignLeft);
  grid->addWidget(interactionModeDescription_, 1, 0, 1, kColumns);
  AddSpacer(grid, 2);
  grid->addWidget(privilegesLabel_, 3, 0, Qt::AlignRight);
  grid->addWidget(privileges_, 3, 1, 1, kColumns - 1, Qt::AlignLeft);
  grid->addWidget(privilegesDescription_, 4, 0, 1, kColumns);
  AddSpacer(grid, 5);
  grid->addWidget(cursorNamesLabel_, 6, 0, Qt::AlignRight);
  grid->addWidget(cursorNames_, 6, 1, 1, kColumns - 1, Qt::AlignLeft);
  AddSpacer(grid, 7);
  grid->addWidget(clipboardLabel_, 8, 0, Qt::AlignRight);
  grid->addWidget(clipboard_, 8, 1, 1, kColumns - 1);
  grid->addWidget(clipboardDescription_, 9, 0, 1, kColumns);
  AddSpacer(grid, 10);

  for (QComboBox* box : {interactionMode_, privileges_, cursorNames_}) {
    // activated is sent for a choice by the user, even when the same item is picked again, in
    // which case the unchanged value is simply emitted once more. currentIndexChanged would also
    // fire from ShowChoice and send loaded values back.
    connect(box, &QComboBox::activated, this,
            &RemoteControlConfigurationWidget::SaveConfiguration);
  }
  connect(clipboard_, &QCheckBox::clicked, this,
          &RemoteControlConfigurationWidget::SaveConfiguration);
  ApplyTheme();
}

RemoteControlConfigurationWidget::~RemoteControlConfigurationWidget() {
  VLOG(kLogVerbose) << "RemoteControlConfigurationWidget: destroy";
}

// Only logs: no control here depends on another, so there is no state to derive after loading.
void RemoteControlConfigurationWidget::Init() {
  VLOG(kLogInfo) << "RemoteControlConfigurationWidget: initialization of remote control settings";
}

// Handles one change at a time; other sections and keys fall through without effect. A clipboard
// value that RecordBool rejects leaves the box as it is.
void RemoteControlConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.Is("users_options", "default_interaction_mode")) {
    ShowChoice(interactionMode_, record.value_);
  } else if (record.Is("users_options", "default_user_privileges")) {
    ShowChoice(privileges_, record.value_);
  } else if (record.Is("users_options", "show_names_cursors")) {
    ShowChoice(cursorNames_, record.value_);
  } else if (record.Is("clipboard", "enabled")) {
    bool enabled = false;
    if (RecordBool(record.value_, &enabled) && clipboard_->isChecked() != enabled) {
      clipboard_->setChecked(enabled);
    }
  }
}

// The sending widget picks the section and key: the three choices go under users_options and the
// clipboard under its own section. Picking Moderator emits users_options with
// default_user_privileges set to super_user. A call that none of these widgets has triggered emits
// nothing.
void RemoteControlConfigurationWidget::SaveConfiguration() {
  Json::Value document;
  const QObject* from = sender();
  const auto choice = [](const QComboBox* box) {
    return box->currentData().toString().toStdString();
  };
  if (from == interactionMode_) {
    document["users_options"]["default_interaction_mode"] = choice(interactionMode_);
  } else if (from == privileges_) {
    document["users_options"]["default_user_privileges"] = choice(privileges_);
  } else if (from == cursorNames_) {
    document["users_options"]["show_names_cursors"] = choice(cursorNames_);
  } else if (from == clipboard_) {
    document["clipboard"]["enabled"] = clipboard_->isChecked();
  } else {
    return;
  }
  emit OutSaveConfigurationSignal(document);
}

void RemoteControlConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("RemoteControlConfigurationWidget")));
  for (QLabel* label :
       {interactionModeDescription_, privilegesDescription_, clipboardDescription_}) {
    label->setStyleSheet(DescriptionLabelStyleSheet());
  }
  ApplyComboBoxStyle(this);
}
