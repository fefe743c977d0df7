// The pages through the real road of a setting: the core stand-in's document reaches them as
// change records through the mirror, and what the user changes with real input travels page →
// dialog → UiOutputController → the core, recorded whole by the stand-in.

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include "contacts-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/shortcut-editor.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/shell/ui-output-controller.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::CoreCommands;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

class SettingsPagesTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A skip or a failed ASSERT in the base SetUp ends that function alone and control comes back
    // here, so it has to be asked for before anything is started.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(core_.Start({"--no-gui"}));
    ASSERT_TRUE(ConfigManager::Instance()->Init());
    dialog_ = std::make_unique<ConfigurationDialog>();
    // As the main window does: the whole document first, then each change the core reports.
    QObject::connect(ConfigManager::Instance(), &ConfigManager::ConfigurationUpdatedSignal,
                     dialog_.get(), &ConfigurationDialog::ConfigurationUpdated);
    // The save signal is connected after this on purpose: whatever the dialog might emit while it
    // is being filled cannot reach the core and be counted as a document by the tests.
    Replay();
    QObject::connect(dialog_.get(), &ConfigurationDialog::OutSaveConfigurationSignal, &output_,
                     &UiOutputController::SaveConfiguration);
  }
  // The dialog goes first because it is connected to the mirror that is deleted next. This also
  // runs when SetUp stopped early; dialog_ is then null and the reset does nothing.
  void TearDown() override {
    dialog_.reset();
    ConfigManager::DeleteInstance();
  }

  // Walks the document two levels deep and hands the dialog one record per key, calling its slot
  // directly rather than through the mirror's signal. {"proxy":{"port":3128}} gives the record
  // proxy, port, 3128; a value that is itself an object, such as a shortcut row, travels whole in
  // one record.
  void Replay() {
    const Json::Value document = ConfigManager::Instance()->Configuration();
    // Each section has to be an object or null, since getMemberNames accepts no other kind of
    // value.
    for (const std::string& section : document.getMemberNames()) {
      for (const std::string& key : document[section].getMemberNames()) {
        Json::Value record;
        record["configuration_type"] = section;
        record["configuration_key"] = key;
        record["configuration_value"] = document[section][key];
        dialog_->ConfigurationUpdated(record);
      }
    }
  }

  // Looks through the whole tree of widgets under the dialog, hidden tabs included, for an object
  // name and a type together. A wrong name or a wrong type records a failure and returns null
  // without ending the test, so a test that must stop there asserts on the pointer itself.
  template <typename T>
  T* Control(const char* name) {
    T* control = dialog_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // The documents the core has received once it holds `count` of them.
  std::vector<Json::Value> Documents(std::size_t count) {
    // The result of the wait is left unread: if the documents do not come, the shorter list is
    // returned and the caller's check of its size fails. Callers compare for equality, so a
    // document too many is caught as well.
    ProcessEventsUntil([&] { return CoreCommands("update_config_file").size() >= count; });
    std::vector<Json::Value> documents;
    // The commands are asked for anew after the wait, so a document that arrived beyond the count
    // is in the list too.
    for (const Json::Value& message : CoreCommands("update_config_file")) {
      documents.push_back(message["config_file"]);
    }
    return documents;
  }

  // Takes one or more xdotool key names separated by spaces, as in "ctrl+a BackSpace", and sends
  // them 30 milliseconds apart to whatever window has the focus.
  bool Key(const std::string& keys) { return Xdo("key --delay 30 " + keys); }
  // The text is put between single quotes on the command line, so it must not contain one itself.
  bool Type(const std::string& text) { return Xdo("type --delay 30 '" + text + "'"); }
  bool Click(QWidget* widget) { return ClickAt(widget, widget->rect().center()); }
  // A check box takes a click on its indicator (its row may be wider than its text).
  bool Tick(QCheckBox* box) { return ClickAt(box, QPoint(8, box->height() / 2)); }
  // Opens the box's list with a real click, moves `steps` down and takes the item with Return.
  bool Choose(QComboBox* box, int steps) {
    if (!Click(box)) return false;
    // The list must be up before the first Down is sent; a key that came earlier would go to the
    // closed box and change its choice there.
    if (!ProcessEventsUntil([] { return QApplication::activePopupWidget() != nullptr; })) {
      ADD_FAILURE() << "no list opened; dialog at " << dialog_->geometry().x() << "," << dialog_->geometry().y()
                    << " " << dialog_->width() << "x" << dialog_->height() << " box at "
                    << box->mapToGlobal(QPoint()).x() << "," << box->mapToGlobal(QPoint()).y()
                    << " " << display_.Run("xdotool getactivewindow getwindowgeometry");
      return false;
    }
    // The list opens with the current item marked, so the steps count from that item and not from
    // the top. In the severity box three steps from "verbose" reach "error", and one more step
    // later reaches "none"; zero steps take the current item again.
    for (int i = 0; i < steps; ++i) {
      if (!Key("Down")) return false;
    }
    // Waits until the list has closed, so that the next click lands on the dialog. The document
    // that the choice sends is not waited for here; that is the work of Documents.
    return Key("Return") &&
           ProcessEventsUntil([] { return QApplication::activePopupWidget() == nullptr; });
  }

  // Declared first and therefore destroyed last, after the controller and the dialog that send to
  // it.
  testsupport::CoreStandin core_;
  UiOutputController output_;
  std::unique_ptr<ConfigurationDialog> dialog_;
};

