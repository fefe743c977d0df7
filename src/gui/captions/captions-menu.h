#pragma once

#include <json/value.h>

#include "gui/toolkit/menu.h"

class ConfigManager;
class QAction;
class QActionGroup;

// The "Captions" submenu of the session bars' "More" menu: captions for everyone and on this
// screen (through the captions manager), the own voice's transcription and the captions language
// (the core's configuration).
class CaptionsMenu : public Menu {
  Q_OBJECT

 public:
  explicit CaptionsMenu(QWidget* parent = nullptr);

  QActionGroup* LanguageGroup() const { return languageGroup_; }
  QAction* TranscribeEntry() const { return transcribeEntry_; }

 private:
  void BuildLanguageMenu();
  void RefreshLanguageChecks();

  QAction* transcribeEntry_ = nullptr;
  QActionGroup* languageGroup_ = nullptr;
};

// "captions"/key of the mirrored configuration, or `fallback` when missing.
Json::Value ReadCaptionsSetting(const char* key, const Json::Value& fallback);
// Sends the configuration with "captions"/key set to `value`; false when the core did not take it.
bool SaveCaptionsSetting(const char* key, const Json::Value& value);

// The "AI" submenu of the session bars' "More" menu: what the participants' AI apps may do. Each
// entry is one boolean of the configuration's "ai" section; the checks follow the mirror.
class AiMenu : public Menu {
  Q_OBJECT

 public:
  explicit AiMenu(QWidget* parent = nullptr);

 private:
  void AddToggle(const QString& text, const char* key, bool fallback,
                 void (ConfigManager::*changed)(bool));
  static void Save(const char* key, bool checked);
};
