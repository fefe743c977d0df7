// The pages around a session: the recording-finished page opening the records folder through
// the desktop (a recording xdg-open first on PATH), the two call pages and the transcript page
// with real saves into the transcripts folder.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QPropertyAnimation>
#include <QUrl>

#include "gui/captions/captions-manager.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "support/color-schemes.h"
#include "support/fake-browser.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;
using testsupport::ProcessEventsUntil;

// Runs the pages as real widgets: buttons are clicked in code, and the outcome is read from
// recorded signals, captured log lines, files on disk and the addresses handed to a fake browser.
// Recorders and captures are created before the click they observe. The captions manager's
// transcript and the transcripts folder are shared state, which the transcript fixture resets, and
// tests that switch the colour scheme set it back at their end. Folder paths are turned into
// addresses by QUrl here, so that they compare equal to what the browser records.
std::string FileUrl(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

// Lets queued work run; a second Back or a late desktop call would show up by then.
void Settle() {
  // The condition turns true at its 21st check, which bounds the wait without depending on any
  // particular event.
  int rounds = 0;
  ProcessEventsUntil([&] { return ++rounds > 20; });
}

// Success has three sides: one address opened, one Back, and the verbose log line without the
// failure line.
TEST(SessionRecordFinishedTest, OpenFolderHandsTheFolderToTheDesktopAndLeavesOnce) {
  ASSERT_NE(testsupport::App(), nullptr);
  testsupport::FakeBrowser browser;
  const std::string folder = Dirs().root + "/records";
  std::filesystem::create_directories(folder);
  LogCapture logs;
  SessionRecordFinishedTabWidget page;
  page.SetRecordsFolder(QString::fromStdString(folder));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);

  page.OpenFolderButton()->click();
  // The desktop call arrives from another process some time after the click, so it has to be
  // awaited. The settling that follows gives a second call the chance to show up before the list
  // is compared.
  ASSERT_TRUE(browser.WaitForCount(1));
  Settle();
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{FileUrl(folder)});
  EXPECT_EQ(recorder.Lines(), QStringList{"Back()"});
  EXPECT_TRUE(logs.Has("SessionRecordFinishedTabWidget: open folder", kLogVerbose));
  EXPECT_FALSE(logs.HasPrefix("SessionRecordFinishedTabWidget: open folder failed"));
}

// No folder is ever set on this page. The click must then log one failure at info level and open
// nothing, but still emit Back, so the user isn't stuck on the page.
TEST(SessionRecordFinishedTest, WithoutAFolderTheFailureIsLoggedAndThePageStillLeaves) {
  ASSERT_NE(testsupport::App(), nullptr);
  testsupport::FakeBrowser browser;
  LogCapture logs;
  SessionRecordFinishedTabWidget page;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);

  page.OpenFolderButton()->click();
  // There is no browser call to wait for here, so events are run for a while before concluding
  // that none came.
  Settle();
  EXPECT_EQ(recorder.Lines(), QStringList{"Back()"});
  EXPECT_EQ(logs.Count("SessionRecordFinishedTabWidget: open folder failed", kLogInfo), 1);
  EXPECT_TRUE(browser.Opened().empty());
}

TEST(SessionRecordFinishedTest, CloseOnlyLeaves) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionRecordFinishedTabWidget page;
  // A folder is set so that opening it would be possible. The empty log then shows that Close
  // didn't go that way, since opening writes a line.
  page.SetRecordsFolder("/records");
  PushButton* close = page.CloseButton();  // made here, before the log is read
  LogCapture logs;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);
  close->click();
  EXPECT_EQ(recorder.Lines(), QStringList{"Back()"});
  EXPECT_TRUE(logs.Texts().empty());
}

TEST(SessionCallPanelsTest, HeadlineNamesTheCallingProgramInBold) {
  ASSERT_NE(testsupport::App(), nullptr);
  LogCapture logs;
  {
    // The inner block ends both lives before the log is read. Locals are destroyed in reverse
    // order, so the Slack page's "destroy" line comes before the Teams page's.
    SessionStartedWithMSTeamsWidget teams;
    SessionStartedWithSlackWidget slack;
    EXPECT_EQ(teams.Headline(), "You've started a call from <b>Microsoft Teams</b>");
    EXPECT_EQ(slack.Headline(), "You've started a call from <b>Slack</b>");
  }
  std::vector<std::string> lives;
  for (const std::string& line : logs.At(kLogVerbose)) {
    // rfind() with position 0 tests for a prefix; verbose lines from other classes are dropped
    // this way.
    if (line.rfind("SessionStartedWith", 0) == 0) lives.push_back(line);
  }
  EXPECT_EQ(lives, (std::vector<std::string>{"SessionStartedWithMSTeamsWidget: create",
                                             "SessionStartedWithSlackWidget: create",
                                             "SessionStartedWithSlackWidget: destroy",
                                             "SessionStartedWithMSTeamsWidget: destroy"}));
}

