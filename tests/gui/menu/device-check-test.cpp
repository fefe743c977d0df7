// The device check page against a Service pipe served in the test.
#include <chrono>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/menu/device-check-widget.h"
#include "gui/toolkit/push-button.h"
#include "menu-test-support.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace menutest {
namespace {

using namespace std::chrono_literals;
using testsupport::Parse;

// Drives the page with real mouse clicks and turns its sections into strings, so that one
// comparison covers the titles, verdicts, colours and order of a whole result.
class DeviceCheckTest : public MenuTest {
 protected:
  // Clicks Start and waits for the request to arrive.
  void StartCheck(DeviceCheckWidget& page, size_t runs) {
    QTest::mouseClick(page.StartButton(), Qt::LeftButton);
    // The count covers the requests recorded so far, not just this click's, so successive calls
    // within a test pass 1, 2, 3 and so on. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_TRUE(core_->WaitForCount("device_check_run", runs));
  }

  // Each section as "title|verdict word|colour or secondary|lines".
  static std::vector<std::string> Describe(const DeviceCheckWidget& page) {
    // The title is the fold button's text, arrow included. Each label follows in child order with
    // its kind in brackets, for example "Server|To watch(color:#d97706;)" after the arrow.
    std::vector<std::string> out;
    for (QWidget* section : page.Sections()) {
      auto* fold = section->findChild<QPushButton*>("fold");
      std::string text = fold->text().toStdString();
      for (QLabel* label : section->findChildren<QLabel*>()) {
        // The object name is looked at before the style sheet, so a "detail" label counts as
        // secondary even if it has a style of its own. Any other styled label shows the style
        // sheet itself, which is how the rows below check colours.
        const std::string kind = label->objectName() == "detail" ? "secondary"
                                 : label->styleSheet().isEmpty()
                                     ? "plain"
                                     : label->styleSheet().toStdString();
        text += "|" + label->text().toStdString() + "(" + kind + ")";
      }
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(DeviceCheckTest, StartSendsOnceAndASecondClickSendsNothing) {
  DeviceCheckWidget page;
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  EXPECT_EQ(page.StartButton()->text(), "Start the check");
  StartCheck(page, 1);
  EXPECT_EQ(core_->OfType("device_check_run")[0], Parse(R"({"type":"device_check_run"})"));
  EXPECT_TRUE(page.Running());
  EXPECT_EQ(page.StartButton()->text(), "Checking...");
  EXPECT_FALSE(page.StartButton()->isEnabled());
  // A click on the disabled button, and the slot itself, send nothing more.
  QTest::mouseClick(page.StartButton(), Qt::LeftButton);
  QMetaObject::invokeMethod(&page, "Start");
  core_->Clear();
  EXPECT_FALSE(core_->WaitForCount("device_check_run", 1, 300ms));
}

TEST_F(DeviceCheckTest, AnUnreachableCoreLeavesThePageIdle) {
  // With the served pipe gone there is nothing to take the request, so the send itself fails.
  core_.reset();
  DeviceCheckWidget page;
  // The slot runs directly on this thread. The page must therefore be idle again by the time the
  // call returns, without any turn of the event loop.
  QMetaObject::invokeMethod(&page, "Start");
  EXPECT_TRUE(logs_->Has("DeviceCheckWidget: the core did not take the check", kLogError));
  EXPECT_FALSE(page.Running());
  EXPECT_EQ(page.StartButton()->text(), "Start the check");
  EXPECT_TRUE(page.StartButton()->isEnabled());
}

// A result without a verdict reads as ready, even when it is not an object. A section without a
// verdict reads the same as a skipped one, "Not measured", and an id the page has no title for,
// such as gpu_x, is shown as it is. Number arguments lose their fraction, so 7.9 appears as 7.
TEST_F(DeviceCheckTest, ResultsAreShownAsVerdictDetailCodeAndSections) {
  const struct {
    const char* name;
    const char* result;
    const char* verdict;
    const char* detail;
    const char* code;  // null: the code box is hidden
    std::vector<std::string> sections;
  } rows[] = {
      {"ready, with a code and every section verdict",
       R"({"verdict":"passed","code":"AB12-CD","points":[
         {"id":"permissions","verdict":"passed"},{"id":"server","verdict":"watch"},
         {"id":"network","verdict":"failed"},{"id":"encoding","verdict":"skipped"},
         {"id":"devices"},{"id":"performance","verdict":"passed"},{"id":"gpu_x"}]})",
       "This device is ready for a Velnor session.",
       "If support asks, give them this code:",
       "AB12-CD",
       {"\u25B8 Permissions|Passed(color:#16a34a;)", "\u25B8 Server|To watch(color:#d97706;)",
        "\u25B8 Network|Failed(color:#dc2626;)", "\u25B8 Video encoding|Not measured(secondary)",
        "\u25B8 Microphone, speakers and camera|Not measured(secondary)",
        "\u25B8 Performance|Passed(color:#16a34a;)", "\u25B8 gpu_x|Not measured(secondary)"}},
      {"failed, findings and advice with args; markup stays text",
       R"({"verdict":"failed","points":[{"id":"network","verdict":"failed",
         "findings":[{"text":"%1 lost %2 of packets","args":["<b>x</b>",7.9]}],
         "advice":[{"text":"Plain advice"}]}]})",
       "This device cannot take part in a session as it is.",
       "The result could not be sent to support.",
       nullptr,
       {"\u25B8 Network|Failed(color:#dc2626;)|<b>x</b> lost 7 of packets(secondary)|"
        "Plain advice(plain)"}},
      {"watch, a numeric code counts as none",
       R"({"verdict":"watch","code":1234})",
       "This device can take part in a session, with the points below to watch.",
       "The result could not be sent to support.",
       nullptr,
       {}},
      {"limited",
       R"({"limited":true})",
       "This device is ready for a Velnor session.",
       "Too many checks from this network. Try again in a few minutes.",
       nullptr,
       {}},
      {"not an object at all",
       R"([1,2])",
       "This device is ready for a Velnor session.",
       "The result could not be sent to support.",
       nullptr,
       {}},
  };
  // One page takes all the rows in turn, so each row also checks that nothing is left of the one
  // before. The third row expects no sections although the second showed one.
  DeviceCheckWidget page;
  page.resize(700, 700);
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    page.InResult(Parse(row.result));
    EXPECT_FALSE(page.Running());
    // No check was started here: a result alone is enough to change the button from "Start the
    // check" to "Check again".
    EXPECT_EQ(page.StartButton()->text(), "Check again");
    EXPECT_FALSE(page.Intro()->isVisible());
    EXPECT_EQ(page.Verdict()->text().toStdString(), row.verdict);
    EXPECT_EQ(page.Detail()->text().toStdString(), row.detail);
    EXPECT_EQ(page.CodeBox()->isVisible(), row.code != nullptr);
    // The field must be emptied as well as hidden. The second row has no code and follows one that
    // showed AB12-CD, which would otherwise still be in the field.
    EXPECT_EQ(page.CodeField()->text().toStdString(), row.code ? row.code : "");
    EXPECT_EQ(Describe(page), row.sections);
  }
}

