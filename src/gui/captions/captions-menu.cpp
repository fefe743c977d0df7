/*
 * Builds two submenus whose entries write the user's switches, either through the captions manager
 * or as a one-key change that SendSetting hands to ConfigManager. The entries for everyone and for
 * this screen start from the manager's state and follow its signals. The own-voice and language
 * checks are read back from the mirrored configuration as their menus open, while each AI check
 * follows its own ConfigManager signal. Those programmatic updates use setChecked, which does not
 * emit triggered, so an update never saves or sends again.
 */
#include "gui/captions/captions-menu.h"

#include <QActionGroup>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/captions/captions-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

// The whole document goes to the core with the one change merged in, so two quick changes both
// reach it; the mirror goes back when the core does not take it.
bool SendSetting(const char* section, const char* key, const Json::Value& value) {
  // Nested as section, then key: saving the language "auto" yields {"captions": {"language":
  // "auto"}}.
  Json::Value changes(Json::objectValue);
  changes[section][key] = value;
  return ConfigManager::Instance()->SendChanges(changes, false);
}

QAction* AddCheckable(Menu* menu, const QString& text) {
  QAction* action = menu->addAction(text);
  // Qt flips a checkable action before it emits triggered, so the handlers below receive the new
  // state, not the old one.
  action->setCheckable(true);
  action->setFont(FontManager::RegularFont(14));
  return action;
}

}  // namespace

// Only a missing value gives the fallback. A value of the wrong type comes back as it is, so the
// callers here test isBool or isString before converting.
Json::Value ReadCaptionsSetting(const char* key, const Json::Value& fallback) {
  const Json::Value value = ConfigManager::Instance()->Setting("captions", key);
  return value.isNull() ? fallback : value;
}

bool SaveCaptionsSetting(const char* key, const Json::Value& value) {
  VLOG(kLogInfo) << "CaptionsMenu: captions." << key << " "
                 << (value.isBool() ? (value.asBool() ? "true" : "false")
                                    : (value.isString() ? value.asString() : std::string()));
  if (!SendSetting("captions", key, value)) {
    VLOG(kLogError) << "CaptionsMenu: saving the configuration failed";
    return false;
  }
  return true;
}

CaptionsMenu::CaptionsMenu(QWidget* parent) : Menu(tr("Captions"), parent) {
  setFont(FontManager::RegularFont(14));
  CaptionsManager* manager = CaptionsManager::Instance();

  QAction* everyone = AddCheckable(this, tr("Show captions to everyone"));
  everyone->setChecked(manager->IsEnabled());
  // The check follows the core's answer only.
  connect(everyone, &QAction::triggered, this, [everyone, manager](bool checked) {
    // The click has already flipped the check, so it is put back first. With captions off, a click
    // passes true: the check returns to off, SendEnabled(true) asks, and EnabledSignal sets the
    // check once the state changes.
    everyone->setChecked(manager->IsEnabled());
    manager->SendEnabled(checked);
  });
  connect(manager, &CaptionsManager::EnabledSignal, everyone, &QAction::setChecked);

  QAction* here = AddCheckable(this, tr("Show the captions on my screen"));
  here->setChecked(manager->IsShownHere());
  connect(here, &QAction::triggered, manager, &CaptionsManager::SetShownHere);
  connect(manager, &CaptionsManager::ShownHereSignal, here, &QAction::setChecked);

  transcribeEntry_ = AddCheckable(this, tr("Transcribe my voice"));
  connect(transcribeEntry_, &QAction::triggered, this, [manager](bool checked) {
    // The manager hears of the change only after the configuration took it; a failed save stops
    // here.
    if (SaveCaptionsSetting("transcribe_own_voice", checked)) {
      manager->OnTranscribeOwnVoiceChanged(checked);
    }
  });

  BuildLanguageMenu();
  connect(this, &QMenu::aboutToShow, this, [this] {
    // Read on every opening, as no signal is connected for this key. A missing or non-boolean
    // value counts as on.
    const Json::Value value = ReadCaptionsSetting("transcribe_own_voice", true);
    transcribeEntry_->setChecked(value.isBool() ? value.asBool() : true);
  });
  transcribeEntry_->setChecked(true);
}