TEST(SessionCallPanelsTest, SpinnerTurnsWhileShownAndTheMoreIconIsNoButton) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionStartedWithSlackWidget page;
  page.resize(560, 300);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(page.MoreIconButton());
  // Qt ignores click() on a disabled button, so nothing at all may be recorded from it.
  EXPECT_FALSE(page.MoreIconButton()->isEnabled());
  page.MoreIconButton()->click();
  EXPECT_TRUE(recorder.Lines().isEmpty());

  QPropertyAnimation* rotation = page.Spinner()->Rotation();
  // The animation must not run for a page that hasn't been shown, where it would only cost
  // wake-ups.
  EXPECT_NE(rotation->state(), QAbstractAnimation::Running);
  ASSERT_TRUE(testsupport::WaitExposed(&page));
  // Start and stop are awaited instead of read at once, since they may come with events delivered
  // after the page is shown or hidden.
  EXPECT_TRUE(ProcessEventsUntil([&] { return rotation->state() == QAbstractAnimation::Running; }));
  page.hide();
  EXPECT_TRUE(ProcessEventsUntil([&] { return rotation->state() != QAbstractAnimation::Running; }));
}

TEST(SessionCallPanelsTest, MoreIconFollowsTheScheme) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionStartedWithMSTeamsWidget page;
  for (const auto& scheme : testsupport::kSchemes) {
    SCOPED_TRACE(scheme.name);
    // The page exists already when the scheme changes, so the icon has to be remade on a living
    // widget.
    testsupport::SetScheme(scheme.scheme);
    const QImage icon = page.MoreIconButton()->icon().pixmap(16, 16).toImage();
    const QColor expected(ColorManager::Instance()->Color(PaletteColor::Icon));
    // One fully opaque pixel in the exact icon colour is enough. Smoothed edges are partly
    // transparent and are passed over by the alpha test.
    bool found = false;
    for (int y = 0; y < icon.height() && !found; ++y) {
      for (int x = 0; x < icon.width() && !found; ++x) {
        const QColor pixel = icon.pixelColor(x, y);
        found = pixel.alpha() == 255 && pixel.rgb() == expected.rgb();
      }
    }
    EXPECT_TRUE(found) << expected.name().toStdString();
  }
  // Other tests share the scheme, so it doesn't stay at the last one tried.
  testsupport::SetScheme(1);
}

