/*
 * Checks palette lookup, token substitution in style sheets, scheme switching and subscriptions.
 * The tests share the one instance that ColorManager::Instance() returns, so each sets the scheme
 * through ResetScheme before it looks at a result and does not depend on the test before it. The
 * table tests run row by row under SCOPED_TRACE, which names the failing row.
 */
#include "gui/toolkit/color-manager.h"

#include <memory>

#include <gtest/gtest.h>

#include <QObject>

#include "toolkit-test-support.h"

namespace {

using toolkittest::LogLines;
using toolkittest::ResetScheme;

TEST(ColorManagerTest, PaletteEntriesInBothSchemes) {
  const struct {
    // An int rather than a PaletteColor, so that rows can also hold bare numbers such as 1000 and
    // -1, which must come back as #000000 in both schemes.
    int color;
    const char* light;
    const char* dark;
  } kCases[] = {
      {TextPrimary, "#2e383d", "#e6edf3"},     {Surface, "#ffffff", "#1e1f22"},
      {Accent, "#7848df", "#7f5be8"},          {AccentHover, "#7f5be8", "#a694f1"},
      {Critical, "#dc2626", "#dc2626"},        {CriticalDisabled, "#fca5a5", "#fca5a5"},
      {Icon, "#4b5563", "#9ca3af"},            {IconHover, "#6b7280", "#d1d5db"},
      {Error, "#ef4444", "#ff6b6b"},           {SwitchThumbChecked, "#7848df", "#7f5be8"},
      {SpinnerArc, "#7848df", "#7f5be8"},      {SpinnerTrack, "#ddd9fb", "#3f3a63"},
      {27, "#000000", "#000000"},              {1000, "#000000", "#000000"},
      {-1, "#000000", "#000000"},
  };
  ColorManager* colors = ColorManager::Instance();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.color);
    ResetScheme(ColorManager::kLight);
    EXPECT_EQ(colors->Color(c.color), c.light);
    ResetScheme(ColorManager::kDark);
    EXPECT_EQ(colors->Color(c.color), c.dark);
  }
}

TEST(ColorManagerTest, EveryTokenResolvesToItsEntry) {
  // All 23 tokens; each longer token is listed before the shorter one it begins with in the
  // sheet too, and after it, so neither order can hide a wrong replacement.
  const struct {
    const char* token;
    PaletteColor color;
  } kTokens[] = {
      {"@textPrimary", TextPrimary},
      {"@textSecondary", TextSecondary},
      {"@surface", Surface},
      {"@panel", Panel},
      {"@border", Border},
      {"@accent", Accent},
      {"@accentHover", AccentHover},
      {"@accentDisabled", AccentDisabled},
      {"@critical", Critical},
      {"@criticalHover", CriticalHover},
      {"@criticalDisabled", CriticalDisabled},
      {"@success", Success},
      {"@neutralText", NeutralText},
      {"@neutralTextHover", NeutralTextHover},
      {"@neutralBorder", NeutralBorder},
      {"@neutralHoverBg", NeutralHoverBg},
      {"@controlBg", ControlBg},
      {"@controlBgHover", ControlBgHover},
      {"@error", Error},
      {"@switchTrack", SwitchTrack},
      {"@switchTrackChecked", SwitchTrackChecked},
      {"@switchThumb", SwitchThumb},
      {"@switchThumbChecked", SwitchThumbChecked},
  };
  // Adding or dropping a row stops the build until the count is changed as well.
  static_assert(sizeof(kTokens) / sizeof(kTokens[0]) == 23);
  ColorManager* colors = ColorManager::Instance();
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    ResetScheme(scheme);
    for (const auto& t : kTokens) {
      SCOPED_TRACE(t.token);
      // Both %1 places take the same token, so a replacement that stopped after the first match
      // would fail. The expected sheet is built from Color(), which leaves the colour values
      // themselves to the palette table above.
      const QString sheet = QString("a { color:%1; } b { color:%1; }").arg(t.token);
      EXPECT_EQ(colors->ResolveTokens(sheet),
                QString("a { color:%1; } b { color:%1; }").arg(colors->Color(t.color)));
    }
  }
}

