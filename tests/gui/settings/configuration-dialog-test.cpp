// The settings dialog opens on the tab asked for and keeps it when opened without one; a
// refused change is one critical box.

#include "contacts-test-support.h"
#include "gui/settings/configuration-dialog.h"
#include "support/process-events.h"

namespace {

using contactstest::OwnDisplayTest;
using contactstest::SeenBox;
using testsupport::ProcessEventsUntil;

using ConfigurationDialogTest = OwnDisplayTest;

TEST_F(ConfigurationDialogTest, OpensOnTheAskedTabAndKeepsIt) {
  ConfigurationDialog dialog;
  dialog.Init();
  dialog.ShowAdvancedTab();
  dialog.Show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_EQ(dialog.CurrentTab(), ConfigurationDialog::kAdvanced);
  EXPECT_EQ(dialog.width(), 730);
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(dialog.frameGeometry()),
                                          "settings-configuration-dialog"));
  ASSERT_EQ(display_.Status("wmctrl -c Preferences"), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.isVisible(); }));
  dialog.Init();
  dialog.Show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(&dialog); }));
  EXPECT_EQ(dialog.CurrentTab(), ConfigurationDialog::kAdvanced);
}

TEST_F(ConfigurationDialogTest, RefusedChangeShowsOneCriticalBox) {
  ConfigurationDialog dialog;
  dialog.Show();
  ASSERT_TRUE(ShowActive(&dialog));
  SeenBox seen;
  CloseNextBoxWithKey(&seen);
  dialog.ConfigManagerError();
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(seen.title, "Configuration modification");
  EXPECT_EQ(seen.text, "Error while modifying configuration.");
}

}  // namespace
