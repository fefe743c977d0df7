// The changelog's HTML and the version comparison of the update page.
#include "gui/menu/changelog.h"

#include <gtest/gtest.h>

#include "gui/menu/update-widget.h"
#include "support/json.h"

namespace {

using testsupport::Parse;

// Covers version comparison and the path of a changelog from JSON to HTML. CompareVersion answers
// 1 when the first version is older, 2 when both are equal, 3 when the first is newer and 0 when
// one cannot be read. BuildHtml accepts or refuses a document as a whole, and Recoloured then
// swaps two placeholder colours in the result. kChangelog and kGolden belong together, so a change
// to the markup or to an entry must be made in both.
TEST(CompareVersionTest, Table) {
  const struct {
    const char* first;
    const char* second;
    int result;
  } cases[] = {
      {"1.2", "1.2.0", 2},
      {"1.2.0", "1.2", 2},
      {"3.7.2-SNAPSHOT", "3.7.2", 1},
      {"3.7.2", "3.7.2-SNAPSHOT", 3},
      {"3.10.0", "3.9.9", 3},
      {"3.9.9", "3.10.0", 1},
      {"1.x", "1.0", 0},
      {"1.0", "", 3},
      {"", "0", 2},
      {"2.0-rc2", "2.0-RC10", 3},
      {"2.0-rc", "2.0-RC", 2},
      {"2.0-a-b", "2.0-A-c", 2},
      {"3.7.2", "3.7.3", 1},
      {"1..2", "1.0.2", 0},
      {"99999999999", "1", 0},
  };
  // Parts compare as numbers, so 3.10.0 is newer than 3.9.9, and missing parts count as zero,
  // which makes an empty version equal to "0". A suffix ranks below none. Suffixes compare as text
  // without regard to case, so "rc2" is newer than "RC10", and what follows a second hyphen does
  // not count. An empty part, a letter or a number as large as 99999999999 makes the version
  // unreadable.
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateWidget::CompareVersion(c.first, c.second), c.result)
        << c.first << " against " << c.second;
  }
}

// Case matters here, unlike in CompareVersion, where the case of a suffix makes no difference.
TEST(CompareVersionTest, SnapshotIsTheExactSuffix) {
  EXPECT_TRUE(changelog::IsSnapshotVersion("3.7.2-SNAPSHOT"));
  EXPECT_FALSE(changelog::IsSnapshotVersion("3.7.2-snapshot"));
  EXPECT_FALSE(changelog::IsSnapshotVersion("3.7.2"));
  EXPECT_FALSE(UpdateWidget::IsSnapshotBuild());  // this build's version has no suffix
}

// Two of the four entries reach the HTML. 3.7.9 has a date but neither description nor list, and
// the third has no version. The empty "removed" list must not leave a heading, and the markup in
// the date, description, list and version must come out escaped.
constexpr char kChangelog[] = R"([
  {"version": "3.8.0", "date": "<script>alert(1)</script>",
   "description": "Faster & <b>safer</b>",
   "added": ["<script>x</script>", "Second"], "fixed": ["One"], "removed": []},
  {"version": "3.7.9", "date": "2026-01-02"},
  {"date": "no version", "fixed": ["Hidden"]},
  {"version": "3.7.8<i>", "date": "d", "security": ["S"]}
])";

