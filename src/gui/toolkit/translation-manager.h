#pragma once

#include <QString>

// The interface language of velnor-gui.
class TranslationManager {
 public:
  // The process-wide instance, created on first use and never destroyed.
  static TranslationManager* Instance();

  // The two-letter code of the language in use; "en" before any translation is installed.
  QString CurrentLanguage() const;

 private:
  TranslationManager();

  QString language_;
};
