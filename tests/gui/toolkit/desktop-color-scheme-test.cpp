/*
 * Checks how the desktop's preference and an explicitly set scheme together decide the active one.
 * The desktop is played by changing the application palette's window colour, which the follower
 * turns into light or dark. Palette and explicit scheme are application-wide, so the tests put
 * them back at the end.
 */
#include "gui/toolkit/desktop-color-scheme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "gui/toolkit/color-manager.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ResetScheme;

QPalette PaletteWithWindow(const char* colour) {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, QColor(colour));
  return palette;
}

// Without a settings portal on the bus the palette's lightness is the desktop's preference.
TEST(DesktopColorSchemeTest, AnExplicitSchemeHoldsAgainstTheDesktopAndClearedYieldsToIt) {
  toolkittest::App();
  // A portal that answers would outweigh the palette changes this test relies on.
  if (ReadPortalColorScheme() != 0) GTEST_SKIP() << "a settings portal answers on this bus";
  const QPalette original = QApplication::palette();
  QApplication::setPalette(PaletteWithWindow("#f0f0f0"));
  ResetScheme(ColorManager::kLight);
  ColorManager* colors = ColorManager::Instance();
  std::vector<int> handed;
  {
    QObject context;
    // The list ends up starting with 2, so nothing is handed over for the light palette already in
    // place.
    FollowDesktopColorScheme(&context, false, [&](int scheme) {
      handed.push_back(scheme);
      colors->SetScheme(scheme);
    });

    QApplication::setPalette(PaletteWithWindow("#202020"));
    EXPECT_EQ(colors->Scheme(), ColorManager::kDark);

    // The scheme turns light without the receiver being called.
    SetExplicitColorScheme(ColorManager::kLight);
    EXPECT_EQ(ExplicitColorScheme(), ColorManager::kLight);
    EXPECT_EQ(colors->Scheme(), ColorManager::kLight);
    QApplication::setPalette(PaletteWithWindow("#101010"));
    EXPECT_EQ(colors->Scheme(), ColorManager::kLight);

    // Clearing takes up the desktop's present state, the #101010 palette set meanwhile, and again
    // bypasses the receiver.
    SetExplicitColorScheme(0);
    EXPECT_EQ(ExplicitColorScheme(), 0);
    EXPECT_EQ(colors->Scheme(), ColorManager::kDark);
    QApplication::setPalette(PaletteWithWindow("#fafafa"));
    EXPECT_EQ(colors->Scheme(), ColorManager::kLight);
  }
  // Only the changes made while no explicit scheme was set reached the receiver.
  EXPECT_EQ(handed, (std::vector<int>{2, 1}));
  // The follower ended with its context.
  QApplication::setPalette(PaletteWithWindow("#202020"));
  EXPECT_EQ(handed.size(), 2u);
  QApplication::setPalette(original);
  SetExplicitColorScheme(0);
}

TEST(DesktopColorSchemeTest, OnlyLightAndDarkAreExplicitSchemes) {
  toolkittest::App();
  // Values other than the two schemes read back as 0, the same as none set.
  for (int value : {3, -1, 0}) {
    SetExplicitColorScheme(value);
    EXPECT_EQ(ExplicitColorScheme(), 0) << value;
  }
  SetExplicitColorScheme(ColorManager::kDark);
  EXPECT_EQ(ExplicitColorScheme(), ColorManager::kDark);
  SetExplicitColorScheme(0);
}

}  // namespace
