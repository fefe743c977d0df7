#include "gui/settings/captions-choices.h"

#include <QCoreApplication>

#include "gui/captions/captions-manager.h"
#include "gui/toolkit/translation-manager.h"

// The captions manager does not offer its language list yet: it is built here the same way,
// "app" and "auto" first, then every interface language by its own name.
QList<QPair<QString, QString>> CaptionLanguageChoices() {
  const QString current = TranslationManager::Instance()->CurrentLanguage();
  QString currentName = current;
  QList<QPair<QString, QString>> languages;
  for (const auto& [code, name] : TranslationManager::AvailableLanguages()) {
    if (code == current && !name.isEmpty()) currentName = name;
    if (code != QLatin1String("system")) languages.append({name, code});
  }
  QList<QPair<QString, QString>> choices = {
      {QCoreApplication::translate("CaptionsManager", "Same as the app (%1)").arg(currentName),
       QStringLiteral("app")},
      {QCoreApplication::translate("CaptionsManager", "Automatic"), QStringLiteral("auto")}};
  return choices + languages;
}

QString CaptionTranscriptsFolder() {
  return CaptionsManager::TranscriptsFolder();
}