TEST_F(DeviceCheckTest, SectionsFoldAndANewResultShowsThemFolded) {
  DeviceCheckWidget page;
  page.resize(700, 700);
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  const char* result = R"({"points":[{"id":"server","verdict":"passed",
      "findings":[{"text":"Reached in %1 ms","args":[42]}]}]})";
  page.InResult(Parse(result));
  ASSERT_EQ(page.Sections().size(), 1);
  auto* fold = page.Sections()[0]->findChild<QPushButton*>("fold");
  // The finding's label comes after the verdict's among the section's children, so the last label
  // is the one that folding hides.
  QLabel* finding = page.Sections()[0]->findChildren<QLabel*>().last();
  // Widgets added to a shown page appear once the event loop has run.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return fold->isVisible(); }));
  EXPECT_FALSE(finding->isVisible());
  // The click has to act at once: the finding is expected to be visible on the next line, with no
  // wait in between.
  QTest::mouseClick(fold, Qt::LeftButton);
  EXPECT_TRUE(finding->isVisible());
  EXPECT_EQ(finding->text(), "Reached in 42 ms");
  EXPECT_EQ(fold->text(), QString::fromUtf8("\u25BE Server"));
  SaveRendered(&page, "device-check-unfolded");
  // The same result is given again while its section is unfolded, so only a fold state reset by
  // the new result can pass.
  page.InResult(Parse(result));
  // The button is looked up again because a new result brings its own sections, and the earlier
  // pointer need not belong to the ones now shown.
  fold = page.Sections()[0]->findChild<QPushButton*>("fold");
  EXPECT_FALSE(fold->isChecked());
  EXPECT_EQ(fold->text(), QString::fromUtf8("\u25B8 Server"));
  // The button moved under the sections after the first result, and stays there.
  EXPECT_GT(page.StartButton()->y(), page.Sections()[0]->mapTo(&page, QPoint()).y());
}

TEST_F(DeviceCheckTest, BusyOnlyReturnsToIdleAndKeepsTheShownResult) {
  DeviceCheckWidget page;
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  page.InResult(Parse(R"({"verdict":"failed","code":"C0DE","points":[{"id":"server"}]})"));
  StartCheck(page, 1);
  // The busy answer carries a passed verdict and an empty section list on purpose. Both must be
  // ignored: the failed verdict, the code C0DE and the single section of the earlier result stay,
  // and only the running state ends.
  page.InResult(Parse(R"({"busy":true,"verdict":"passed","points":[]})"));
  EXPECT_FALSE(page.Running());
  EXPECT_TRUE(page.StartButton()->isEnabled());
  EXPECT_EQ(page.StartButton()->text(), "Check again");
  EXPECT_EQ(page.Verdict()->text(), "This device cannot take part in a session as it is.");
  EXPECT_EQ(page.CodeField()->text(), "C0DE");
  EXPECT_EQ(page.Sections().size(), 1);
}

