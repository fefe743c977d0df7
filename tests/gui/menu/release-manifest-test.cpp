// "release.json" as the update repository may publish it: what is taken, and every refusal with
// the log line the page writes.

#include "gui/menu/release-manifest.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Feeds JSON bodies to ParseReleaseManifest and compares its verdict, its failure text and, when a
// body is taken, the parsed fields. The failure column drives both expectations, since an empty
// text there means the body must be taken. Broken syntax, a root that is not an object, a field of
// the wrong type and a name, version or arch with a slash or a space all end in the same parse
// error. A required field that is missing or empty has a message of its own, while sha256 may be
// left out.
TEST(ReleaseManifestTest, TakesTheReleaseOrSaysWhyNot) {
  constexpr char kParse[] = "Update dialog: release.json parse error.";
  const struct {
    const char* body;
    const char* failure;  // "" when taken
  } rows[] = {
      {R"({"name":"velnor","version":"3.8.0","arch":"x64","url":"https://u/i.run",
           "sha256":"https://u/i.run.sha256"})",
       ""},
      {R"({"name":"velnor","version":"3.8.0","arch":"x64","url":"https://u/i.run"})", ""},
      {"", kParse},
      {"[1,2]", kParse},
      {R"({"name":"velnor","version":"3.8.0","arch":"x64","url":"https://u/i.run")", kParse},
      {R"({"name":7,"version":"3.8.0","arch":"x64","url":"u"})", kParse},
      {R"({"name":"velnor","version":"3.8.0","arch":"x64","url":"u","sha256":[]})", kParse},
      // They name the installer in a shared folder: no path can hide in them.
      {R"({"name":"../../etc/x","version":"3.8.0","arch":"x64","url":"u"})", kParse},
      {R"({"name":"velnor","version":"3.8.0/..","arch":"x64","url":"u"})", kParse},
      {R"({"name":"velnor","version":"3.8.0","arch":"x 64","url":"u"})", kParse},
      {R"({"version":"3.8.0","arch":"x64","url":"u"})",
       "Update dialog: Name in release.json is empty."},
      {R"({"name":"velnor","version":"","arch":"x64","url":"u"})",
       "Update dialog: Version in release.json is empty."},
      {R"({"name":"velnor","version":"3.8.0","url":"u"})",
       "Update dialog: Arch in release.json is empty."},
      {R"({"name":"velnor","version":"3.8.0","arch":"x64"})",
       "Update dialog: URL in release.json is empty."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    // Manifest and failure text are new for each row, so values parsed from one body cannot
    // satisfy the checks of the next.
    ReleaseManifest manifest;
    std::string failure;
    const bool taken = ParseReleaseManifest(row.body, &manifest, &failure);
    EXPECT_EQ(taken, *row.failure == '\0');
    EXPECT_EQ(failure, row.failure);
    if (taken) {
      EXPECT_EQ(manifest.name, "velnor");
      EXPECT_EQ(manifest.version, "3.8.0");
      EXPECT_EQ(manifest.arch, "x64");
      EXPECT_EQ(manifest.installerUrl, "https://u/i.run");
    }
  }
}

}  // namespace