// Builds a record of the same shape as Replay does. The JSON type follows from the C++ argument,
// which the cases below depend on: 3128 becomes a number and "8080" a string, and the port field
// takes the first and leaves the second alone.
Json::Value Record(const char* section, const char* key, const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  return record;
}

// What the pages say of the defaults and of this desktop: the codec the hint names as the
// default, the mode under the name the session's own menu gives it, and the texts of a Linux
// desktop (its lock screen and screen saver, Ctrl).
TEST_F(SettingsPagesTest, DefaultsAndTextsAreThoseOfThisDesktop) {
  QComboBox* codec = Control<QComboBox>("video_codec");
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->currentText(), "AV1");
  QComboBox* mode = Control<QComboBox>("interaction_mode");
  ASSERT_NE(mode, nullptr);
  // The item's data is the value as it stands in the document, the item's text is what the user
  // reads; the two are checked apart because a save sends the first.
  EXPECT_EQ(mode->itemData(0).toString(), "control");
  EXPECT_EQ(mode->itemText(0), "Shared control");
  EXPECT_EQ(mode->currentText(), "Shared control");

  // Each text is compared with a label as a whole, line breaks included, so a new wording or
  // another wrap on a page has to be made here too.
  const std::vector<std::string> expected = {
      "Users will be able to see the lock screen and screen saver,\n"
      "useful for remote desktop usage.",
      "Default privileges a user has when joining you: spectator doesn't have any cursor, user "
      "is\ndefault, moderator can kick users, administrator can change what is shared and "
      "interact with\nthe lock screen and screen saver.",
      "Allows copy and paste between the remote computer and yours, in both directions.\n"
      "Modifiers of the machine you are acting on, Ctrl on Linux and Cmd on macOS, are "
      "expected.",
  };
  QStringList texts;
  // The labels of tabs that are not on view are found as well, so no tab has to be opened and the
  // dialog need not be shown.
  for (const QLabel* label : dialog_->findChildren<QLabel*>()) texts << label->text();
  for (const std::string& text : expected) {
    EXPECT_TRUE(texts.contains(QString::fromStdString(text))) << text;
  }
  // Guards the opposite side: no label may carry wording meant for another desktop. The search
  // minds upper and lower case.
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains("logon") || text.contains("admin screens") ||
                 text.contains("Windows"))
        << text.toStdString();
  }
}

