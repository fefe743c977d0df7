#include "gui/captions/captions-menu.h"

#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <gtest/gtest.h>

#include "captions-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/captions/captions-manager.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace {

using testsupport::CoreCommands;
using testsupport::LogCapture;
using testsupport::Parse;

using captionstest::SetConfig;

// Matches the exact visible text and gives null when no entry has it, so the calls below that
// chain trigger() directly rely on the wording here agreeing with the menu's.
QAction* Entry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Keeps the menu's own order, so an expected list must name its entries from top to bottom.
std::vector<std::string> Checked(QMenu* menu) {
  std::vector<std::string> checked;
  for (QAction* action : menu->actions()) {
    if (action->isChecked()) checked.push_back(action->text().toStdString());
  }
  return checked;
}

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    CaptionsManager::Instance()->ResetForTests();
    SetConfig("misc", "language", "system");
    ASSERT_TRUE(core_.Start());
  }
  void TearDown() override { CaptionsManager::Instance()->ResetForTests(); }

  testsupport::CoreStandin core_;
};

TEST_F(MenusTest, AiEntriesFollowTheirDefaultsTheCoreAndTheClicks) {
  // An empty section shows the defaults: questions on, screen and captions off. In the second case
  // the number 1 does not count as true, so tools_captions stays off and screen access is the one
  // check left.
  struct Case {
    Json::Value ai;  // the section as the core reported it
    std::vector<std::string> checked;
  } cases[] = {
      {Parse("{}"), {"Let AI apps ask me questions"}},
      {Parse(R"({"tools_screen_access":true,"tools_cards":false,"tools_captions":1})"),
       {"Let AI apps see my screen"}},
  };
  for (const Case& c : cases) {
    for (const char* key : {"tools_screen_access", "tools_cards", "tools_captions"}) {
      // A key absent from the case is reported as null, which replaces the value that the previous
      // case left in the shared configuration.
      SetConfig("ai", key, c.ai.isMember(key) ? c.ai[key] : Json::Value());
    }
    AiMenu menu;
    EXPECT_EQ(Checked(&menu), c.checked);
  }
  // tools_screen_access is still true from the last case, so the later click on its entry switches
  // it off.
  SetConfig("ai", "tools_cards", true);
  SetConfig("ai", "tools_captions", false);
  SetConfig("audio", "input_muted", true);
  AiMenu menu;
  QAction* cards = Entry(&menu, "Let AI apps ask me questions");
  ASSERT_TRUE(cards && cards->isChecked());
  SetConfig("ai", "tools_cards", false);
  EXPECT_FALSE(cards->isChecked()) << "the core's report moves the check";

  LogCapture logs;
  Entry(&menu, "Let AI apps read my captions")->trigger();
  Entry(&menu, "Let AI apps see my screen")->trigger();
  EXPECT_TRUE(logs.Has("AiMenu: ai.tools_captions 1", kLogInfo));
  ASSERT_TRUE(testsupport::WaitFor([] { return CoreCommands("update_config_file").size() >= 2; }));
  const std::vector<Json::Value> sent = CoreCommands("update_config_file");
  ASSERT_EQ(sent.size(), 2u);
  // The first click sends screen access as true, the second as false. Gathering the values in a
  // set makes the check independent of the order of arrival; toStyledString ends its text with a
  // line feed, hence the one in the value looked for.
  std::set<std::string> seen;
  for (const Json::Value& message : sent) {
    EXPECT_EQ(message["need_confirmation"], false);
    EXPECT_EQ(message["config_file"]["audio"]["input_muted"], true) << "other sections travel";
    EXPECT_EQ(message["config_file"]["ai"]["tools_captions"], true);
    seen.insert(message["config_file"]["ai"]["tools_screen_access"].toStyledString());
  }
  EXPECT_EQ(seen.count("true\n"), 1u) << "the second click carries both changes";

  // With the core stopped the save fails. The click has turned the check from on to off and it
  // stays there, while the stored setting returns to true.
  ASSERT_TRUE(core_.Stop().has_value());
  QAction* captions = Entry(&menu, "Let AI apps read my captions");
  captions->trigger();
  EXPECT_TRUE(logs.Has("AiMenu: saving the configuration failed", kLogError));
  EXPECT_FALSE(captions->isChecked()) << "the check stays as clicked";
  EXPECT_EQ(ConfigManager::Instance()->Setting("ai", "tools_captions"), true)
      << "the mirror went back";
}