void CaptionsMenu::BuildLanguageMenu() {
  auto* languages = new Menu(tr("Language"), this);
  languages->setFont(FontManager::RegularFont(14));
  languageGroup_ = new QActionGroup(languages);
  languageGroup_->setExclusive(true);
  const QList<QPair<QString, QString>> choices = CaptionsManager::LanguageChoices();
  for (int i = 0; i < choices.size(); ++i) {
    // The first two choices are "app" and "auto", so the separator lands just before the first
    // real language.
    if (i == 2) languages->addSeparator();
    const QString code = choices[i].second;
    // An action whose parent is a QActionGroup joins that group by itself, and the group owns it;
    // addAction below only displays it.
    auto* entry = new QAction(choices[i].first, languageGroup_);
    entry->setCheckable(true);
    entry->setData(code);
    entry->setFont(FontManager::RegularFont(14));
    languages->addAction(entry);
    connect(entry, &QAction::triggered, this,
            [code] { SaveCaptionsSetting("language", Json::Value(code.toStdString())); });
  }
  addMenu(languages);
  connect(languages, &QMenu::aboutToShow, this, &CaptionsMenu::RefreshLanguageChecks);
  RefreshLanguageChecks();
}

void CaptionsMenu::RefreshLanguageChecks() {
  const Json::Value value = ReadCaptionsSetting("language", "app");
  const QString language = QString::fromStdString(value.isString() ? value.asString() : "app");
  QAction* fallback = nullptr;
  // A stored code that no entry carries ends at the "app" entry, as does a value that is not a
  // string. The group is exclusive, so checking one entry clears the previous one.
  for (QAction* entry : languageGroup_->actions()) {
    if (entry->data().toString() == language) {
      entry->setChecked(true);
      return;
    }
    if (entry->data().toString() == QLatin1String("app")) fallback = entry;
  }
  if (fallback) fallback->setChecked(true);
}

AiMenu::AiMenu(QWidget* parent) : Menu(tr("AI"), parent) {
  setFont(FontManager::RegularFont(14));
  AddToggle(tr("Let AI apps see my screen"), "tools_screen_access", false,
            &ConfigManager::AiToolsScreenAccessSignal);
  AddToggle(tr("Let AI apps ask me questions"), "tools_cards", true,
            &ConfigManager::AiToolsCardsSignal);
  AddToggle(tr("Let AI apps read my captions"), "tools_captions", false,
            &ConfigManager::AiToolsCaptionsSignal);
}

void AiMenu::AddToggle(const QString& text, const char* key, bool fallback,
                       void (ConfigManager::*changed)(bool)) {
  QAction* action = AddCheckable(this, text);
  const Json::Value value = ConfigManager::Instance()->Setting("ai", key);
  // The fallback serves a missing value only. A stored value that is not a boolean reads as off,
  // even for "tools_cards", whose fallback is on.
  action->setChecked(value.isNull() ? fallback : (value.isBool() && value.asBool()));
  // The lambda keeps the bare pointer, so `key` must outlive the menu; the string literals passed
  // by the constructor do.
  connect(action, &QAction::triggered, this, [key](bool checked) { Save(key, checked); });
  connect(ConfigManager::Instance(), changed, action, &QAction::setChecked);
}

void AiMenu::Save(const char* key, bool checked) {
  VLOG(kLogInfo) << "AiMenu: ai." << key << " " << (checked ? 1 : 0);
  if (!SendSetting("ai", key, Json::Value(checked))) {
    VLOG(kLogError) << "AiMenu: saving the configuration failed";
  }
}