// Applies good, malformed and foreign records one after another and checks the control after each.
// A record that moves a control must not come out again as a save, or a change reported by the
// core would be sent straight back to it.
TEST_F(SettingsPagesTest, RecordsMoveTheControlsAndSaveNothing) {
  dialog_->Init();
  // What the stand-in's document put on the pages.
  EXPECT_EQ(Control<QComboBox>("severity")->currentData().toString(), "verbose");
  EXPECT_EQ(Control<QComboBox>("interaction_mode")->currentData().toString(), "control");
  EXPECT_EQ(Control<QComboBox>("cursor_names")->currentData().toString(), "display_cursors");

  // One record and the question whether the control shows what it should once the record has been
  // applied.
  struct Case {
    Json::Value record;
    std::function<bool()> shown;
  };
  auto severity = [&] { return Control<QComboBox>("severity"); };
  auto privileges = [&] { return Control<QComboBox>("privileges"); };
  auto names = [&] { return Control<QComboBox>("cursor_names"); };
  auto port = [&] { return Control<QLineEdit>("port"); };
  auto server = [&] { return Control<QLineEdit>("server"); };
  // The order matters, as each case starts from the state the one before it left. Severity goes to
  // "Warning", stays there on the number 3, and drops to no choice at all on the unknown text
  // "loud"; the three foreign records at the end rely on that -1. Boxes take numbers and null as
  // true or false but keep their state on a text: "no" leaves the sentry box ticked and 0 clears
  // it. The port keeps 3128 through -1, "8080" and 80.5.
  const std::vector<Case> cases = {
      {Record("logging", "severity", "warning"), [&] { return severity()->currentText() == "Warning"; }},
      {Record("logging", "severity", 3), [&] { return severity()->currentText() == "Warning"; }},
      {Record("logging", "severity", "loud"), [&] { return severity()->currentIndex() == -1; }},
      {Record("sentry", "enabled", true), [&] { return Control<QCheckBox>("sentry")->isChecked(); }},
      {Record("sentry", "enabled", "no"), [&] { return Control<QCheckBox>("sentry")->isChecked(); }},
      {Record("sentry", "enabled", 0), [&] { return !Control<QCheckBox>("sentry")->isChecked(); }},
      {Record("users_options", "default_user_privileges", "super_user"),
       [&] { return privileges()->currentText() == "Moderator"; }},
      {Record("users_options", "default_user_privileges", Json::Value(Json::arrayValue)),
       [&] { return privileges()->currentText() == "Moderator"; }},
      {Record("users_options", "show_names_cursors", "Always"),
       [&] { return names()->currentIndex() == -1; }},
      {Record("users_options", "show_names_cursors", "always_display_cursors"),
       [&] { return names()->currentText() == "Always"; }},
      {Record("clipboard", "enabled", Json::Value()),
       [&] { return !Control<QCheckBox>("clipboard")->isChecked(); }},
      {Record("clipboard", "enabled", 1), [&] { return Control<QCheckBox>("clipboard")->isChecked(); }},
      {Record("server", "url", "https://a.example"), [&] { return server()->text() == "https://a.example"; }},
      {Record("server", "url", 5), [&] { return server()->text() == "https://a.example"; }},
      {Record("proxy", "port", 3128), [&] { return port()->text() == "3128"; }},
      {Record("proxy", "port", -1), [&] { return port()->text() == "3128"; }},
      {Record("proxy", "port", "8080"), [&] { return port()->text() == "3128"; }},
      {Record("proxy", "port", 80.5), [&] { return port()->text() == "3128"; }},
      {Record("proxy", "hostname", "proxy.example"),
       [&] { return Control<QLineEdit>("hostname")->text() == "proxy.example"; }},
      {Record("proxy", "password", "s3cret"),
       [&] { return Control<QLineEdit>("password")->text() == "s3cret"; }},
      // The box follows at once; its fields only at the next Init or click.
      {Record("proxy", "enabled", true),
       [&] { return Control<QCheckBox>("proxy_enabled")->isChecked() && !port()->isEnabled(); }},
      {Record("screen_sharing", "video_codec", "VP9"),
       [&] { return Control<QComboBox>("video_codec")->currentText() == "VP9"; }},
      {Record("screen_sharing", "video_codec", "H264"),
       [&] { return Control<QComboBox>("video_codec")->currentText() == "AV1"; }},
      {Record("screen_sharing", "video_codec", Parse(R"({"codec":"VP8"})")),
       [&] { return Control<QComboBox>("video_codec")->currentText() == "AV1"; }},
      {Record("screen_sharing", "constant_framerate", 60), [&] {
         // The two controls may disagree after a record: for 60 the slider rests at 30 while the
         // field shows the number as received. The next two records, -5 and the text "12", must
         // leave that 60 standing.
         return Control<QSlider>("framerate_slider")->value() == 30 &&
                Control<QLineEdit>("framerate_field")->text() == "60";
       }},
      {Record("screen_sharing", "constant_framerate", -5),
       [&] { return Control<QLineEdit>("framerate_field")->text() == "60"; }},
      {Record("screen_sharing", "constant_framerate", "12"),
       [&] { return Control<QLineEdit>("framerate_field")->text() == "60"; }},
      {Record("screen_sharing", "automatic_framerate", true), [&] {
         // The slider is locked as long as the rate is automatic; the following record with false
         // has to unlock it again.
         return Control<QCheckBox>("automatic_framerate")->isChecked() &&
                !Control<QSlider>("framerate_slider")->isEnabled();
       }},
      {Record("screen_sharing", "automatic_framerate", false),
       [&] { return Control<QSlider>("framerate_slider")->isEnabled(); }},
      {Record("users_options", "show_shared_area_border", Parse(R"({"screen":true})")), [&] {
         return Control<QCheckBox>("border_screen")->isChecked() &&
                Control<QCheckBox>("border_window")->isChecked() &&
                Control<QCheckBox>("border_screen_portion")->isChecked();
       }},
      {Record("users_options", "show_shared_area_border", Parse(R"({"window":false})")), [&] {
         // A member that the record lacks does not keep the state of its box. The screen box was
         // ticked by the record before, and this one, which names the window alone, clears it
         // while the portion box stays ticked. The plain true that follows is no object and
         // changes nothing.
         return !Control<QCheckBox>("border_screen")->isChecked() &&
                !Control<QCheckBox>("border_window")->isChecked() &&
                Control<QCheckBox>("border_screen_portion")->isChecked();
       }},
      {Record("users_options", "show_shared_area_border", true),
       [&] { return Control<QCheckBox>("border_screen_portion")->isChecked(); }},
      {Record("slack_integration", "default_slack_sharing_type", "audio_only"),
       [&] { return Control<QComboBox>("slack_sharing_type")->currentText() == "Audio"; }},
      {Record("msteams_integration", "default_msteams_sharing_type", "video"),
       [&] { return Control<QComboBox>("msteams_sharing_type")->currentIndex() == -1; }},
      {Record("ai", "tools_cards", true),
       [&] { return Control<QCheckBox>("tools_cards")->isChecked(); }},
      {Record("captions", "quality", "high"),
       [&] { return Control<QComboBox>("captions_quality")->currentText() == "High accuracy"; }},
      {Record("captions", "quality", "best"),
       [&] { return Control<QComboBox>("captions_quality")->currentIndex() == 0; }},
      {Record("captions", "language", "fr"),
       [&] { return Control<QComboBox>("captions_language")->currentText() == "Français"; }},
      {Record("captions", "language", 4),
       [&] { return Control<QComboBox>("captions_language")->currentText() == "Français"; }},
      {Record("captions", "models_url", "fr"),
       [&] { return Control<QComboBox>("captions_language")->currentText() == "Français"; }},
      {Record("captions", "language", "app"),
       [&] { return Control<QComboBox>("captions_language")->currentIndex() == 0; }},
      {Record("misc", "launch_at_startup", true),
       [&] { return Control<QCheckBox>("launch_at_startup")->isChecked(); }},
      {Record("audio", "hold_music_enabled", Json::Value()),
       [&] { return !Control<QCheckBox>("hold_music_enabled")->isChecked(); }},
      {Record("misc", "notify_chat", "yes"),
       [&] { return Control<QCheckBox>("notify_chat")->isChecked(); }},
      {Record("misc", "launch_as_service", 1),
       [&] { return Control<QCheckBox>("launch_as_service")->isChecked(); }},
      {Record("misc", "language", "fr"),
       [&] { return Control<QComboBox>("language")->currentText() == "Français"; }},
      {Record("misc", "language", "xx"),
       [&] { return Control<QComboBox>("language")->currentText() == "Français"; }},
      {Record("misc", "color_scheme", "dark"), [&] {
         // The record changes the scheme of the running program as well as the box. The number 2
         // after it must leave the scheme dark, and the text "light" then switches it back.
         return Control<QComboBox>("color_scheme")->currentText() == "Dark" &&
                ColorManager::Instance()->Scheme() == ColorManager::kDark;
       }},
      {Record("misc", "color_scheme", Json::Value(2)),
       [&] { return ColorManager::Instance()->Scheme() == ColorManager::kDark; }},
      {Record("misc", "color_scheme", "light"),
       [&] { return ColorManager::Instance()->Scheme() == ColorManager::kLight; }},
      {Record("misc", "notify", true), [&] { return true; }},
      {Record("shortcuts", "chat", Parse(R"({"portable_text":"Alt+C","enabled":false})")), [&] {
         // A disabled row keeps its combination on view but its recorder takes no input. The next
         // three records, with a section spelt otherwise or a text in place of an object, must
         // leave Alt+C where it is.
         auto* row = Control<ShortcutWidget>("chat");
         return row->Recorder()->PortableText() == "Alt+C" && !row->EnableBox()->isChecked() &&
                !row->Recorder()->isEnabled();
       }},
      {Record("Shortcuts", "chat", Json::Value()),
       [&] { return Control<ShortcutWidget>("chat")->Recorder()->PortableText() == "Alt+C"; }},
      {Record("shortcut", "chat", Json::Value()),
       [&] { return Control<ShortcutWidget>("chat")->Recorder()->PortableText() == "Alt+C"; }},
      {Record("shortcuts", "chat", "Alt+D"),
       [&] { return Control<ShortcutWidget>("chat")->Recorder()->PortableText() == "Alt+C"; }},
      {Record("shortcuts", "chat", Json::Value()), [&] {
         // Null is different from a malformed value: it empties the row and ticks its box again,
         // where the text "Alt+D" just before was ignored.
         auto* row = Control<ShortcutWidget>("chat");
         return row->Recorder()->PortableText().isEmpty() && row->EnableBox()->isChecked();
       }},
      // Foreign keys and names of another type reach no control.
      {Record("Logging", "severity", "error"), [&] { return severity()->currentIndex() == -1; }},
      {Record("audio", "severity", "error"), [&] { return severity()->currentIndex() == -1; }},
      {Parse(R"({"configuration_type":7,"configuration_key":"severity","configuration_value":"info"})"),
       [&] { return severity()->currentIndex() == -1; }},
  };
  // Attached after Init, so what it holds at the end was caused by the records alone.
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(dialog_.get());
  testsupport::LogCapture log;
  for (const Case& c : cases) {
    // The control is read on the very next line with no events processed between, so a record has
    // to pass from the mirror through the dialog to its page within this call.
    ConfigManager::Instance()->ApplySetting(c.record);
    EXPECT_TRUE(c.shown()) << c.record.toStyledString();
  }
  EXPECT_TRUE(recorder.Signals().isEmpty());
  EXPECT_TRUE(CoreCommands("update_config_file").empty());
  // The password went through the mirror and the dialog as a record above, and no log line on that
  // way may quote it.
  for (const std::string& line : log.Texts()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

// Makes one change after another with mouse and keyboard and checks that each sends exactly one
// document, that the document carries the earlier changes along, and that values keep their JSON
// type.
TEST_F(SettingsPagesTest, RealInputSendsTheWholeDocument) {
  dialog_->SetSentryCanBeEnabled(true);
  dialog_->Init();
  dialog_->ShowAdvancedTab();
  dialog_->Show();
  // Keys from xdotool go to the active window, so the test cannot go on unless the dialog has
  // become that window.
  ASSERT_TRUE(ShowActive(dialog_.get()));
  testsupport::LogCapture log;

  // Each step: the user's action, then the changed member of the whole document the core got.
  struct Step {
    // Names the step in the failure messages, since all steps share the same assertions in the
    // loop below.
    const char* what;
    std::function<bool()> act;
    std::function<void(const Json::Value&)> check;
  };
  // The order of the steps counts: the proxy box is ticked before the port is typed, because the
  // proxy fields stay disabled until then. Text fields are finished with Return, which is what
  // sends them. For the password only the presence of the member is checked.
  const std::vector<Step> steps = {
      {"severity Error", [&] { return Choose(Control<QComboBox>("severity"), 3); },
       [](const Json::Value& d) { EXPECT_EQ(d["logging"]["severity"], "error"); }},
      {"crash reports", [&] { return Tick(Control<QCheckBox>("sentry")); },
       [](const Json::Value& d) { EXPECT_EQ(d["sentry"]["enabled"], true); }},
      {"proxy on", [&] { return Tick(Control<QCheckBox>("proxy_enabled")); },
       [&](const Json::Value& d) {
         EXPECT_EQ(d["proxy"]["enabled"], true);
         EXPECT_TRUE(Control<QLineEdit>("port")->isEnabled());
       }},
      {"port 8080",
       [&] { return Click(Control<QLineEdit>("port")) && Type("8080") && Key("Return"); },
       [](const Json::Value& d) {
         // The typed characters have to leave as a number; the text "8080" would be ignored by the
         // page when it came back as a record.
         EXPECT_TRUE(d["proxy"]["port"].isIntegral());
         EXPECT_EQ(d["proxy"]["port"], 8080);
         EXPECT_EQ(d["proxy"]["enabled"], true);  // the earlier change travels on
       }},
      {"server", [&] {
         return Click(Control<QLineEdit>("server")) && Type("https://b.example") && Key("Return");
       },
       [](const Json::Value& d) { EXPECT_EQ(d["server"]["url"], "https://b.example"); }},
      {"password",
       [&] { return Click(Control<QLineEdit>("password")) && Type("s3cret") && Key("Return"); },
       [](const Json::Value& d) { EXPECT_TRUE(d["proxy"].isMember("password")); }},
  };
  std::size_t sent = 0;
  for (const Step& step : steps) {
    ASSERT_TRUE(step.act()) << step.what;
    const std::vector<Json::Value> documents = Documents(++sent);
    ASSERT_EQ(documents.size(), sent) << step.what;
    // The newest document is the one that belongs to this step.
    step.check(documents.back());
  }
  // "Check this device" asks for the check and saves nothing.
  testsupport::SignalRecorder recorder;
  // Attached after the steps above, so the first signal it holds is the one from the button.
  recorder.RecordEverySignal(dialog_.get());
  ASSERT_TRUE(Click(Control<QPushButton>("device_check")));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !recorder.Signals().isEmpty(); }));
  EXPECT_EQ(testsupport::Describe(recorder.Signals().front()), QString("OutDeviceCheck()"));
  EXPECT_EQ(CoreCommands("update_config_file").size(), sent);
  for (const std::string& line : log.Texts()) EXPECT_EQ(line.find("s3cret"), std::string::npos);

  // The remote control tab: a choice keeps the section's other members; two quick changes on
  // two pages both reach the core.
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kRemoteControl);
  // Three steps down from the privileges box's current choice arrive at "spectator". The checks
  // after it look at neighbours in the same section, which would be lost if the page sent its own
  // member alone.
  ASSERT_TRUE(Choose(Control<QComboBox>("privileges"), 3));
  std::vector<Json::Value> documents = Documents(++sent);
  ASSERT_EQ(documents.size(), sent);
  EXPECT_EQ(documents.back()["users_options"]["default_user_privileges"], "spectator");
  EXPECT_EQ(documents.back()["users_options"]["show_shared_area_border"]["window"], true);
  EXPECT_EQ(documents.back()["users_options"]["default_interaction_mode"], "control");
  ASSERT_TRUE(Tick(Control<QCheckBox>("clipboard")));
  // The click reaches the box before its tab goes away.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Control<QCheckBox>("clipboard")->isChecked(); }));
  dialog_->ShowAdvancedTab();
  ASSERT_TRUE(Choose(Control<QComboBox>("severity"), 1));
  // The tick of the clipboard box was not waited for on its own, so two documents are due here.
  // The last one has to show both changes, which means the second save must build on the first
  // even though the core has reported nothing back in between.
  documents = Documents(sent += 2);
  ASSERT_EQ(documents.size(), sent);
  EXPECT_EQ(documents.back()["clipboard"]["enabled"], true);
  EXPECT_EQ(documents.back()["logging"]["severity"], "none");
}

