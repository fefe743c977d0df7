// The private apps tab against real windows of other programs (copies of this test program
// under other names) and the core stand-in, which records the whole list each change sends.

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "gui/app/config-manager.h"
#include "gui/settings/private-apps-configuration-widget.h"
#include "gui/shell/ui-output-controller.h"
#include "settings-page-fixture.h"
#include "support/color-schemes.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/test-windows.h"

namespace {

using testsupport::CoreCommands;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

using settingstest::Record;

class PrivateAppsTest : public settingstest::CoreMirrorTest {
 protected:
  // The base SetUp may skip or fail without leaving this function, so both states are asked for
  // here. page_ then stays null.
  void SetUp() override {
    CoreMirrorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_ = std::make_unique<PrivateAppsConfigurationWidget>();
    QObject::connect(page_.get(), &PrivateAppsConfigurationWidget::OutSaveConfigurationSignal,
                     &output_, &UiOutputController::SaveConfiguration);
  }
  // The page goes before the base class takes down its own part. After a skipped SetUp the reset
  // of a null pointer does nothing.
  void TearDown() override {
    page_.reset();
    CoreMirrorTest::TearDown();
  }

  QListWidget* List() { return page_->findChild<QListWidget*>("private_apps"); }
  // One "text=id" string per row, for example "Custom=velnor-custom", so that one comparison
  // covers names, ids and order.
  QStringList Shown() {
    QStringList shown;
    for (int row = 0; row < List()->count(); ++row) {
      shown.append(List()->item(row)->text() + "=" + List()->item(row)->data(Qt::UserRole).toString());
    }
    return shown;
  }
  // The private apps of the documents the core has received once it holds `count` of them.
  std::vector<Json::Value> Saved(std::size_t count) {
    // The outcome of the wait is not looked at: after a timeout the list is merely too short.
    // Callers therefore assert its size before they use back().
    ProcessEventsUntil([&] { return CoreCommands("update_config_file").size() >= count; });
    std::vector<Json::Value> lists;
    for (const Json::Value& message : CoreCommands("update_config_file")) {
      lists.push_back(message["config_file"]["screen_sharing"]["private_apps"]);
    }
    return lists;
  }
  // Opens the running-apps menu with a real click on "Add..."; the entries' texts.
  QStringList OpenMenu() {
    auto* add = page_->findChild<QPushButton*>("add_private_app");
    // A failure comes back as a one-element list, which then shows up as the difference in the
    // caller's comparison.
    if (!ClickAt(add, add->rect().center())) return {"no click"};
    QMenu* menu = page_->RunningAppsMenu();
    if (!ProcessEventsUntil([&] { return menu->isVisible(); })) return {"no menu"};
    QStringList texts;
    for (QAction* action : menu->actions()) {
      texts.append(action->isSeparator() ? QString("--")
                                         : action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    return texts;
  }
  bool ClickEntry(const QString& text) {
    QMenu* menu = page_->RunningAppsMenu();
    // Looks for the exact text in the open menu and clicks the middle of that entry. The result is
    // true once the menu has closed again, which shows that the click was taken; an unknown text
    // gives false.
    for (QAction* action : menu->actions()) {
      if (action->text() != text) continue;
      const bool clicked = ClickAt(menu, menu->actionGeometry(action).center());
      return clicked && ProcessEventsUntil([&] { return !menu->isVisible(); });
    }
    return false;
  }

  std::unique_ptr<PrivateAppsConfigurationWidget> page_;
};

TEST_F(PrivateAppsTest, RunningAppsFillTheMenuAndHiddenDefaultsAreSavedBackFirst) {
  // Default ids as the inspection makes them here: the executable's file name, lower-cased.
  std::vector<std::string> ids;
  for (const auto& [id, name] : PrivateAppsConfigurationWidget::DefaultPrivateApps()) {
    ids.push_back(id);
    EXPECT_EQ(id, QString::fromStdString(id).toLower().toStdString());
    EXPECT_EQ(id.find(".exe"), std::string::npos);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"1password", "bitwarden", "keepassxc", "keepass2",
                                           "proton-pass", "enpass", "keeperpasswordmanager",
                                           "nordpass"}));

