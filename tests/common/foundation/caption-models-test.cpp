/*
 * Checks the table of caption models against a second copy kept here, then the lookup by quality
 * and the path built for a row. Two of the tests index the table directly, so they rely on
 * "standard" being row 0 and "high" row 1.
 */
#include "common/foundation/caption-models.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "common/foundation/folders.h"
#include "support/test-env.h"

namespace {

struct ModelRow {
  std::string quality;
  std::string fileName;
  std::uint64_t size;
  bool flag;
  std::string digest;
};

const ModelRow kExpected[] = {
    {"standard", "ggml-small-q5_1.bin", 190085487, false,
     "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb"},
    {"high", "ggml-large-v3-turbo-q5_0.bin", 574041195, true,
     "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"},
};

TEST(CaptionModelsTest, EveryRowIsAsDefined) {
  const auto rows = GetCaptionModelDefinitions();
  // Stops here on a different count, since the loop could otherwise index past the end of
  // kExpected.
  ASSERT_EQ(rows.size(), std::size(kExpected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ModelRow& want = kExpected[i];
    SCOPED_TRACE(want.quality);
    EXPECT_EQ(rows[i].quality, want.quality);
    EXPECT_EQ(rows[i].fileName, want.fileName);
    EXPECT_EQ(rows[i].size, want.size);
    EXPECT_EQ(rows[i].flag, want.flag);
    EXPECT_EQ(rows[i].digest, want.digest);
    // Compares addresses: the lookup has to point into the same storage that rows views, not at a
    // copy.
    EXPECT_EQ(FindCaptionModelDefinition(want.quality), &rows[i]);
  }
}

TEST(CaptionModelsTest, QualityNamesMatchExactly) {
  const CaptionModelDefinition* high = FindCaptionModelDefinition("high");
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high, &GetCaptionModelDefinitions()[1]);
  // Matching folds no case and trims nothing, so "high " and "standard\n" find no row.
  for (const char* name : {"High", "HIGH", "high ", "", "low", "standard\n"}) {
    EXPECT_EQ(FindCaptionModelDefinition(name), nullptr) << "\"" << name << "\"";
  }
}

TEST(CaptionModelsTest, ModelPathLiesInTheModelsFolder) {
  const CaptionModelDefinition& standard = GetCaptionModelDefinitions()[0];
  // A fresh profile has no product folder: both levels are made.
  const std::string path = GetCaptionModelPath(standard);
  EXPECT_EQ(path, testsupport::Dirs().data + "/Velnor/Models/ggml-small-q5_1.bin");
  // Only the folder is looked up on disk; the test writes no model file.
  struct stat st {};
  ASSERT_EQ(stat((testsupport::Dirs().data + "/Velnor/Models").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
