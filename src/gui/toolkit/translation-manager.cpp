/*
 * The function-local static is built by the first caller, which also logs it; later calls return
 * the same pointer.
 */
#include "gui/toolkit/translation-manager.h"

#include "common/foundation/log-message.h"

TranslationManager* TranslationManager::Instance() {
  static TranslationManager* instance = new TranslationManager();
  return instance;
}

TranslationManager::TranslationManager() : language_("en") {
  VLOG(kLogVerbose) << "TranslationManager: create";
}

QString TranslationManager::CurrentLanguage() const {
  return language_;
}