// Gives each test an empty transcript and no transcripts folder, so that file counts start from
// zero.
class SessionTranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    CaptionsManager::Instance()->ClearTranscript();
    // remove_all() copes with a folder, a plain file of that name or nothing at all, so leftovers
    // of either kind don't matter.
    std::filesystem::remove_all(Folder());
  }
  void TearDown() override { CaptionsManager::Instance()->ClearTranscript(); }

  static std::string Folder() { return Dirs().data + "/Velnor/Transcripts"; }

  // Which of Save, Discard, Open folder, Close are offered.
  static std::string Buttons(SessionTranscriptTabWidget& page) {
    // Gives one character per button in a fixed order: "xx--" offers Save and Discard, "---x" only
    // Close. isHidden() asks for the button's own flag, so it works on a page that isn't shown,
    // where isVisible() would be false for each.
    std::string shown;
    for (QWidget* button :
         {static_cast<QWidget*>(page.SaveButton()), static_cast<QWidget*>(page.DiscardButton()),
          static_cast<QWidget*>(page.OpenFolderButton()),
          static_cast<QWidget*>(page.CloseButton())}) {
      shown += button->isHidden() ? '-' : 'x';
    }
    return shown;
  }

  static std::vector<std::string> Files() {
    std::vector<std::string> names;
    // Iterating over a folder that doesn't exist would throw, and before the first save there is
    // none. The order of the names is unspecified, so the tests rely on the count or on a single
    // entry.
    if (!std::filesystem::exists(Folder())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

// Takes one page through a failed save, a new offer, a good save and a further save. A new line
// count brings the page back to offering after either outcome.
TEST_F(SessionTranscriptTest, OffersTheLinesThenTellsHowTheSaveWent) {
  SessionTranscriptTabWidget page;
  EXPECT_EQ(page.Message(), "Lines transcribed during this session: 0");
  EXPECT_EQ(Buttons(page), "xx--");

  // Nothing to save: the manager says why, the page offers only Close.
  LogCapture logs;
  // The manager holds no lines yet, so this click fails; a page that has just been made offers
  // Save even with a count of 0.
  page.SetLineCount(0);
  page.SaveButton()->click();
  EXPECT_EQ(page.CurrentState(), SessionTranscriptTabWidget::State::kNotSaved);
  EXPECT_EQ(page.Message(), "The transcript could not be saved.");
  EXPECT_EQ(Buttons(page), "---x");
  EXPECT_TRUE(logs.Has("CaptionsManager: no transcript to save", kLogError));

  CaptionsManager::Instance()->AddTranscriptLine("Zoe", "zoe@example.com", "Hello");
  // An empty e-mail leaves out the brackets after the name, so the participant reads just "amy".
  // The markup in the text has to reach the file as typed.
  CaptionsManager::Instance()->AddTranscriptLine("amy", "", "Hi <b>all</b>");
  page.SetLineCount(2);
  EXPECT_EQ(page.CurrentState(), SessionTranscriptTabWidget::State::kOffering);
  EXPECT_EQ(page.Message(), "Lines transcribed during this session: 2");
  EXPECT_EQ(Buttons(page), "xx--");
  // Attached after the failed attempt, to show that a good save emits nothing: the page stays open
  // to tell the result.
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);
  page.SaveButton()->click();
  EXPECT_EQ(page.CurrentState(), SessionTranscriptTabWidget::State::kSaved);
  EXPECT_EQ(page.Message(), "The transcript is saved in your transcripts.");
  EXPECT_EQ(Buttons(page), "--xx");
  EXPECT_TRUE(recorder.Lines().isEmpty());

  const std::vector<std::string> files = Files();
  // Fatal on purpose, because the first name is used right below.
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(Folder() + "/" + files[0]);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // Only the start is compared, which leaves the date itself open. The transcript lines are
  // likewise matched from their closing bracket on, whatever stands inside the brackets.
  EXPECT_EQ(text.rfind("Session transcript\nDate: ", 0), 0u) << text;
  // The signed-in user comes first, here without a name or an e-mail.
  EXPECT_NE(text.find("\nDuration: 1 min\nParticipants: , Zoe (zoe@example.com), amy\n\n["),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("] Zoe: Hello\n["), std::string::npos) << text;
  EXPECT_NE(text.find("] amy: Hi <b>all</b>\n"), std::string::npos) << text;

  // A second save takes the next free name.
  page.SetLineCount(2);
  // Two files afterwards mean that the earlier transcript wasn't overwritten.
  page.SaveButton()->click();
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(SessionTranscriptTest, AFolderThatCannotBeMadeIsANotSavedTranscript) {
  std::filesystem::create_directories(Dirs().data + "/Velnor");
  // The temporary stream creates the file and closes it at the end of the statement. With a plain
  // file under the folder's name the folder can't be created. The parent is made first because a
  // stream creates no folders.
  std::ofstream(Folder()) << "a file where the folder goes";
  CaptionsManager::Instance()->AddTranscriptLine("Zoe", "", "Hello");
  LogCapture logs;
  SessionTranscriptTabWidget page;
  page.SetLineCount(1);
  page.SaveButton()->click();
  EXPECT_EQ(page.Message(), "The transcript could not be saved.");
  EXPECT_EQ(Buttons(page), "---x");
  // The message is the same as for an empty transcript, although the manager holds a line this
  // time.
  EXPECT_TRUE(logs.Has("CaptionsManager: no transcript to save", kLogError));
  // Clears the blocking file away, so that the path is free for a real folder again.
  std::filesystem::remove(Folder());
}

// Neither way out may write a file: Discard with a line waiting, and Close after a save that
// failed.
TEST_F(SessionTranscriptTest, DiscardAndCloseOnlyLeave) {
  CaptionsManager::Instance()->AddTranscriptLine("Zoe", "", "Hello");
  SessionTranscriptTabWidget page;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);
  page.SetLineCount(1);
  page.DiscardButton()->click();
  EXPECT_EQ(recorder.Lines(), QStringList{"Back()"});
  EXPECT_TRUE(Files().empty());

  // After a failed save only Close is left, and it writes nothing either.
  CaptionsManager::Instance()->ClearTranscript();
  page.SaveButton()->click();
  // Drops the Back from Discard, so that the one expected below is from Close.
  recorder.Clear();
  page.CloseButton()->click();
  EXPECT_EQ(recorder.Lines(), QStringList{"Back()"});
  EXPECT_TRUE(Files().empty());
}

TEST_F(SessionTranscriptTest, OpenFolderOpensTheTranscriptsAndLeavesOnce) {
  testsupport::FakeBrowser browser;
  CaptionsManager::Instance()->AddTranscriptLine("Zoe", "", "Hello");
  SessionTranscriptTabWidget page;
  page.SetLineCount(1);
  // The folder is offered only once a save has succeeded, and that save is also what creates it.
  page.SaveButton()->click();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&page);
  LogCapture logs;
  page.OpenFolderButton()->click();
  ASSERT_TRUE(browser.WaitForCount(1));
  Settle();
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{FileUrl(Folder())});
  EXPECT_EQ(recorder.Lines(), QStringList{"Back()"});
  EXPECT_FALSE(logs.HasPrefix("SessionTranscriptTabWidget: open folder failed"));
}