// Follows the slider and its field through every way of changing the rate, and counts documents to
// tell a change in progress from a finished one. The count runs on through the test, so a save too
// many at one stage is noticed at the next.
TEST_F(SettingsPagesTest, FramerateSavesOnReleaseAndOnFinishedEdits) {
  dialog_->Init();
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kScreenSharing);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QSlider* slider = Control<QSlider>("framerate_slider");
  QLineEdit* field = Control<QLineEdit>("framerate_field");
  ASSERT_TRUE(slider->isEnabled());
  // At its least value the handle stands at the left end, which is where the mouse press below,
  // seven pixels in, expects to find it.
  ASSERT_EQ(slider->value(), 1);

  // A drag moves the field all the way and saves once, on release.
  const QPoint handle = slider->mapToGlobal(QPoint(7, slider->height() / 2));
  const int y = handle.y();
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(handle.x()) + " " + std::to_string(y) +
                  " mousedown 1"));
  // The slider has to have taken the press before the mouse moves, otherwise the moves would not
  // count as a drag.
  ASSERT_TRUE(ProcessEventsUntil([&] { return slider->isSliderDown(); }));
  // The offsets are measured from the point of the press, not from the last position. The drag
  // must end short of the slider's far end, because the Right key further down needs room for one
  // more step.
  for (const int step : {40, 80, 120}) {
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(handle.x() + step) + " " + std::to_string(y)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return slider->value() > 1; }));
  }
  // The button is still held here, so nothing may have been sent yet, although the value has
  // moved.
  EXPECT_TRUE(CoreCommands("update_config_file").empty());
  EXPECT_EQ(field->text(), QString::number(slider->value()));
  ASSERT_TRUE(Xdo("mouseup 1"));
  std::vector<Json::Value> documents = Documents(1);
  ASSERT_EQ(documents.size(), 1u);
  // How many frames 120 pixels are depends on the width of the slider, so the document is compared
  // with the value reached and not with a fixed number.
  const int dragged = slider->value();
  EXPECT_EQ(documents.back()["screen_sharing"]["constant_framerate"], dragged);

  // Keys on the slider move it and the field, and save nothing.
  slider->setFocus();
  ASSERT_TRUE(Key("Right"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return slider->value() == dragged + 1; }));
  EXPECT_EQ(field->text(), QString::number(dragged + 1));

  // Typing 12 moves the slider at once; Return saves 12.
  ASSERT_TRUE(Click(field) && Key("ctrl+a") && Type("12"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return slider->value() == 12; }));
  ASSERT_TRUE(Key("Return"));
  // The count of exactly two also proves that the Right key above saved nothing; a save from it
  // would make this three.
  documents = Documents(2);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents.back()["screen_sharing"]["constant_framerate"], 12);

  // A cleared field puts the slider at its least value, which writes itself back.
  ASSERT_TRUE(Key("ctrl+a BackSpace"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return slider->value() == 1 && field->text() == "1"; }));
  ASSERT_TRUE(Key("Return"));
  documents = Documents(3);
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents.back()["screen_sharing"]["constant_framerate"], 1);

  // One border box saves its own member; the core's document keeps the other two.
  ASSERT_TRUE(Tick(Control<QCheckBox>("border_window")));
  documents = Documents(4);
  ASSERT_EQ(documents.size(), 4u);
  // The window box was ticked to begin with, so the click clears it: window goes from true to
  // false, while screen stays false and the portion stays true.
  EXPECT_EQ(documents.back()["users_options"]["show_shared_area_border"],
            Parse(R"({"screen":false,"window":false,"screen_portion":true})"));
}