// What the HTML of the changelog above must be, byte for byte.
const QString kGolden =
    "<div style='display:inline-block;margin-top:15px;'><b>New in Velnor 3.8.0</b></div>"
    "<div style='display:inline-block;margin-top:3px;color:#888888;font-size:10px;'>"
    "&lt;script&gt;alert(1)&lt;/script&gt;</div>"
    "<div style='display:inline-block;margin-top:15px;'>Faster &amp; &lt;b&gt;safer&lt;/b&gt;</div>"
    "<div style='display:inline-block;margin-top:15px;font-weight:bold;'>Added</div>"
    "<table style='border:none;margin-top:5px;'>"
    "<tr style='border:none;'><td style='border:none;padding-top:6px'>&#8226;</td>"
    "<td style='border:none;'><div style='display:inline-block;margin-left:5px;color:#333333;'>"
    "&lt;script&gt;x&lt;/script&gt;</div></td></tr>"
    "<tr style='border:none;'><td style='border:none;padding-top:6px'>&#8226;</td>"
    "<td style='border:none;'><div style='display:inline-block;margin-left:5px;color:#333333;'>"
    "Second</div></td></tr></table>"
    "<div style='display:inline-block;margin-top:15px;font-weight:bold;'>Fixed</div>"
    "<table style='border:none;margin-top:5px;'>"
    "<tr style='border:none;'><td style='border:none;padding-top:6px'>&#8226;</td>"
    "<td style='border:none;'><div style='display:inline-block;margin-left:5px;color:#333333;'>"
    "One</div></td></tr></table>"
    "<hr style='margin-top:15px;'>"
    "<div style='display:inline-block;margin-top:15px;'><b>New in Velnor 3.7.8&lt;i&gt;</b></div>"
    "<div style='display:inline-block;margin-top:3px;color:#888888;font-size:10px;'>d</div>"
    "<div style='display:inline-block;margin-top:15px;font-weight:bold;'>Security</div>"
    "<table style='border:none;margin-top:5px;'>"
    "<tr style='border:none;'><td style='border:none;padding-top:6px'>&#8226;</td>"
    "<td style='border:none;'><div style='display:inline-block;margin-left:5px;color:#333333;'>"
    "S</div></td></tr></table>";

TEST(ChangelogTest, HtmlIsEscapedAndSkipsEntriesWithoutVersionOrBody) {
  QString html;
  ASSERT_TRUE(changelog::BuildHtml(Parse(kChangelog), &html));
  EXPECT_EQ(html.toStdString(), kGolden.toStdString());
  EXPECT_FALSE(html.contains("<script"));
}

// The first colour replaces #888888, used by the two dates, and the second #333333, used by the
// list items: two under Added, one under Fixed and one under Security make four.
TEST(ChangelogTest, RecolouringReplacesOnlyThePlaceholders) {
  const QString html = changelog::Recoloured(kGolden, "#aaaaaa", "#bbbbbb");
  EXPECT_FALSE(html.contains("#888888"));
  EXPECT_FALSE(html.contains("#333333"));
  EXPECT_EQ(html.count("#aaaaaa"), 2);
  EXPECT_EQ(html.count("#bbbbbb"), 4);
}

// One bad entry spoils the whole document: in the last row a sound entry is followed by a string
// and nothing of it is kept. An empty array is refused as well.
TEST(ChangelogTest, OtherShapesAreRefusedWhole) {
  const char* refused[] = {
      R"({"version": "1"})",
      "[]",
      "[1]",
      R"([{"version": 3, "fixed": ["a"]}])",
      R"([{"version": "1", "date": 5, "fixed": ["a"]}])",
      R"([{"version": "1", "description": ["a"]}])",
      R"([{"version": "1", "fixed": "a"}])",
      R"([{"version": "1", "fixed": [{"a": 1}]}])",
      R"([{"version": "1", "fixed": ["a"]}, "x"])",
  };
  for (const char* text : refused) {
    // Filled beforehand, so the check for an empty result shows that a refusal clears the caller's
    // string.
    QString html = "left over";
    EXPECT_FALSE(changelog::BuildHtml(Parse(text), &html)) << text;
    EXPECT_TRUE(html.isEmpty()) << text;
  }
  QString html;
  // The document is well formed, so the call succeeds with nothing to show. True therefore does
  // not promise any HTML, and a caller has to look at both.
  EXPECT_TRUE(changelog::BuildHtml(Parse(R"([{"version": "1"}])"), &html));
  EXPECT_TRUE(html.isEmpty());  // a version alone is not shown
}

}  // namespace