// The four pages in both schemes, for a person to look at.
// The end pages make their widgets when first shown: nothing before, and then the state given
// while hidden shows as on a page that was shown first.
TEST(SessionPanelsTest, EndPagesMadeWhenFirstShownShowTheStateGivenBefore) {
  ASSERT_NE(testsupport::App(), nullptr);
  // Both pages get the same size before they are grabbed, since the images are compared pixel for
  // pixel. The check inside is a non-fatal one because gtest's fatal checks can't be used in a
  // function that returns a value.
  const auto picture = [](QWidget* page) {
    page->resize(420, 480);
    page->show();
    EXPECT_TRUE(testsupport::WaitExposed(page));
    return page->grab().toImage();
  };
  for (const auto& scheme : testsupport::kSchemes) {
    SCOPED_TRACE(scheme.name);
    testsupport::SetScheme(scheme.scheme);
    {
      // The two pages get the same count in opposite order: one before it is shown, the other
      // after.
      SessionTranscriptTabWidget late, early;
      EXPECT_TRUE(late.findChildren<QWidget*>().isEmpty());
      late.SetLineCount(7);
      // The message is available from the stored count alone; asking for it must not make the
      // widgets, as the next check confirms.
      EXPECT_EQ(late.Message(), "Lines transcribed during this session: 7");
      EXPECT_TRUE(late.findChildren<QWidget*>().isEmpty());
      // The comma operator runs the steps in order: show the page, set the count, then grab again.
      // The picture taken before the count is thrown away.
      const QImage shownFirst = (picture(&early), early.SetLineCount(7), early.grab().toImage());
      EXPECT_EQ(picture(&late), shownFirst);
    }
    {
      // This page gets no state beforehand, so it is enough that two fresh ones look alike.
      SessionRecordFinishedTabWidget late, early;
      EXPECT_TRUE(late.findChildren<QWidget*>().isEmpty());
      EXPECT_EQ(picture(&late), picture(&early));
    }
  }
  testsupport::SetScheme(1);
}

TEST(SessionPanelsScreenshots, LightAndDark) {
  ASSERT_NE(testsupport::App(), nullptr);
  SessionRecordFinishedTabWidget record;
  SessionStartedWithMSTeamsWidget teams;
  SessionStartedWithSlackWidget slack;
  SessionTranscriptTabWidget transcript;
  // A count other than 0 makes the pictured message look like that of a real session.
  transcript.SetLineCount(42);
  const std::pair<QWidget*, const char*> pages[] = {{&record, "record-finished"},
                                                    {&teams, "call-teams"},
                                                    {&slack, "call-slack"},
                                                    {&transcript, "transcript"}};
  // The pages are made once and kept while the scheme changes, so the later pictures also show how
  // living pages take on new colours.
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    for (const auto& [page, name] : pages) {
      page->resize(640, 360);
      page->show();
      // The name joins page and scheme, for instance "session-panel-transcript-" followed by the
      // scheme's name, so no picture overwrites another.
      testsupport::SaveRendered(page, std::string("session-panel-") + name + "-" + scheme.name);
    }
  }
  testsupport::SetScheme(1);
}

}  // namespace
