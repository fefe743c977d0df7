#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "common/foundation/singleton.h"

class QTranslator;

// Chooses the interface language once per run ("misc"/"language": a code or "system") and
// installs Qt's catalog and the application's. A changed setting applies at the next start.
class TranslationManager : public Singleton<TranslationManager> {
 public:
  static TranslationManager* Instance();
  ~TranslationManager() override;

  // (code, display name) of every choice, "system" first with an empty name.
  static QList<QPair<QString, QString>> AvailableLanguages();

  // Main thread, once, after the application object exists.
  void Install();
  // "en" until Install has run; read from any thread afterwards (never written again).
  QString CurrentLanguage() const { return currentLanguage_; }

  // The language a preference stands for: a code of the table, else the system locale's when
  // the table has it, else "en".
  QString ResolveLanguage(const QString& preference) const;
  // The program's own folder of Qt catalogs: <application dir>/translations.
  static QString TranslationsFolder();

 private:
  TranslationManager();

  QTranslator* applicationTranslator_ = nullptr;  // owned by the application object
  QTranslator* qtTranslator_ = nullptr;           // owned by the application object
  QString currentLanguage_ = QStringLiteral("en");
};