// Answers the next modal box with a real key once it is up, and keeps what it showed.
void AnswerNextBox(const testsupport::PrivateDisplay& display, const std::string& key,
                   QStringList* seen) {
  // Must be called before the action that opens the box. A modal box keeps the action's own code
  // waiting in a nested event loop, so the answer has to come from a timer that this loop goes on
  // serving. Both the display and the list are used later from the timer and have to live until
  // the box has been answered.
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, seen, key, &display] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box that is visible but not yet active would miss the key, so the timer tries again until
    // the window system has given it the focus.
    if (!box || !box->isVisible() || !box->isActiveWindow()) return;
    // Stopped before the key is sent, so that one call answers one box and adds one entry.
    poll->stop();
    // The timer is in the middle of its own signal here; deleting it at once would destroy the
    // function that is running.
    poll->deleteLater();
    // Kept as title, colon and text, the form in which the test compares it. The entry is made
    // before the key goes out, so a longer list means that a box was seen, not yet that it has
    // closed.
    seen->append(box->windowTitle() + ": " + box->text());
    display.Status("xdotool key " + key + " >/dev/null 2>&1");
  });
  poll->start(10);
}

// Takes the service box and the language list through refusal and consent, then switches to the
// dark scheme. The list of boxes and the count of documents both run through the whole test.
TEST_F(SettingsPagesTest, GeneralAsksBeforeRestartsAndAppliesTheScheme) {
  dialog_->Init();
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(dialog_.get());
  QStringList boxes;
  const QString serviceBox =
      "Restart Velnor: Velnor has to be restarted, do you really want to continue?";
  const QString languageBox =
      "Restart Velnor: The new language will be applied when Velnor restarts. Restart now?";

  // The service box: No puts it back, Yes hands the choice on; neither saves a document.
  QCheckBox* service = Control<QCheckBox>("launch_as_service");
  // Alt with a letter presses the button of the box that has this letter underlined, here No.
  AnswerNextBox(display_, "alt+n", &boxes);
  ASSERT_TRUE(Tick(service));
  // The box is listed before its answer is sent, so the cleared tick is waited for as well; it
  // shows that the No has been acted on.
  ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.size() == 1 && !service->isChecked(); }));
  EXPECT_EQ(boxes, QStringList{serviceBox});
  EXPECT_TRUE(recorder.Signals().isEmpty());
  AnswerNextBox(display_, "alt+y", &boxes);
  ASSERT_TRUE(Tick(service));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !recorder.Signals().isEmpty(); }));
  EXPECT_EQ(recorder.Lines(), QStringList{"OutSaveLaunchAsService(true,false)"});
  EXPECT_TRUE(service->isChecked());

  // A new language: one document with the pending mark, then the question.
  AnswerNextBox(display_, "alt+n", &boxes);
  ASSERT_TRUE(Choose(Control<QComboBox>("language"), 4));
  // A count of one also shows that neither round with the service box sent a document.
  std::vector<Json::Value> documents = Documents(1);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents.back()["misc"]["language"], "fr");
  EXPECT_EQ(documents.back()["misc"]["language_pending"], true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.size() == 3; }));
  EXPECT_EQ(boxes.back(), languageBox);
  // The same language again: nothing saved, nothing asked.
  ASSERT_TRUE(Choose(Control<QComboBox>("language"), 0));
  // Another one, and yes: the restart is asked for.
  AnswerNextBox(display_, "alt+y", &boxes);
  // The list still stands on "fr", so one step down is the next language, "it".
  ASSERT_TRUE(Choose(Control<QComboBox>("language"), 1));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return recorder.Lines().contains("OutRestartApplication()"); }));
  documents = Documents(2);
  // Two documents in all: choosing the same language again added none. The four boxes below say
  // the same of the question: two for the service, one for each real change of language.
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents.back()["misc"]["language"], "it");
  EXPECT_EQ(boxes.size(), 4);

  // "Dark": saved, and the window is dark at once.
  ASSERT_TRUE(Choose(Control<QComboBox>("color_scheme"), 2));
  documents = Documents(3);
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents.back()["misc"]["color_scheme"], "dark");
  EXPECT_EQ(ColorManager::Instance()->Scheme(), ColorManager::kDark);
  // Read after the scheme has changed, so it is the surface colour of the dark palette.
  const QColor surface(ColorManager::Instance()->Color(PaletteColor::Surface));
  // The scheme is set at once but the widgets may repaint later, so the picture is taken again
  // until the colour fits.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const QImage picture = dialog_->grab().toImage();
    // The picture covers the whole dialog, so the point two pixels inside the first tab has to be
    // turned into the dialog's coordinates before it is looked up.
    return picture.pixelColor(dialog_->TabContent(0)->mapTo(dialog_.get(), QPoint(2, 2))) ==
           surface;
  }));
  // Lightness runs from 0 to 255. Without this check the comparison above would also pass with a
  // bright palette, as it measures the window against the palette's own value.
  EXPECT_LT(surface.lightness(), 100);
}

