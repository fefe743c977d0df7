// The key mapper on real keymaps (us, de, fr) and the shortcuts' recognition from hook events.

#include <gtest/gtest.h>

#include "gui/app/config-manager.h"
#include "gui/input/shortcuts-key-mapper-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/input/virtual-keys.h"
#include "support/xev.h"
#include "input-test-support.h"
#include "support/signal-recorder.h"

using namespace inputtest;

namespace {

struct MapperCase {
  const char* layout;
  int virtualKey;
  int keycode;
  std::vector<int> codes;  // none, Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift, Alt+Ctrl, all, fallback
};

class KeyMapperTest : public ::testing::TestWithParam<MapperCase> {};

TEST_P(KeyMapperTest, CodesOfAKeyUnderTheLayout) {
  const MapperCase& c = GetParam();
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false, .exportDisplay = true}));
  display.Run(std::string("setxkbmap ") + c.layout);
  ShortcutsKeyMapperLinux mapper;
  EXPECT_EQ(mapper.PossibleKeys(c.virtualKey, c.keycode), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyMapperTest,
    ::testing::Values(MapperCase{"us", 0x48, 43, {'H', 'H', 0, 0, 'H', 'H', 0, 0, 0}},
                      MapperCase{"us", 0x31, 10, {'1', '!', 0, 0, '1', '!', 0, 0, 0}},
                      MapperCase{"us",
                                 0x70,
                                 67,
                                 {0x01000030, 0x01000030, 0x01000030, 0x01000030, 0x01000030,
                                  0x01000030, 0x01000030, 0x01000030, 0x01000030}},
                      MapperCase{"de", 0x5A, 29, {'Z', 'Z', 0, 0, 'Z', 'Z', 0, 0, 0}},
                      MapperCase{"de", 0xBD, 20, {0xDF, '?', 0, 0, 0xDF, '?', 0, 0, 0}},
                      MapperCase{"fr", 0x31, 10, {'&', '1', 0, 0, '&', '1', 0, 0, '1'}},
                      MapperCase{"fr", 0x41, 24, {'A', 'A', 0, 0, 'A', 'A', 0, 0, 0}}),
    [](const ::testing::TestParamInfo<MapperCase>& info) {
      return std::string(info.param.layout) + "_" + std::to_string(info.param.keycode);
    });

TEST(KeyMapperDeadKeysTest, DeadKeysAndModifiersAreTold) {
  PrivateDisplay display;
  ASSERT_TRUE(display.Start(
      {.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false, .exportDisplay = true}));
  display.Run("setxkbmap fr");
  ShortcutsKeyMapperLinux mapper;
  // The key right of P writes a circumflex, and with Shift a diaeresis, on the next key.
  ASSERT_FALSE(mapper.PossibleKeys(0xDD, 34).empty());
  EXPECT_TRUE(mapper.IsDeadKey(0xDD, 0));
  EXPECT_TRUE(mapper.IsDeadKey(0xDD, 0x02000000));
  EXPECT_FALSE(mapper.IsDeadKey(0xDD, 0x01));
  EXPECT_FALSE(ShortcutsKeyMapperLinux::IsModifier(0x12));
  EXPECT_EQ(ShortcutsKeyMapperLinux::ModifierBit(0x12), 0);
  EXPECT_EQ(ShortcutsKeyMapperLinux::ModifierBit(0xA5), 0x08000000);
  EXPECT_TRUE(mapper.PossibleKeys(0, 0).empty());
}

