/*
 * Checks that the shared constants are one set of objects across the program and hold the expected
 * text, colour and starting state. The identity test compares addresses taken in two source files,
 * because equal text would also pass if each file had a copy of its own.
 */
#include "common/foundation/shared-constants.h"

#include <gtest/gtest.h>

// Defined in another source file of this test.
const QString* SharedConstantsPeerMicSectionId();

namespace {

TEST(SharedConstantsTest, OneObjectForTheWholeProgram) {
  EXPECT_EQ(SharedConstantsPeerMicSectionId(), &MicSectionId);
  EXPECT_EQ(*SharedConstantsPeerMicSectionId(), QStringLiteral("mic"));
}

TEST(SharedConstantsTest, Values) {
  const struct {
    // A reference, so the table reads the shared objects themselves and not copies.
    const QString& constant;
    const char* value;
  } kCases[] = {
      {ShareHeadphoneIcon, ":/share/headphone"},
      {MicSectionId, "mic"},
      {SpeakerSectionId, "speaker"},
      {CameraSectionId, "camera"},
      {AudioProcessingSectionId, "audio_processing"},
      {AgcOptionId, "agc_enabled"},
      {DfnOptionId, "dfn_enabled"},
      {HoldMusicSectionId, "hold_music"},
      {HoldMusicOptionId, "hold_music_enabled"},
      {SortAlphabetically, "alphabetically"},
      {SortByStatus, "status"},
      {QualityBadgeHd, "HD"},
      {QualityBadgeMd, "MD"},
      {QualityBadgeSd, "SD"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.constant, QString::fromLatin1(c.value)) << c.value;
  EXPECT_EQ(CtaGradientMidColor, QColor(QStringLiteral("#edebfc")));
}

TEST(SharedConstantsTest, StateStartsEmpty) {
  // Empty means no desktop name has been recorded yet, so it must not match a real one.
  EXPECT_TRUE(InputDesktopName.isEmpty());
  EXPECT_NE(InputDesktopName, QStringLiteral("Default"));
  EXPECT_NE(InputDesktopName, QStringLiteral("Winlogon"));
}

}  // namespace