  // Three running programs for three cases: Notes-App is in no list and must be offered, KeePassXC
  // is a default kept aside, and sketch is already listed.
  const std::string notes = sharingtest::CopyOfTestProgram("Notes-App");
  const std::string keepassxc = sharingtest::CopyOfTestProgram("KeePassXC");
  const std::string sketch = sharingtest::CopyOfTestProgram("sketch");
  sharingtest::TestWindows notesWindows, keepassWindows, sketchWindows;
  ASSERT_TRUE(notesWindows.Start({sharingtest::WindowSpec("icon", "Notes")}, display_.Name(), notes));
  ASSERT_TRUE(keepassWindows.Start({sharingtest::WindowSpec("normal", "Vault")}, display_.Name(),
                                   keepassxc));
  ASSERT_TRUE(sketchWindows.Start({sharingtest::WindowSpec("normal", "Sketch")}, display_.Name(),
                                  sketch));

  // Installed nowhere: the two defaults are kept aside; the others show, "enabled" not read.
  const Json::Value entries = Parse(R"([
      {"id":"keepass2","name":"KeePass","enabled":true},
      {"id":"velnor-custom","name":"Custom","enabled":false},
      {"id":"keepassxc","name":"KeePassXC","enabled":true,"note":1},
      {"id":"sketch","name":"Sketch"}])");
  // The fixture makes no connection from ConfigManager to the page, so the same list is handed to
  // each of them.
  ConfigManager::Instance()->ApplySetting(Record("screen_sharing", "private_apps", entries));
  page_->ConfigurationUpdated(Record("screen_sharing", "private_apps", entries));
  EXPECT_EQ(Shown(), (QStringList{"Custom=velnor-custom", "Sketch=sketch"}));
  ASSERT_TRUE(ShowActive(page_.get()));
  EXPECT_FALSE(page_->findChild<QPushButton*>("remove_private_app")->isEnabled());

  // Listed and hidden applications stay out of the menu; the test program itself too.
  EXPECT_EQ(OpenMenu(), (QStringList{"Notes-App", "--", "Choose an app..."}));
  ASSERT_TRUE(ClickEntry("Notes-App"));
  std::vector<Json::Value> saved = Saved(1);
  ASSERT_EQ(saved.size(), 1u);
  // The two hidden defaults come first, in the order they arrived, with the extra "note" member
  // kept. The visible rows follow in list order and are written as enabled, although Custom
  // arrived with false and Sketch with no flag; the new entry is last.
  EXPECT_EQ(saved.back(), Parse(R"([
      {"id":"keepass2","name":"KeePass","enabled":true},
      {"id":"keepassxc","name":"KeePassXC","enabled":true,"note":1},
      {"id":"velnor-custom","name":"Custom","enabled":true},
      {"id":"sketch","name":"Sketch","enabled":true},
      {"id":"notes-app","name":"Notes-App","enabled":true}])"));
  EXPECT_FALSE(List()->item(List()->count() - 1)->icon().isNull());