class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start(
        {.monitors = {QRect(0, 0, 640, 480)}, .windowManager = false, .exportDisplay = true}));
    display_.Run("setxkbmap us");
    manager_ = ShortcutsManager::Instance();
    // The program's input controller makes this connection.
    QObject::connect(ConfigManager::Instance(), &ConfigManager::ShortcutsHasChangedSignal, manager_,
                     &ShortcutsManager::ShortcutsHasChanged, Qt::UniqueConnection);
    manager_->RefreshKeyboardLayout();
    Set("session_bar", "Alt+H", true);
    Set("record_session", "Alt+R", true);
    Set("fullscreen", "F11", true);
    Set("next_share_window", "Alt+W", true);
    Set("chat", "Alt+C", false);
    recorder_.RecordEverySignal(manager_);
  }
  void Set(const std::string& key, const std::string& text, bool enabled) {
    Json::Value record;
    record["configuration_type"] = "shortcuts";
    record["configuration_key"] = key;
    record["configuration_value"]["portable_text"] = text;
    record["configuration_value"]["enabled"] = enabled;
    ConfigManager::Instance()->ApplySetting(record);
  }
  // Swallowed or not, for each of the events in turn; the detections seen meanwhile.
  std::string Keys(const std::string& hook, const std::vector<std::pair<std::string, int>>& keys,
                   bool focused = true) {
    std::string verdicts;
    for (const auto& [type, key] : keys) {
      Json::Value event;
      event["type"] = type;
      event["key"] = key;
      event["type_hook"] = hook;
      if (!focused) event["focused"] = false;
      bool swallow = false;
      manager_->OnHookEvent(event, &swallow);
      verdicts += swallow ? "S" : "-";
    }
    DeliverPostedEvents();
    for (const QString& line : recorder_.Lines()) verdicts += " " + line.toStdString();
    recorder_.Clear();
    return verdicts;
  }

  PrivateDisplay display_;
  ScopedApplication app_;
  ShortcutsManager* manager_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(ShortcutsTest, CombinationsAreRecognisedByHookAndScope) {
  const std::vector<std::pair<std::string, int>> altH = {
      {"keydown", 0xA4}, {"keydown", 0x48}, {"keyup", 0x48}, {"keyup", 0xA4}};
  EXPECT_EQ(Keys("host_hook", altH),
            R"(-SS- Shortcut({"event":"detected","hook":"host_hook","type":"session_bar"}))");
  EXPECT_EQ(
      Keys("native_client_hook", altH),
      R"(-SS- Shortcut({"event":"detected","hook":"native_client_hook","type":"session_bar"}))");
  // Holding H, then Alt: the Alt key completes it; its release only clears the bit.
  EXPECT_EQ(
      Keys("host_hook", {{"keydown", 0x48}, {"keydown", 0xA4}, {"keyup", 0xA4}, {"keyup", 0x48}}),
      R"(-S-- Shortcut({"event":"detected","hook":"host_hook","type":"session_bar"}))");
  // Scope: recording only from the host hook, full screen only from the viewer's.
  EXPECT_EQ(Keys("native_client_hook",
                 {{"keydown", 0xA4}, {"keydown", 0x52}, {"keyup", 0x52}, {"keyup", 0xA4}}),
            "----");
  EXPECT_EQ(Keys("host_hook", {{"keydown", 0x7A}, {"keyup", 0x7A}}), "--");
  EXPECT_EQ(Keys("other", altH), "----");
  // A disabled shortcut is never detected; an unfocused viewer only knows the next window.
  EXPECT_EQ(
      Keys("host_hook", {{"keydown", 0xA4}, {"keydown", 0x43}, {"keyup", 0x43}, {"keyup", 0xA4}}),
      "----");
  EXPECT_EQ(Keys("native_client_hook", altH, false), "----");
  EXPECT_EQ(
      Keys("native_client_hook",
           {{"keydown", 0xA4}, {"keydown", 0x57}, {"keyup", 0x57}, {"keyup", 0xA4}}, false),
      R"(-SS- Shortcut({"event":"detected","hook":"native_client_hook","type":"next_share_window"}))");
  // A plain key after a shortcut: its release is not swallowed.
  EXPECT_EQ(Keys("host_hook", {{"keydown", 0x41}, {"keyup", 0x41}}), "--");
}

TEST_F(ShortcutsTest, ChangesAreAnnouncedAndBadSettingsKeepTheSequence) {
  Set("session_bar", "Alt+H", false);
  EXPECT_EQ(Keys("host_hook", {}),
            R"( Shortcut({"enabled":false,"event":"changed","type":"session_bar"}))");
  EXPECT_TRUE(manager_->Sequence(0).isEmpty());
  Set("session_bar", "Ctrl+Shift+H", true);
  EXPECT_EQ(manager_->Sequence(0), QKeySequence("Ctrl+Shift+H", QKeySequence::PortableText));
  Set("session_bar", "", true);  // no text: logged, the sequence stays
  EXPECT_EQ(manager_->Sequence(0), QKeySequence("Ctrl+Shift+H", QKeySequence::PortableText));
  EXPECT_TRUE(manager_->QtKeyToNative('H', 0x48, 43));
  EXPECT_FALSE(manager_->QtKeyToNative('A', 0x48, 43));
}

// The shortcut recorder's question: a Qt key with the X key event's keysym and keycode (us layout).
TEST_F(ShortcutsTest, TheRecordersKeyEventsAreConfirmedByTheLayout) {
  const struct {
    int qtKey;
    uint32_t keysym, keycode;
    bool produced;
  } kCases[] = {
      {Qt::Key_K, 'k', 45, true},
      {Qt::Key_K, 'K', 45, true},        // with Shift held
      {Qt::Key_F5, 0xffc2, 71, true},
      {Qt::Key_Plus, 0xffab, 86, true},  // KP_Add
      {Qt::Key_A, 'k', 45, false},
      {Qt::Key_K, 0, 0, false},          // nothing known of the key
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.qtKey) + " " + std::to_string(c.keysym));
    EXPECT_EQ(manager_->QtKeyToNative(c.qtKey, KeyEventVirtualKey(c.keysym, c.keycode),
                                      static_cast<int>(c.keycode)),
              c.produced);
  }
  // A keysym the table does not know is found by its position: the key right of L (us ";").
  EXPECT_EQ(KeyEventVirtualKey(0x10004d7, 47), KeyPositionToVirtualKey(39));
  EXPECT_NE(KeyEventVirtualKey(0x10004d7, 47), 0);
}

}  // namespace