TEST_F(SettingsPagesTest, ShortcutsSendTheRowWithItsOtherMembers) {
  // The row is given a member the page has no control for, to see that it survives a save. It is
  // applied before Init so that the recorder already starts from this row.
  ConfigManager::Instance()->ApplySetting(Record(
      "shortcuts", "user_list", Parse(R"({"portable_text":"Alt+U","enabled":true,"note":7})")));
  dialog_->Init();
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kShortcuts);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  // Nineteen rows under four titles, the first without a top margin.
  EXPECT_EQ(dialog_->TabContent(ConfigurationDialog::kShortcuts)
                ->findChildren<ShortcutWidget*>()
                .size(),
            19);
  QStringList titles;
  for (QLabel* title : dialog_->TabContent(ConfigurationDialog::kShortcuts)
                           ->findChildren<QLabel*>("title")) {
    // The top margin is joined to the title, so that order, wording and spacing are compared in
    // one go.
    titles.append(title->text() + "/" + QString::number(title->contentsMargins().top()));
  }
  EXPECT_EQ(titles, (QStringList{"Invitations/0", "During a session/10",
                                 "When sharing your screen/10",
                                 "When viewing a shared screen/10"}));

  ShortcutPushButton* recorder = Control<ShortcutWidget>("user_list")->Recorder();
  ASSERT_TRUE(Click(recorder));
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder->IsRecording(); }));
  // The keys are held down and not released, because the recording has to end with the K itself
  // while the modifiers are still pressed.
  ASSERT_TRUE(Xdo("keydown ctrl keydown shift keydown k"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !recorder->IsRecording(); }));
  // Released before the next action; a modifier left down would turn the following click into a
  // different one.
  ASSERT_TRUE(Xdo("keyup k keyup shift keyup ctrl"));
  std::vector<Json::Value> documents = Documents(1);
  ASSERT_EQ(documents.size(), 1u);
  // The combination alone is replaced; the enabled state and the foreign member 7 come back as
  // they were.
  EXPECT_EQ(documents.back()["shortcuts"]["user_list"],
            Parse(R"({"portable_text":"Ctrl+Shift+K","enabled":true,"note":7})"));

  testsupport::SignalRecorder recorded;
  recorded.RecordEverySignal(dialog_.get());
  ASSERT_TRUE(Click(Control<QPushButton>("restore_defaults")));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !recorded.Signals().isEmpty(); }));
  EXPECT_EQ(recorded.Lines(), QStringList{"OutRestoreDefaultsShortcuts()"});
  // The button hands its wish on as a signal, and the fixture connects the save signal alone, so
  // the count stays at the one document from the recording.
  EXPECT_EQ(CoreCommands("update_config_file").size(), 1u);
}