TEST_F(MenusTest, CaptionsEntriesActThroughTheManagerAndTheConfiguration) {
  CaptionsManager* manager = CaptionsManager::Instance();
  CaptionsMenu menu;
  QAction* everyone = Entry(&menu, "Show captions to everyone");
  QAction* here = Entry(&menu, "Show the captions on my screen");
  ASSERT_TRUE(everyone && here && menu.TranscribeEntry());
  EXPECT_FALSE(everyone->isChecked());
  EXPECT_TRUE(here->isChecked());
  everyone->trigger();
  EXPECT_FALSE(everyone->isChecked()) << "checked only when the core reports it";
  ASSERT_TRUE(testsupport::WaitFor([] { return !CoreCommands("captions_enable").empty(); }));
  EXPECT_EQ(CoreCommands("captions_enable")[0]["enabled"], true);
  // The click above sent a request and left the check alone; this report, handed straight to the
  // manager, is what sets it.
  manager->InMessage(Parse(R"({"type":"captions_state","enabled":true})"), nullptr);
  EXPECT_TRUE(everyone->isChecked());
  manager->SetShownHere(false);
  EXPECT_FALSE(here->isChecked());
  here->trigger();
  EXPECT_TRUE(manager->IsShownHere());

  // The transcribe check and the language checks are read as their menus open.
  QMenu* languages = nullptr;
  // menu() is non-null for an entry that opens a submenu, which tells the language menu from the
  // plain entries.
  for (QAction* action : menu.actions()) {
    if (action->menu()) languages = action->menu();
  }
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(languages->actions().size(), 9) << "eight languages and one separator";
  EXPECT_TRUE(languages->actions()[2]->isSeparator());
  // A null, an unknown code and a value that is not a string fall back to "app", while "fr" and
  // "auto" are taken as they are.
  struct Case {
    Json::Value language;
    const char* checked;
  } cases[] = {{Json::Value(), "app"}, {"xx", "app"}, {"fr", "fr"}, {"auto", "auto"}, {7, "app"}};
  for (const Case& c : cases) {
    SetConfig("captions", "language", c.language);
    SetConfig("captions", "transcribe_own_voice", Json::Value());
    // No menu is popped up here, so the signals that refresh the checks are emitted by hand. The
    // null transcribe setting shows as checked, which is its default.
    emit menu.aboutToShow();
    emit languages->aboutToShow();
    EXPECT_TRUE(menu.TranscribeEntry()->isChecked());
    ASSERT_NE(menu.LanguageGroup()->checkedAction(), nullptr);
    EXPECT_EQ(menu.LanguageGroup()->checkedAction()->data().toString().toStdString(), c.checked);
  }
  SetConfig("captions", "transcribe_own_voice", false);
  emit menu.aboutToShow();
  EXPECT_FALSE(menu.TranscribeEntry()->isChecked());

  for (QAction* entry : menu.LanguageGroup()->actions()) {
    if (entry->data().toString() == "de") entry->trigger();
  }
  // The setting was just reported as false, so this click asks for true.
  menu.TranscribeEntry()->trigger();
  ASSERT_TRUE(testsupport::WaitFor([] { return CoreCommands("update_config_file").size() >= 2; }));
  // Either message may carry either change, so both are looked for across the whole list.
  bool language = false, transcribe = false;
  for (const Json::Value& message : CoreCommands("update_config_file")) {
    language = language || message["config_file"]["captions"]["language"] == "de";
    transcribe = transcribe || message["config_file"]["captions"]["transcribe_own_voice"] == true;
  }
  EXPECT_TRUE(language && transcribe);
}

}  // namespace