// If "@accent" were replaced inside "@accentHover", the light sheet would read "#7848dfHover".
// Names are matched by case, so "@Surface" stays, and "@icon" and "@spinnerArc" stay although the
// palette has entries called Icon and SpinnerArc.
TEST(ColorManagerTest, SheetsKeepUnknownNamesAndNeverSplitALongerToken) {
  ResetScheme(ColorManager::kLight);
  ColorManager* colors = ColorManager::Instance();
  const struct {
    const char* sheet;
    const char* resolved;
  } kCases[] = {
      {"x { a:@accentHover; b:@accent; }", "x { a:#7f5be8; b:#7848df; }"},
      {"x { a:@accent; b:@accentHover; }", "x { a:#7848df; b:#7f5be8; }"},
      {"x { a:@neutralTextHover; b:@neutralText; }", "x { a:#171717; b:#525252; }"},
      {"x { a:@unknown; b:@Surface; c:@surface; }", "x { a:@unknown; b:@Surface; c:#ffffff; }"},
      {"@icon @spinnerArc", "@icon @spinnerArc"},
      {"", ""},
      {"no tokens at all", "no tokens at all"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sheet);
    EXPECT_EQ(colors->ResolveTokens(c.sheet), c.resolved);
  }
}

// Zero is taken as light itself, so from light it changes nothing. 7 is only drawn light: the step
// from 7 to 1 still counts as a change, which gives two signals and two "light" lines.
TEST(ColorManagerTest, SchemeSequences) {
  const struct {
    const char* name;
    int start;
    std::vector<int> calls;
    int emitted;
    std::vector<std::string> changes;  // "active scheme" lines, in order
    int end;
  } kCases[] = {
      {"0 while light", ColorManager::kLight, {0}, 0, {}, ColorManager::kLight},
      {"0 while dark", ColorManager::kDark, {0}, 1, {"light"}, ColorManager::kLight},
      {"dark twice", ColorManager::kLight, {2, 2}, 1, {"dark"}, ColorManager::kDark},
      {"there and back", ColorManager::kLight, {2, 1, 2}, 3, {"dark", "light", "dark"}, 2},
      {"an unknown value is drawn light", ColorManager::kDark, {7, 1}, 2, {"light", "light"}, 1},
  };
  ColorManager* colors = ColorManager::Instance();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The reset comes before the connection and the log, so its own change is not counted in the
    // row.
    ResetScheme(c.start);
    int emitted = 0;
    // Declared after the counter and inside the loop, so the connection ends with the row and the
    // lambda never writes to a counter that is gone.
    QObject context;
    QObject::connect(colors, &ColorManager::ThemeChanged, &context, [&] { ++emitted; });
    LogLines log;
    for (int call : c.calls) colors->SetScheme(call);
    EXPECT_EQ(emitted, c.emitted);
    std::vector<std::string> changes;
    for (const auto& line : log.With("ColorManager: active scheme is now ")) {
      // Cuts the fixed prefix off, leaving just "dark" or "light" to compare.
      changes.push_back(line.substr(strlen("ColorManager: active scheme is now ")));
    }
    EXPECT_EQ(changes, c.changes);
    const auto took = log.With("ColorManager: re-theme took ");
    // One timing line goes with each change. The duration varies from run to run, so only its unit
    // is checked.
    EXPECT_EQ(took.size(), c.changes.size());
    for (const auto& line : took) EXPECT_TRUE(line.ends_with(" ms")) << line;
    EXPECT_EQ(colors->Scheme(), c.end);
  }
}

// The last argument decides whether the callback also runs at once: after subscribing, the first
// counter is 1 and the second 0, and one scheme change makes them 2 and 1.
TEST(ColorManagerTest, SubscribersRunAtOnceOnEveryChangeAndNotAfterTheirContextIsGone) {
  ResetScheme(ColorManager::kLight);
  ColorManager* colors = ColorManager::Instance();
  int now = 0, later = 0;
  auto context = std::make_unique<QObject>();
  ColorManager::Subscribe(context.get(), [&] { ++now; }, true);
  ColorManager::Subscribe(context.get(), [&] { ++later; }, false);
  ColorManager::Subscribe(context.get(), {}, true);  // empty: never run, never throws
  EXPECT_EQ(now, 1);
  EXPECT_EQ(later, 0);
  colors->SetScheme(ColorManager::kDark);
  EXPECT_EQ(now, 2);
  EXPECT_EQ(later, 1);
  context.reset();
  // A real change, since the scheme is dark here, so a subscription that outlived its context
  // would show in the counters.
  colors->SetScheme(ColorManager::kLight);
  EXPECT_EQ(now, 2);
  EXPECT_EQ(later, 1);
}

}  // namespace