// A combination that another shortcut has is refused with a word to the user, which goes with
// the next combination recorded.
TEST_F(SettingsPagesTest, ATakenShortcutIsRefusedAndSaysWhoHasIt) {
  dialog_->Init();
  dialog_->findChild<QTabBar*>()->setCurrentIndex(ConfigurationDialog::kShortcuts);
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QLabel* notice = Control<QLabel>("shortcut_taken");
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isVisible());

  ShortcutPushButton* recorder = Control<ShortcutWidget>("user_list")->Recorder();
  ASSERT_TRUE(Click(recorder));
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder->IsRecording(); }));
  ASSERT_TRUE(Xdo("keydown alt keydown c"));
  // The notice is due while the keys are still down; the end of the recording is awaited after
  // they are released.
  ASSERT_TRUE(ProcessEventsUntil([&] { return notice->isVisible(); }));
  EXPECT_EQ(notice->text(), "Alt+C is already used by \"Toggle chat\": choose another combination.");
  ASSERT_TRUE(Xdo("keyup c keyup alt"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !recorder->IsRecording(); }));
  // The button goes back to the combination it had, and as nothing has changed, nothing is saved.
  EXPECT_EQ(recorder->text(), "Alt+U");
  EXPECT_TRUE(CoreCommands("update_config_file").empty());

  ASSERT_TRUE(Click(recorder));
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder->IsRecording(); }));
  ASSERT_TRUE(Xdo("keydown ctrl keydown shift keydown j"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !recorder->IsRecording(); }));
  ASSERT_TRUE(Xdo("keyup j keyup shift keyup ctrl"));
  // One document in the whole test: the accepted combination was saved and the refused one was
  // not.
  EXPECT_EQ(Documents(1).size(), 1u);
  EXPECT_FALSE(notice->isVisible());
}