// A core that never answers: the page ends the wait as for a check the core did not take, idle
// as it was before and ready to start again.
TEST_F(DeviceCheckTest, ACheckWithoutAnswerGivesThePageBackAndALateResultStillShows) {
  DeviceCheckWidget page;
  // Must be set before the first start. The short limit keeps the test quick, as three of its four
  // checks run into it.
  page.SetCheckTimeoutForTesting(200ms);
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  StartCheck(page, 1);
  EXPECT_EQ(page.StartButton()->text(), "Checking...");
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !page.Running(); }));
  EXPECT_TRUE(page.StartButton()->isEnabled());
  // No result has been shown yet, so the button returns to its first wording and the introduction
  // is visible again. The third check below ends differently because a result is on the page by
  // then.
  EXPECT_EQ(page.StartButton()->text(), "Start the check");
  EXPECT_TRUE(page.Intro()->isVisible());
  EXPECT_FALSE(page.Verdict()->isVisible());
  EXPECT_TRUE(logs_->HasContaining("DeviceCheckWidget: no result from the core within"));
  // Started again, it asks the core again.
  StartCheck(page, 2);
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !page.Running(); }));
  // The second check has already timed out when this result comes. It is shown all the same: the
  // page does not need to be running to accept one.
  page.InResult(Parse(R"({"verdict":"watch"})"));
  EXPECT_EQ(page.Verdict()->text(),
            "This device can take part in a session, with the points below to watch.");
  // Unanswered after a shown result: that result stays, and so does "Check again".
  StartCheck(page, 3);
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !page.Running(); }));
  EXPECT_EQ(page.StartButton()->text(), "Check again");
  EXPECT_TRUE(page.Verdict()->isVisible());
  // A result in time stops the clock: no time-out line after it.
  StartCheck(page, 4);
  page.InResult(Parse(R"({"verdict":"watch"})"));
  // The count is taken after the result has come in, so the lines of the three earlier time-outs
  // are part of it and only a new one would change it.
  const int lines = logs_->CountContaining("no result from the core within");
  // Twice the 200 ms limit, so a clock that was still running would have written its line by now.
  QTest::qWait(400);
  EXPECT_EQ(logs_->CountContaining("no result from the core within"), lines);
}

TEST_F(DeviceCheckTest, CopyPutsTheCodeOnTheClipboardAndShowsCopied) {
  DeviceCheckWidget page;
  page.resize(700, 500);
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  page.InResult(Parse(R"({"code":"XK-42-QA"})"));
  QTest::mouseClick(page.CopyButton(), Qt::LeftButton);
  EXPECT_TRUE(page.Copied()->isVisible());
  // Copying must not leave the code selected in the field.
  EXPECT_TRUE(page.CodeField()->selectedText().isEmpty());
  SaveRendered(&page, "device-check-copied");
  // Read back by another X client while our event loop serves the selection.
  testsupport::ChildProcess xclip;
  testsupport::SpawnOptions options;
  options.stdoutPath = testsupport::Dirs().root + "/xclip-out";
  ASSERT_TRUE(xclip.Start("/usr/bin/xclip", {"-selection", "clipboard", "-o"}, options));
  // The wait has to keep processing events. Under X11 the clipboard's content stays with the
  // program that owns it and is handed over on request, so a blocking wait would leave xclip
  // without an answer.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !xclip.Running(); }));
  // The file must hold the code alone, with no line break or other text around it.
  EXPECT_EQ(testsupport::ReadFile(options.stdoutPath), "XK-42-QA");
  // A second click restarts the two seconds; the label hides after them.
  QTest::mouseClick(page.CopyButton(), Qt::LeftButton);
  EXPECT_TRUE(page.Copied()->isVisible());
  // The limit of 5 s leaves room above the label's two seconds on a slow machine.
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return !page.Copied()->isVisible(); }, 5s));
}

// Strings go in unchanged and numbers as whole numbers, cut towards zero, so -3.7 gives -3. A
// marker whose argument is neither, such as true, stays in the text. An entry without a text, or
// one that is not an object, gives an empty string.
TEST(DeviceCheckFindingText, ArgsReplaceTheMarkersInOrder) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row fails if integers pass
  // through floating point. 1e30 and 2^64 - 1 do not fit a signed 64-bit integer and both end at
  // its maximum, 9223372036854775807.
  const struct {
    const char* entry;
    const char* text;
  } rows[] = {
      {R"({"text":"%1 and %2","args":["a",12]})", "a and 12"},
      {R"({"text":"%2 before %1","args":["first","second"]})", "second before first"},
      {R"({"text":"%1","args":[-3.7]})", "-3"},
      {R"({"text":"%1","args":[9007199254740993]})", "9007199254740993"},
      {R"({"text":"%1 %2","args":[1e30,18446744073709551615]})",
       "9223372036854775807 9223372036854775807"},
      {R"({"text":"no markers","args":["x"]})", "no markers"},
      {R"({"text":"%1 kept","args":[true,null]})", "%1 kept"},
      {R"({"args":["x"]})", ""},
      {R"("not an entry")", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(DeviceCheckWidget::FindingText(Parse(row.entry)).toStdString(), row.text);
  }
}

}  // namespace
}  // namespace menutest
