/*
 * Tests which language gets installed for a given setting and system locale, and what is logged on
 * the way. Each case runs in a fresh child process, because the manager, the configuration and the
 * application are process-wide and the locale comes from the environment. Install starts the
 * child, which writes key=value lines to a file; after it exits, Install parses them into an
 * Outcome for the test to compare. The language table needs no child and is read directly.
 */
#include "gui/toolkit/translation-manager.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "support/child-process.h"
#include "support/test-env.h"

namespace {

using testsupport::Dirs;

// The log sink is a plain function and cannot carry the stream, so it reaches it through this
// pointer. It must be set before the sink is installed.
std::ofstream* childOutput = nullptr;

void WriteLogLine(int, const std::string& text) { *childOutput << "log=" << text << "\n"; }

// Installs the translations for args[1] ("-" for no setting) and writes what came of it to
// args[0]; with args[2] "noapp", without an application object.
VELNOR_CHILD(install_translations) {
  std::ofstream output(args.at(0));
  childOutput = &output;
  SetLogSink(&WriteLogLine);
  // "-" leaves the setting out altogether, whereas an empty string is applied as a real value; the
  // two are separate cases below.
  if (args.at(1) != "-") {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "misc";
    record["configuration_key"] = "language";
    record["configuration_value"] = args.at(1);
    ConfigManager::Instance()->ApplySetting(record);
  }
  TranslationManager* translations = TranslationManager::Instance();
  output << "before=" << translations->CurrentLanguage().toStdString() << "\n";
  if (args.size() > 2 && args[2] == "noapp") {
    translations->Install();
    output << "language=" << translations->CurrentLanguage().toStdString() << "\n";
    return 0;
  }
  // QApplication keeps references to argc and argv, so both are locals that live as long as it
  // does.
  int argc = 1;
  char name[] = "translations";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  translations->Install();
  output << "language=" << translations->CurrentLanguage().toStdString() << "\n";
  // The two texts tell the catalogs apart: "Quit" comes from the program's own, "Cancel" from
  // Qt's. translate returns the source text when no catalog has it, so English means not
  // translated.
  output << "quit=" << QCoreApplication::translate("TrayApplication", "Quit").toStdString()
         << "\n";
  output << "cancel=" << QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString()
         << "\n";
  // The sink is removed before the stream it writes to goes out of scope.
  SetLogSink(nullptr);
  return 0;
}

struct Outcome {
  std::map<std::string, std::string> values;
  std::vector<std::string> log;  // TranslationManager's lines, "create" aside
};

Outcome Install(const std::string& setting, const std::string& locale, bool withApp = true) {
  const std::string path = Dirs().root + "/translations-" + std::to_string(rand());
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  // All three variables are set, so the locale of whoever runs the tests cannot decide the result.
  options.env = {{"LC_ALL", locale}, {"LANG", locale}, {"LANGUAGE", ""}};
  std::vector<std::string> args = {path, setting};
  if (!withApp) args.push_back("noapp");
  EXPECT_TRUE(child.StartChild("install_translations", args, options));
  // The file is read only after the child has exited, when its stream has been flushed and closed.
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
  Outcome outcome;
  std::ifstream input(path);
  for (std::string line; std::getline(input, line);) {
    // The split is at the first equals sign, so a value may contain more of them. Lines without
    // one are ignored.
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "log") {
      // Other components log through the same sink; their lines are dropped here.
      if (value.rfind("TranslationManager: ", 0) == 0 && value != "TranslationManager: create") {
        outcome.log.push_back(value);
      }
    } else {
      outcome.values[key] = value;
    }
  }
  return outcome;
}

TEST(TranslationManagerTest, TheConfiguredOrTheSystemLanguageIsInstalled) {
  // In the "DE" case the code is rejected, so the French locale decides: the language is fr, yet
  // the second log line still names DE as the preference. Japanese has no translation and falls
  // back to en, while the regional de_CH is reduced to de.
  const struct {
    const char* name;
    const char* setting;
    const char* locale;
    const char* language;
    const char* quit;
    const char* cancel;
    std::vector<std::string> log;
  } kCases[] = {
      {"system on a French system", "system", "fr_FR.UTF-8", "fr", "Quitter", "Annuler",
       {"TranslationManager: preference is system, using fr"}},
      {"system on a Japanese system", "system", "ja_JP.UTF-8", "en", "Quit", "Cancel",
       {"TranslationManager: preference is system, using en"}},
      {"no setting follows the system", "-", "es_ES.UTF-8", "es", "Salir", "Cancelar",
       {"TranslationManager: preference is system, using es"}},
      {"an empty setting follows the system quietly", "", "de_CH.UTF-8", "de", "Beenden",
       "Abbrechen", {"TranslationManager: preference is , using de"}},
      {"upper case is not a code", "DE", "fr_FR.UTF-8", "fr", "Quitter", "Annuler",
       {"TranslationManager: unknown language DE, following the system instead",
        "TranslationManager: preference is DE, using fr"}},
      {"English installs nothing, even on a German system", "en", "de_DE.UTF-8", "en", "Quit",
       "Cancel", {"TranslationManager: preference is en, using en"}},
      {"the program's own Qt catalog wins over Qt's", "it", "en_US.UTF-8", "it", "Esci",
       "Annulla (catalogo di prova)", {"TranslationManager: preference is it, using it"}},
      {"no Qt catalog for Portuguese", "pt", "en_US.UTF-8", "pt", "Sair", "Cancel",
       {"TranslationManager: preference is pt, using pt",
        "TranslationManager: no Qt catalog for pt, its own widgets stay in English"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Install(c.setting, c.locale);
    // The language is "en" until Install runs, whatever the setting. at() throws if the child
    // never wrote the key, so a missing line fails the test.
    EXPECT_EQ(outcome.values.at("before"), "en");
    EXPECT_EQ(outcome.values.at("language"), c.language);
    EXPECT_EQ(outcome.values.at("quit"), c.quit);
    EXPECT_EQ(outcome.values.at("cancel"), c.cancel);
    EXPECT_EQ(outcome.log, c.log);
  }
}

TEST(TranslationManagerTest, WithoutAnApplicationNothingIsInstalled) {
  // Setting and locale both ask for French, so "en" can only come from the missing application.
  const Outcome outcome = Install("fr", "fr_FR.UTF-8", false);
  EXPECT_EQ(outcome.values.at("language"), "en");
  EXPECT_EQ(outcome.log, std::vector<std::string>{
                             "TranslationManager: no application instance, translations not "
                             "installed"});
}

TEST(TranslationManagerTest, TheLanguageTable) {
  const auto languages = TranslationManager::AvailableLanguages();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"system", ""},        {"de", "Deutsch"},  {"en", "English"},    {"es", "Español"},
      {"fr", "Français"},    {"it", "Italiano"}, {"pt", "Português"},
  };
  // A fatal check, since the loop below indexes the table by the expected size. The order counts
  // too, with "system" first and its display name empty.
  ASSERT_EQ(languages.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(languages[i].first.toStdString(), expected[i].first);
    EXPECT_EQ(languages[i].second.toStdString(), expected[i].second);
  }
}

}  // namespace