  // Nothing else open: the disabled line, the separator and the chooser.
  EXPECT_EQ(OpenMenu(), (QStringList{"No other app is open (off)", "--", "Choose an app..."}));
  // The popup has to be gone before the button is clicked again, or that click would go to the
  // open menu.
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !page_->RunningAppsMenu()->isVisible(); }));

  // The chooser, through the real file dialog starting in /usr/bin: the executable of a hidden
  // default moves it into the list.
  QString chooserFolder;
  QTimer answer;
  // The file dialog runs its own modal loop, so it is answered from a timer started before the
  // entry is clicked. Ticks that find no visible file dialog do nothing; the first that finds one
  // stops the timer, so the dialog is answered once.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    answer.stop();
    chooserFolder = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(keepassxc));
    // accept() is protected in QFileDialog but public in QDialog. Being virtual, it still runs the
    // file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  answer.start(10);
  OpenMenu();
  ASSERT_TRUE(ClickEntry("Choose an app..."));
  saved = Saved(2);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(chooserFolder, "/usr/bin");
  // KeePassXC has left the hidden group at the front and stands at the end as a fresh entry,
  // without its "note". It must not appear twice.
  EXPECT_EQ(saved.back(), Parse(R"([
      {"id":"keepass2","name":"KeePass","enabled":true},
      {"id":"velnor-custom","name":"Custom","enabled":true},
      {"id":"sketch","name":"Sketch","enabled":true},
      {"id":"notes-app","name":"Notes-App","enabled":true},
      {"id":"keepassxc","name":"KeePassXC","enabled":true}])"));
  EXPECT_EQ(List()->currentItem()->text(), "KeePassXC");

  // One already listed is selected, and nothing is sent; a file that is no program adds nothing.
  page_->AddExecutable(QString::fromStdString(sketch));
  EXPECT_EQ(List()->currentItem()->text(), "Sketch");
  const std::string text = testsupport::Dirs().root + "/notes.txt";
  std::ofstream(text) << "not a program";
  page_->AddExecutable(QString::fromStdString(text));
  // Still Custom, Sketch, Notes-App and KeePassXC.
  EXPECT_EQ(List()->count(), 4);

  // Remove: the selected one goes, the hidden default stays first.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return page_->findChild<QPushButton*>("remove_private_app")->isEnabled(); }));
  // Sketch is still the current row from the AddExecutable call above, so it is the one that goes.
  auto* remove = page_->findChild<QPushButton*>("remove_private_app");
  ASSERT_TRUE(ClickAt(remove, remove->rect().center()));
  saved = Saved(3);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved.back(), Parse(R"([
      {"id":"keepass2","name":"KeePass","enabled":true},
      {"id":"velnor-custom","name":"Custom","enabled":true},
      {"id":"notes-app","name":"Notes-App","enabled":true},
      {"id":"keepassxc","name":"KeePassXC","enabled":true}])"));
  // Three changes, three documents: selecting a listed app and refusing the text file sent
  // nothing.
  EXPECT_EQ(CoreCommands("update_config_file").size(), 3u);
}

// Records move the box without a save; a click on it sends one document.
TEST_F(PrivateAppsTest, ExclusionBoxSavesOnlyWhenClicked) {
  auto* box = page_->findChild<QCheckBox*>("exclude_app_from_capture");
  page_->ConfigurationUpdated(Record("screen_sharing", "exclude_app_from_capture", true));
  EXPECT_TRUE(box->isChecked());
  // Section names are compared with their case, so this record is not for the page and the box
  // stays checked.
  page_->ConfigurationUpdated(Record("Screen_sharing", "exclude_app_from_capture", false));
  EXPECT_TRUE(box->isChecked());
  page_->ConfigurationUpdated(Record("screen_sharing", "private_apps", Parse("[]")));
  EXPECT_EQ(List()->count(), 0);
  ASSERT_TRUE(ShowActive(page_.get()));
  // A check box takes clicks on its indicator and text, not on empty space to the right of them,
  // so the click goes near the left edge instead of the centre. It turns the checked box off,
  // hence the false below.
  ASSERT_TRUE(ClickAt(box, QPoint(8, box->height() / 2)));
  std::vector<Json::Value> documents;
  ASSERT_TRUE(ProcessEventsUntil([&] { return CoreCommands("update_config_file").size() == 1; }));
  EXPECT_EQ(CoreCommands("update_config_file").front()["config_file"]["screen_sharing"]
                        ["exclude_app_from_capture"],
            false);
  page_->SaveConfiguration();  // not from the box: nothing
  EXPECT_EQ(CoreCommands("update_config_file").size(), 1u);
}

TEST_F(PrivateAppsTest, Screenshots) {
  page_->ConfigurationUpdated(Record("screen_sharing", "private_apps", Parse(R"([
      {"id":"velnor-custom","name":"Custom","enabled":true},
      {"id":"sh","name":"Shell","enabled":true}])")));
  page_->resize(700, 360);
  ASSERT_TRUE(ShowActive(page_.get()));
  List()->setCurrentRow(1);
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // Lets the page take in the new colours before it is rendered.
    QApplication::processEvents();
    testsupport::SaveRendered(page_.get(), std::string("settings-private-apps-") + scheme.name);
  }
  // Later tests must not inherit the last scheme of the loop.
  testsupport::SetScheme(1);
}

}  // namespace
