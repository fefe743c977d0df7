/*
 * Has the captions manager save transcripts and checks the files it leaves: their text in two
 * locales, their names, the durations and the outcome of a failed write. A test calls Start first,
 * which fixes the locale and resets the shared manager, then adds lines and perhaps session times,
 * and saves. The checks on the folder's content expect it to hold no transcripts when a test
 * begins.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include "captions-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/captions/captions-manager.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;

// The start gives the file its name, to the minute: 14:05 becomes "2026-03-03 14-05.txt".
const QDateTime kStart(QDate(2026, 3, 3), QTime(14, 5, 0));

std::string Folder() { return Dirs().data + "/Velnor/Transcripts"; }

std::vector<std::string> Files() {
  std::vector<std::string> names;
  // directory_iterator throws on a folder that does not exist, so a missing folder counts as
  // holding no files.
  if (!std::filesystem::exists(Folder())) return names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

using captionstest::SetConfig;

class TranscriptsTest : public ::testing::Test {
 protected:
  // The system locale is read once: the locale is chosen before anything reads it.
  void Start(const char* locale) {
    // LC_ALL outranks LANG and the other locale variables, so a value from the surrounding
    // environment cannot win.
    setenv("LC_ALL", locale, 1);
    setenv("LANG", locale, 1);
    ASSERT_NE(testsupport::App(), nullptr);
    mkdir(Dirs().data.c_str(), 0700);
    manager_ = CaptionsManager::Instance();
    manager_->ResetForTests();
    PresenceState::Instance()->InChangeUsernameProfileOk("Mia");
    SetConfig("server", "user_email", "mia@example.com");
  }

  // A session of the table's participants and lines, started at kStart and ended `seconds` later.
  void Session(int seconds) {
    // The mix matters for the golden files: two participants share the name Ann, one of them
    // without an address, and an Ann speaks under an address that matches neither. Ghost speaks
    // twice without being a participant, and the texts hold markup characters, accents and a line
    // feed.
    manager_->AddParticipant("t1", "Ann", "ann@example.com", false);
    manager_->AddParticipant("t2", "Wes", "", true);
    manager_->AddParticipant("t3", "Wen", "wen@example.com", true);
    manager_->AddParticipant("t4", "Ann", "", false);
    manager_->AddTranscriptLine("Ann", "other@example.com", "Hallo <b>alle</b> & \"du\"",
                                kStart.addSecs(3));
    manager_->AddTranscriptLine("Mia", "mia@example.com", "Grüße, ça va?", kStart.addSecs(9));
    manager_->AddTranscriptLine("Ghost", "", "two\nlines", kStart.addSecs(20));
    manager_->AddTranscriptLine("Ghost", "", "again", kStart.addSecs(21));
    manager_->SetSessionTimesForTests(kStart, kStart.addSecs(seconds));
  }

  // A failed ASSERT here ends this helper and not the calling test, so further checks placed after
  // a call would still run.
  void ExpectGolden(const std::string& golden) {
    ASSERT_TRUE(manager_->SaveTranscript());
    ASSERT_EQ(Files(), std::vector<std::string>{"2026-03-03 14-05.txt"});
    const std::string text = testsupport::ReadFile(Folder() + "/2026-03-03 14-05.txt");
    const std::string expected =
        testsupport::ReadFile(std::string(VELNOR_CAPTIONS_GOLDEN) + "/" + golden);
    EXPECT_EQ(text, expected);
    struct stat st {};
    ASSERT_EQ(stat(Folder().c_str(), &st), 0);
    // The mask leaves the permission bits: the folder is open to its owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  CaptionsManager* manager_ = nullptr;
};

TEST_F(TranscriptsTest, GoldenFileInEnglish) {
  Start("en_US.UTF-8");
  Session(125);
  ExpectGolden("transcript-en_US.txt");
}

TEST_F(TranscriptsTest, GoldenFileInGerman) {
  Start("de_DE.UTF-8");
  Session(30);
  ExpectGolden("transcript-de_DE.txt");
}

TEST_F(TranscriptsTest, MinutesNamesAndEmptyTranscripts) {
  Start("en_US.UTF-8");
  LogCapture logs;
  EXPECT_FALSE(manager_->SaveTranscript());
  EXPECT_TRUE(logs.Has("CaptionsManager: no transcript to save", kLogError));
  EXPECT_TRUE(Files().empty());
  // Whole minutes are rounded down, but to no less than one: 30 s gives 1, 119 s gives 1 and 125 s
  // gives 2.
  struct Case {
    int seconds;
    const char* minutes;
  } cases[] = {{30, "Duration: 1 min\n"}, {119, "Duration: 1 min\n"}, {125, "Duration: 2 min\n"}};
  for (const Case& c : cases) {
    // Resetting clears the manager but not the folder, so three saves with the same start get the
    // plain name, then (2), then (3).
    manager_->ResetForTests();
    manager_->AddTranscriptLine("Ann", "", "hi", kStart);
    manager_->SetSessionTimesForTests(kStart, kStart.addSecs(c.seconds));
    ASSERT_TRUE(manager_->SaveTranscript());
  }
  // In sorted order the numbered names come first, because a space sorts before a full stop.
  EXPECT_EQ(Files(), (std::vector<std::string>{"2026-03-03 14-05 (2).txt",
                                               "2026-03-03 14-05 (3).txt", "2026-03-03 14-05.txt"}));
  // Listed in the order of saving, so that names[i] belongs to cases[i].
  const char* names[] = {"2026-03-03 14-05.txt", "2026-03-03 14-05 (2).txt",
                         "2026-03-03 14-05 (3).txt"};
  for (int i = 0; i < 3; ++i) {
    const std::string text = testsupport::ReadFile(Folder() + "/" + names[i]);
    EXPECT_NE(text.find(cases[i].minutes), std::string::npos) << text;
  }
  // Without session times, the first and last lines give them.
  manager_->ResetForTests();
  // The first line falls an hour after kStart, which names the file 15-05, and the last one 200 s
  // later, which makes 3 full minutes.
  manager_->AddTranscriptLine("Ann", "", "hi", kStart.addSecs(3600));
  manager_->AddTranscriptLine("Ann", "", "bye", kStart.addSecs(3600 + 200));
  ASSERT_TRUE(manager_->SaveTranscript());
  const std::string later = testsupport::ReadFile(Folder() + "/2026-03-03 15-05.txt");
  EXPECT_NE(later.find("Duration: 3 min\n"), std::string::npos) << later;
}

TEST_F(TranscriptsTest, AWriteErrorLeavesNoFileAndSaysNotSaved) {
  Start("en_US.UTF-8");
  // At 64 KiB this one line is well over the 4 KiB limit set below.
  manager_->AddTranscriptLine("Ann", "", std::string(64 * 1024, 'x').c_str(), kStart);
  manager_->SetSessionTimesForTests(kStart, kStart.addSecs(60));
  // Checked in the parent, so that a missing folder is not mistaken for the failed write the child
  // expects.
  ASSERT_FALSE(CaptionsManager::TranscriptsFolder().isEmpty());
  // In a child whose files may not grow beyond 4 KiB: the write fails part-way.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ would by default kill the process at the limit. Ignored, it lets the write return an
    // error that SaveTranscript can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    LogCapture logs;
    const bool saved = manager_->SaveTranscript();
    const bool logged = logs.Has("CaptionsManager: cannot write the transcript", kLogError);
    // _exit leaves without running the exit handlers and static destructors inherited from the
    // parent; the status is the child's one way to report.
    _exit(!saved && logged ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells a normal exit from death by a signal, for which WEXITSTATUS has no meaning.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Files().empty()) << "the half-written file is removed";
}

}  // namespace
