#include "gui/toolkit/translation-manager.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"

namespace {

TranslationManager* instance = nullptr;

}  // namespace

TranslationManager* TranslationManager::Instance() {
  if (!instance) instance = new TranslationManager();
  return instance;
}

TranslationManager::TranslationManager() { VLOG(kLogVerbose) << "TranslationManager: create"; }

TranslationManager::~TranslationManager() {
  VLOG(kLogVerbose) << "TranslationManager: destroy";
}

QList<QPair<QString, QString>> TranslationManager::AvailableLanguages() {
  return {
      {QStringLiteral("system"), QString()},
      {QStringLiteral("de"), QStringLiteral("Deutsch")},
      {QStringLiteral("en"), QStringLiteral("English")},
      {QStringLiteral("es"), QString::fromUtf8("Español")},
      {QStringLiteral("fr"), QString::fromUtf8("Français")},
      {QStringLiteral("it"), QStringLiteral("Italiano")},
      {QStringLiteral("pt"), QString::fromUtf8("Português")},
  };
}

QString TranslationManager::TranslationsFolder() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

QString TranslationManager::ResolveLanguage(const QString& preference) const {
  const auto languages = AvailableLanguages();
  const auto known = [&](const QString& code) {
    for (const auto& language : languages) {
      if (language.first == code) return true;
    }
    return false;
  };
  if (preference != QLatin1String("system") && !preference.isEmpty()) {
    if (known(preference)) return preference;
    VLOG(kLogWarning) << "TranslationManager: unknown language " << preference.toStdString()
                      << ", following the system instead";
  }
  const QString system = QLocale::system().name().left(2);
  if (known(system)) return system;
  return QStringLiteral("en");
}

void TranslationManager::Install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    VLOG(kLogError) << "TranslationManager: no application instance, translations not installed";
    return;
  }
  const Json::Value configured = ConfigManager::Instance()->Setting("misc", "language");
  const QString preference = configured.isNull() ? QStringLiteral("system")
                             : configured.isString()
                                 ? QString::fromStdString(configured.asString())
                                 : QString();
  currentLanguage_ = ResolveLanguage(preference);
  VLOG(kLogInfo) << "TranslationManager: preference is " << preference.toStdString()
                 << ", using " << currentLanguage_.toStdString();
  if (currentLanguage_ == QLatin1String("en")) return;

  qtTranslator_ = new QTranslator(app);
  const QString qtCatalog = QStringLiteral("qtbase_") + currentLanguage_;
  if (qtTranslator_->load(qtCatalog, TranslationsFolder()) ||
      qtTranslator_->load(qtCatalog, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qtTranslator_);
  } else {
    VLOG(kLogWarning) << "TranslationManager: no Qt catalog for " << currentLanguage_.toStdString()
                      << ", its own widgets stay in English";
  }

  applicationTranslator_ = new QTranslator(app);
  if (applicationTranslator_->load(QStringLiteral(":/translations/velnor-") + currentLanguage_)) {
    QCoreApplication::installTranslator(applicationTranslator_);
  } else {
    VLOG(kLogWarning) << "TranslationManager: no application catalog for "
                      << currentLanguage_.toStdString() << ", falling back to English";
  }
}