// Receives what the desktop is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  // Called by name through QDesktopServices, so it has to be a slot taking a QUrl, and its name
  // has to match the one given to setUrlHandler.
  void Open(const QUrl& url) { urls.append(url); }
};

TEST_F(SettingsPagesTest, CaptionsSaveTheChoiceAndOpenTheTranscripts) {
  dialog_->ShowCaptionsTab();
  dialog_->Show();
  ASSERT_TRUE(ShowActive(dialog_.get()));
  QComboBox* language = Control<QComboBox>("captions_language");
  EXPECT_EQ(language->itemData(0).toString(), "app");
  EXPECT_EQ(language->itemText(1), "Automatic");
  // The separator takes an index of its own, so the first language after it is at 3 and not at 2.
  EXPECT_EQ(language->itemData(3).toString(), "de");  // after the separator

  ASSERT_TRUE(Choose(Control<QComboBox>("captions_quality"), 1));
  std::vector<Json::Value> documents = Documents(1);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents.back()["captions"]["quality"], "standard");
  EXPECT_EQ(documents.back()["captions"]["language"], "app");  // kept from the core's document

  UrlCatcher catcher;
  // Replaces the opening of file addresses for the whole process, so no file manager is started.
  // The catcher is local to this test, hence the handler is taken off again at the end.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  testsupport::LogCapture log;
  ASSERT_TRUE(Click(Control<QPushButton>("open_transcripts")));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !catcher.urls.isEmpty(); }));
  const QString folder = catcher.urls.front().toLocalFile();
  EXPECT_TRUE(folder.endsWith("/Velnor/Transcripts")) << folder.toStdString();
  // The folder has to exist by the time the desktop is asked to open it, even if no transcript was
  // written yet.
  EXPECT_TRUE(QFileInfo(folder).isDir());

  // A data folder that cannot be made: the click is only logged.
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  // /dev/null is a device and not a directory, so no folder can be made beneath it, whatever
  // rights the test runs with.
  qputenv("XDG_DATA_HOME", "/dev/null/data");
  ASSERT_TRUE(Click(Control<QPushButton>("open_transcripts")));
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return log.Has("CaptionsConfigurationWidget: cannot open the transcripts"); }));
  // Still the one address from the first click: the failed attempt asked the desktop for nothing.
  EXPECT_EQ(catcher.urls.size(), 1);
  // The environment belongs to the process, so the former value is put back for the tests that
  // follow.
  qputenv("XDG_DATA_HOME", dataHome);
  QDesktopServices::unsetUrlHandler("file");
}

}  // namespace

#include "settings-pages-test.moc"
