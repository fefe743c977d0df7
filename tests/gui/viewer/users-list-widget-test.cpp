// The viewer's participant list: privilege ranks, the order of the rows, one row per session
// token, the menu rules, link quality and screen shares; then the kick answered through the
// real confirmation box, with the statistic and the command as the core stand-in records them.

#include "gui/viewer/users-list-widget.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include "bar-test-support.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer/users-list-item-widget.h"
#include "support/core-standin.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using toolkittest::ProcessEventsUntil;

// The JSON is joined as text: name must not contain a quote or backslash, and extra goes before
// the closing brace, so it has to begin with a comma.
Json::Value User(const std::string& token, const std::string& name, const std::string& privileges,
                 const std::string& extra = "") {
  return testsupport::Parse(R"({"session_token":")" + token + R"(","username":")" + name +
                            R"(","privileges":")" + privileges + R"(")" + extra + "}");
}

// Replaces the local user held by the global singleton, which outlives a test; a test needing
// other rights calls this before it builds its list.
void BeLocalUser(const std::string& token, const std::string& privileges) {
  NCGlobalData::Instance()->SetLocalUser(User(token, "Me", privileges));
}

class UsersListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need the application object, so it is made before any test body creates a list.
    toolkittest::App();
    // Puts back a plain user, so rights given by an earlier test in the same process do not leak
    // into this one.
    BeLocalUser("me", "user");
  }
};

TEST_F(UsersListTest, PrivilegeRanks) {
  toolkittest::LogLines logs;
  // The two ranks differ just for unknown privileges: the list rank puts them with the
  // administrators at 0, the row rank answers -1. Matching is case sensitive, so "Administrator"
  // is unknown.
  const struct {
    const char* privileges;
    int list;
    int row;
  } kCases[] = {
      {"administrator", 0, 0}, {"super_user", 1, 1}, {"user", 2, 2},   {"spectator", 3, 3},
      {"Administrator", 0, -1}, {"owner", 0, -1},    {"", 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.privileges);
    EXPECT_EQ(PrivilegeListRank(c.privileges), c.list);
    EXPECT_EQ(PrivilegeRowRank(c.privileges), c.row);
  }
  // Three unknown privileges are put to both functions, six calls in all, yet three lines are
  // logged: one of the two functions stays silent.
  EXPECT_EQ(logs.Count(" Native client, get order by privilege: failed"), 3);
}

// The owner first whatever their privilege; then by rank; within a rank by the names' bytes:
// upper case before lower case, a name before a longer one it begins, ASCII before accents.
TEST_F(UsersListTest, TheOwnerFirstThenRanksThenNamesByteWise) {
  NCUsersListWidget list;
  testsupport::SignalRecorder recorder;
  // Attached before SetUserList, since the owner is announced during that call.
  recorder.RecordEverySignal(&list);
  Json::Value data(Json::objectValue);
  // Given in mixed order so that the result cannot come from the order of arrival.
  for (const Json::Value& user :
       {User("s1", "zoe", "spectator"), User("u1", "bob", "user"), User("a1", "Zack", "administrator"),
        User("u2", "Bob", "user"), User("u3", "bo", "user"), User("u4", "\xC3\x89mile", "user"),
        User("m1", "ann", "super_user"), User("x1", "odd", "owner"), User("0", "Host", "spectator"),
        User("u5", "bob", "user")}) {
    data["list"].append(user);
  }
  // An entry that is not an object is skipped without disturbing the others.
  data["list"].append("not an object");
  list.SetUserList(data);
  // "me" (a user named "Me") is added first and sorted like the others; "odd" ranks with the
  // administrators, after "Zack" ('Z' is 0x5a, 'o' 0x6f); a name equal to one already there goes
  // before it.
  EXPECT_EQ(list.SessionTokens(), QStringList({"0", "a1", "x1", "m1", "u2", "me", "u3", "u5", "u1",
                                               "u4", "s1"}));
  // One signal for the whole list: the owner is the user with token "0", here with the lowest
  // privilege.
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OutSessionOwner({"privileges":"spectator","session_token":"0","username":"Host"}))"}));
}

// A participant announced again replaces their row: rows, tokens and counts stay one each.
TEST_F(UsersListTest, ARepeatedSessionTokenReplacesItsRow) {
  NCUsersListWidget list;
  Json::Value data(Json::objectValue);
  data["list"].append(User("u1", "bob", "user"));
  data["list"].append(User("0", "Host", "administrator"));
  list.SetUserList(data);
  // The same list a second time must not double any row, the local user's included.
  list.SetUserList(data);
  // Same token with a new name and rank: the row is replaced and also sorted anew, from the users
  // to the spectators at the end.
  list.AddUser(User("u1", "Robert", "spectator"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"0", "me", "u1"}));
  EXPECT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.GetUserDescription("u1")["username"], "Robert");
  list.RemoveUser(testsupport::Parse(R"({"session_token":"u1"})"));
  // Removing a token that has no row changes nothing.
  list.RemoveUser(testsupport::Parse(R"({"session_token":"nobody"})"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"0", "me"}));
  // A removed user's description is a null value, so the stored data went along with the row.
  EXPECT_TRUE(list.GetUserDescription("u1").isNull());
}

TEST_F(UsersListTest, RenamedAndPromotedRowsMove) {
  NCUsersListWidget list;
  // Token and name are the same here, which makes the moves easy to follow: the tokens checked
  // below stay as they are when a name changes.
  for (const char* name : {"amy", "bea", "cy"}) list.AddUser(User(name, name, "user"));
  // "from" carries the session token, not the old name. As "dot" the row sorts after "cy" and
  // keeps the token "amy".
  list.ChangeName(testsupport::Parse(R"({"from":"amy","to":"dot"})"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"bea", "cy", "amy"}));
  EXPECT_EQ(list.FindRow("amy")->NameLabel()->text(), "dot");
  // The promotion lifts the row over both users, and the label shows the privilege's display name
  // rather than the raw word.
  list.ChangePrivileges(testsupport::Parse(R"({"from":"cy","privileges":"administrator"})"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"cy", "bea", "amy"}));
  EXPECT_EQ(list.FindRow("cy")->PrivilegeLabel()->text(), "Administrator");
  // A change for an unknown token neither adds a row nor moves one.
  list.ChangeName(testsupport::Parse(R"({"from":"ghost","to":"x"})"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"cy", "bea", "amy"}));
}

TEST_F(UsersListTest, MenuRulesFollowTheLocalPrivilege) {
  // An administrator may act on lower ranks and a super user on users and spectators; equal or
  // higher ranks are out of reach, as is a privilege the list does not know. Only the
  // administrator gets the "Privileges" entry.
  const struct {
    const char* mine;
    const char* theirs;
    bool act;
    bool privileges;  // the "Privileges" entry, when acting is allowed
  } kCases[] = {
      {"administrator", "super_user", true, true},   {"administrator", "user", true, true},
      {"administrator", "spectator", true, true},    {"administrator", "administrator", false, false},
      {"administrator", "owner", false, false},      {"super_user", "user", true, false},
      {"super_user", "spectator", true, false},      {"super_user", "super_user", false, false},
      {"super_user", "administrator", false, false}, {"user", "spectator", false, false},
      {"spectator", "spectator", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mine) + " on " + c.theirs);
    // Set before the list is built, so that its rows are made under the privilege of this case.
    BeLocalUser("me", c.mine);
    NCUsersListWidget list;
    list.AddUser(NCGlobalData::Instance()->LocalUser());
    list.AddUser(User("p", "Pat", c.theirs));
    EXPECT_EQ(list.CanActOn("p"), c.act);
    // Nobody can act on their own row, whatever their rank, nor on a token without a row.
    EXPECT_FALSE(list.CanActOn("me"));
    EXPECT_FALSE(list.CanActOn("nobody"));
    NCUsersListItemWidget* row = list.FindRow("p");
    // The entries are compared just where acting is allowed; in the other cases CanActOn has
    // already settled the matter.
    if (c.act) {
      EXPECT_EQ(row->PrivilegesMenu()->menuAction()->isVisible(), c.privileges);
      EXPECT_TRUE(row->KickAction()->isVisible());
    }
    NCUsersListItemWidget* mine = list.FindRow("me");
    // The list is not shown in this test, so isVisible would be false for every part; isVisibleTo
    // tells whether the part would appear along with its row.
    EXPECT_TRUE(mine->YouBadge()->isVisibleTo(mine));
    EXPECT_TRUE(mine->NameLabel()->font().bold());
    EXPECT_FALSE(mine->QualityBars()->isVisibleTo(mine));
    EXPECT_FALSE(row->YouBadge()->isVisibleTo(row));
    EXPECT_TRUE(row->QualityBars()->isVisibleTo(row));
  }
}

// A privilege change of the local user refreshes every row: menus appear on all at once.
TEST_F(UsersListTest, PromotingTheLocalUserOpensEveryRowsMenu) {
  BeLocalUser("me", "user");
  NCUsersListWidget list;
  list.AddUser(NCGlobalData::Instance()->LocalUser());
  list.AddUser(User("a", "Ann", "user"));
  list.AddUser(User("b", "Bo", "spectator"));
  EXPECT_FALSE(list.CanActOn("a") || list.CanActOn("b"));
  // The stored local user changes first, then the list hears the session's message, so the rows
  // are refreshed with the new privilege already in place.
  NCGlobalData::Instance()->SetPrivileges("administrator");
  list.ChangePrivileges(testsupport::Parse(R"({"from":"me","privileges":"administrator"})"));
  EXPECT_TRUE(list.CanActOn("a") && list.CanActOn("b"));
  // The local row moves as well: as a user "Me" stood after "Ann", as an administrator it comes
  // first.
  EXPECT_EQ(list.SessionTokens(), QStringList({"me", "a", "b"}));
}

TEST_F(UsersListTest, PrivilegeCommandsOnlyForAChange) {
  BeLocalUser("me", "administrator");
  NCUsersListWidget list;
  list.AddUser(User("p", "Pat", "super_user"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  NCUsersListItemWidget* row = list.FindRow("p");
  // The row already has this privilege, so the trigger sends nothing; the single message recorded
  // below comes from the next line.
  row->PrivilegeAction("super_user")->trigger();
  row->PrivilegeAction("user")->trigger();
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OutMessage({"data":{"command":"change_privileges","privileges":"user","session_token":"p"},"type":"command"}))"}));
  // The row waits for the session's own message before it changes.
  EXPECT_EQ(row->Privileges(), "super_user");
  // Opening the menu sets the check marks from the row's present privilege. The triggers above may
  // have moved them, and the mark must return to super_user as long as the session has not
  // confirmed the change.
  emit row->PrivilegesMenu()->aboutToShow();
  EXPECT_TRUE(row->PrivilegeAction("super_user")->isChecked());
  EXPECT_FALSE(row->PrivilegeAction("user")->isChecked());
}

TEST_F(UsersListTest, LinkQualityOfARow) {
  // The candidate type gives the level: host or none 5, srflx 4, relay 3. A lost ratio counts from
  // 0.2 on, 0.19 does not: without a type it takes 5 down to 2, a relay drops from 3 to 1 and
  // keeps both sentences. Members of the wrong JSON type are ignored, so a number as type and the
  // text "0.9" leave 5.
  const struct {
    const char* statistics;
    int level;
    const char* tooltip;
  } kCases[] = {
      {R"({})", 5, "Your connection quality is optimal"},
      {R"({"cand_type":"host","lostRatio":0.19})", 5, "Your connection quality is optimal"},
      {R"({"cand_type":"srflx"})", 4, "Your connection quality is good (NAT)"},
      {R"({"cand_type":"prflx","lostRatio":0.2})", 1,
       "Your connection quality is unstable, expect high latency / freezes"},
      {R"({"cand_type":"relay"})", 3, "A relay is used, you may experience some latency"},
      {R"({"cand_type":"relay","lostRatio":0.3})", 1,
       "A relay is used, you may experience some latency\n"
       "Your connection quality is unstable, expect high latency / freezes"},
      {R"({"lostRatio":0.5})", 2, "Your connection quality is unstable, expect high latency / freezes"},
      {R"({"cand_type":5,"lostRatio":"0.9"})", 5, "Your connection quality is optimal"},
  };
  NCUsersListWidget list;
  list.AddUser(User("p", "Pat", "user"));
  NCUsersListItemWidget* row = list.FindRow("p");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statistics);
    // The same row takes all the cases one after another, so each result must fully replace the
    // level and tooltip of the one before.
    list.SetNetworkQuality("p", testsupport::Parse(c.statistics));
    EXPECT_EQ(row->QualityBars()->Quality(), c.level);
    EXPECT_EQ(row->QualityBars()->toolTip(), c.tooltip);
  }
  // Results leave the polling timer running; a reported connection problem stops it.
  EXPECT_TRUE(row->QualityTimer().isActive());
  list.SetConnectionProblem("p");
  // 0 is kept for a lost connection: even the worst statistics above end at 1.
  EXPECT_EQ(row->QualityBars()->Quality(), 0);
  EXPECT_EQ(row->QualityBars()->toolTip(), "Connection problem, trying to reconnect...");
  EXPECT_FALSE(row->QualityTimer().isActive());
}

// Polling runs for remote participants only; a restart asks once, and a remote row once more
// with its timer started anew.
TEST_F(UsersListTest, QualityPollingOfRemoteRowsOnly) {
  NCUsersListWidget list;
  list.AddUser(NCGlobalData::Instance()->LocalUser());
  list.AddUser(User("0", "Host", "administrator"));
  list.AddUser(User("p", "Pat", "user"));
  EXPECT_FALSE(list.FindRow("me")->QualityTimer().isActive());
  // The owner's row, token "0", is not polled by a timer although it is not the local user's.
  EXPECT_FALSE(list.FindRow("0")->QualityTimer().isActive());
  EXPECT_TRUE(list.FindRow("p")->QualityTimer().isActive());
  EXPECT_EQ(list.FindRow("p")->QualityTimer().interval(), 10000);
  // Attached after the rows are added, so just the requests caused by the restarts are recorded.
  // The interval of ten seconds is far too long to add one of its own here.
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  list.RestartQualityPolling("0");
  list.RestartQualityPolling("p");
  // "0" has no timer and asks once; "p" asks once for the restart and once more as its timer is
  // started again.
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OutConferenceNetworkQualityRequest("0"))",
                         R"(OutConferenceNetworkQualityRequest("p"))",
                         R"(OutConferenceNetworkQualityRequest("p"))"}));
}

TEST_F(UsersListTest, ScreenSharesAndOwnStates) {
  NCUsersListWidget list;
  list.AddUser(NCGlobalData::Instance()->LocalUser());
  list.AddUser(User("a", "Ann", "user", R"(,"audio_input_state":"muted")"));
  list.AddUser(User("b", "Bo", "user"));
  // A token in the map means that user is sharing. True gives the plain tooltip, false the one
  // that offers a click to see the screen.
  list.SetScreenShares({{"a", true}});
  NCUsersListItemWidget* a = list.FindRow("a");
  NCUsersListItemWidget* b = list.FindRow("b");
  EXPECT_TRUE(a->ScreenIcon()->isVisibleTo(a));
  EXPECT_EQ(a->ScreenIcon()->toolTip(), "Sharing their screen");
  EXPECT_FALSE(b->ScreenIcon()->isVisibleTo(b));
  // The new map replaces the old one: the flag of "a" changes and "b" gains its icon.
  list.SetScreenShares({{"a", false}, {"b", false}});
  EXPECT_EQ(a->ScreenIcon()->toolTip(), "Sharing their screen, click to see it");
  EXPECT_TRUE(b->ScreenIcon()->isVisibleTo(b));
  EXPECT_EQ(a->MicrophoneIcon()->toolTip(), "Their microphone is off");
  // No state was announced for this user, so there is no picture, rather than one for on or off.
  EXPECT_TRUE(b->MicrophoneIcon()->pixmap().isNull());
  list.SetAudioInputState(testsupport::Parse(R"({"from":"b","state":"unmuted"})"));
  EXPECT_EQ(b->MicrophoneIcon()->toolTip(), "Their microphone is on");

  // The own states go to two places, the stored local user and the row "me". The other stored
  // members must survive, which the username below checks.
  list.SetOwnAudioInputState("muted");
  list.SetOwnWebcamState("unmuted");
  const Json::Value local = NCGlobalData::Instance()->LocalUser();
  EXPECT_EQ(local["audio_input_state"], "muted");
  EXPECT_EQ(local["webcam_state"], "unmuted");
  EXPECT_EQ(local["username"], "Me");
  EXPECT_EQ(list.FindRow("me")->MicrophoneIcon()->toolTip(), "Their microphone is off");
}

// Names stay text: the label is plain and the kick box escapes the name.
TEST_F(UsersListTest, NamesAreTextEverywhere) {
  BeLocalUser("me", "administrator");
  NCUsersListWidget list;
  list.AddUser(User("p", "<b>Pat</b> & co", "user"));
  NCUsersListItemWidget* row = list.FindRow("p");
  EXPECT_EQ(row->NameLabel()->text(), "<b>Pat</b> & co");
  // Plain text format keeps the label from reading the tags as markup; the box reaches the same
  // result by escaping, so its text differs from the label's.
  EXPECT_EQ(row->NameLabel()->textFormat(), Qt::PlainText);
  // Prepared before the kick is triggered, so that the answer is in place when the box opens.
  bartest::WhenShown([row] { return row->KickBox() && row->KickBox()->isVisible(); }, [row] {
    EXPECT_EQ(row->KickBox()->text(), "Do you want to kick &lt;b&gt;Pat&lt;/b&gt; &amp; co?");
    EXPECT_EQ(row->KickBox()->windowTitle(), "Kick user");
    row->KickBox()->button(QMessageBox::No)->click();
  });
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  row->KickAction()->trigger();
  // Answered with No: neither a command nor any other signal leaves the list.
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

TEST_F(UsersListTest, InitializeAndClearEmptyTheList) {
  NCUsersListWidget list;
  EXPECT_TRUE(list.property("first_show").toBool());
  // Turned off by hand so that the check after Initialize proves the property was set again, not
  // just left alone.
  list.setProperty("first_show", false);
  list.AddUser(User("a", "Ann", "user"));
  list.AddUser(User("b", "Bo", "user"));
  // A QPointer turns null when its object is destroyed, which lets the test tell "scheduled for
  // deletion" from "deleted".
  QPointer<NCUsersListItemWidget> row = list.FindRow("a");
  list.Initialize();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_TRUE(list.property("first_show").toBool());
  // The row still exists until the deferred delete, so its timer must be stopped at once or it
  // could go on asking about a user who is gone.
  EXPECT_FALSE(row->QualityTimer().isActive());
  EXPECT_FALSE(row.isNull());  // deleted later, not during the call
  // No event loop runs here, so the pending deletions have to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(row.isNull());
  // The emptied list can be filled again at once; Clear is then tried on a list with a row in it.
  list.AddUser(User("c", "Cy", "user"));
  list.Clear();
  EXPECT_TRUE(list.SessionTokens().isEmpty());
}

class ScreenIconTest : public bartest::BarDisplayTest {};

// A click on a sharing participant's screen icon asks to see that screen.
TEST_F(ScreenIconTest, AClickOnTheScreenIconAsksForThatScreen) {
  BeLocalUser("me", "user");
  NCUsersListWidget list;
  list.resize(420, 200);
  list.AddUser(User("0", "Host", "administrator"));
  list.AddUser(User("p", "Pat", "user"));
  // False marks a screen not yet on view, the state whose tooltip offers the click.
  list.SetScreenShares({{"p", false}});
  // The click below is a real one at a place on the screen, so the list has to be shown first.
  ASSERT_TRUE(Place(&list, QPoint(200, 100)));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  QLabel* icon = list.FindRow("p")->ScreenIcon();
  ASSERT_TRUE(icon->isVisible());
  ASSERT_TRUE(Click(icon));
  // The click travels through the display, so its signal arrives later and has to be waited for.
  ASSERT_TRUE(recorder.WaitForCount(1));
  EXPECT_EQ(recorder.Lines(), QStringList({R"(OutShowScreen("p"))"}));
}

class KickTest : public bartest::BarDisplayTest {
 protected:
  void SetUp() override {
    BarDisplayTest::SetUp();
    // A skip or fatal failure in the base SetUp just returns from that function, so it is checked
    // here before anything that needs the display.
    if (IsSkipped() || HasFatalFailure()) return;
    // Started before any kick, because the statistics are read back from what it records.
    ASSERT_TRUE(core_.Start());
    BeLocalUser("me", "administrator");
    list_ = std::make_unique<NCUsersListWidget>();
    list_->resize(420, 300);
    list_->AddUser(NCGlobalData::Instance()->LocalUser());
    // Both users have an e-mail address, so the connection type alone decides whether the
    // statistic names the address or the username.
    list_->AddUser(User("c", "Cleo", "user", R"(,"connection_type":"contact","contact_email":"cleo@example.com")"));
    list_->AddUser(User("g", "Gus", "spectator", R"(,"connection_type":"guest","contact_email":"gus@example.com")"));
    ASSERT_TRUE(Place(list_.get(), QPoint(200, 100)));
    QObject::connect(list_.get(), &NCUsersListWidget::OutMessageSignal, [this](const Json::Value& m) {
      // The statistic must be on record by the time the command leaves.
      statisticsWhenCommandLeft_.push_back(testsupport::WaitFor(
          [this] { return testsupport::CoreCommands("send_statistics").size() > commands_.size(); },
          std::chrono::seconds(10)));
      commands_.push_back(m);
    });
  }

  // Hovers the row, clicks its More button, "Actions", then "Kick", and answers the box.
  void Kick(const QString& token, QMessageBox::StandardButton answer) {
    NCUsersListItemWidget* row = list_->FindRow(token);
    ASSERT_TRUE(Xdo(At(row, QPoint(60, 27))));
    // The More button appears on hover, so the pointer must be over the row before the button can
    // be clicked.
    ASSERT_TRUE(ProcessEventsUntil([&] { return row->MoreButton()->isVisible(); }));
    bartest::WhenShown(
        [row] { return testsupport::Exposed(row->MoreMenu()); },
        [=, this] {
          // Read while the menu is open, since the property belongs to its window on the X server.
          menuExcluded_ =
              toolkittest::CardinalProperty(row->MoreMenu()->winId(), kCaptureExclusionProperty);
          EXPECT_TRUE(
              ClickAt(row->MoreMenu(),
                      row->MoreMenu()->actionGeometry(row->ActionsMenu()->menuAction()).center()));
          bartest::WhenShown([row] { return testsupport::Exposed(row->ActionsMenu()); },
                             [=, this] {
                               // QRect::right() is the last column inside the rectangle, left +
                               // width - 1; one more gives the edge where a touching menu begins.
                               submenuRightEdge_ = row->ActionsMenu()->geometry().right() + 1;
                               moreMenuLeft_ = row->MoreMenu()->geometry().left();
                               EXPECT_TRUE(ClickAt(
                                   row->ActionsMenu(),
                                   row->ActionsMenu()->actionGeometry(row->KickAction()).center()));
                             });
        });
    bartest::WhenShown([row] { return row->KickBox() && testsupport::Exposed(row->KickBox()); },
                       [=, this] {
                         boxExcluded_ = toolkittest::CardinalProperty(row->KickBox()->winId(),
                                                                      kCaptureExclusionProperty);
                         // A second kick while the box is open does nothing.
                         row->OutKick();
                         EXPECT_TRUE(Click(row->KickBox()->button(answer)));
                       });
    ASSERT_TRUE(Click(row->MoreButton()));
    // Waits for both: the box has been seen and read, and it is closed again. The first condition
    // also keeps KickBox() from being used before the box exists.
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxExcluded_.has_value() && !row->KickBox()->isVisible(); }));
  }

  testsupport::CoreStandin core_;
  std::unique_ptr<NCUsersListWidget> list_;
  std::vector<Json::Value> commands_;
  // Runs parallel to commands_: entry i tells whether the statistic of command i had arrived in
  // time.
  std::vector<bool> statisticsWhenCommandLeft_;
  // Empty until the property is read, so a menu or box that did not open differs from one that has
  // the value 0.
  std::optional<uint32_t> menuExcluded_;
  std::optional<uint32_t> boxExcluded_;
  // Starts at 0 and the next one at -1, so the two cannot compare equal if the menus did not open.
  int submenuRightEdge_ = 0;
  int moreMenuLeft_ = -1;
};

TEST_F(KickTest, NoSendsNothingYesSendsTheStatisticThenTheCommand) {
  Kick("c", QMessageBox::No);
  EXPECT_EQ(menuExcluded_, std::optional<uint32_t>(1));
  EXPECT_EQ(boxExcluded_, std::optional<uint32_t>(1));
  EXPECT_EQ(submenuRightEdge_, moreMenuLeft_);  // the submenu opens to the left
  // The second kick made while the box was open must not have sent anything either.
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(testsupport::CoreCommands("send_statistics").empty());

  // Kick takes a value here as the sign that its box was seen; one left from the run before could
  // end the wait before the new box opens.
  boxExcluded_.reset();
  Kick("c", QMessageBox::Yes);   // a contact: by e-mail
  boxExcluded_.reset();
  Kick("g", QMessageBox::Yes);   // a guest: by name
  // Exactly two, one for each Yes: the repeated OutKick inside Kick must not add a command.
  ASSERT_EQ(commands_.size(), 2u);
  EXPECT_EQ(commands_[0], testsupport::Parse(R"({"type":"command","data":{"command":"kick","session_token":"c"}})"));
  EXPECT_EQ(commands_[1], testsupport::Parse(R"({"type":"command","data":{"command":"kick","session_token":"g"}})"));
  EXPECT_EQ(statisticsWhenCommandLeft_, std::vector<bool>({true, true}));
  const auto statistics = testsupport::CoreCommands("send_statistics");
  ASSERT_EQ(statistics.size(), 2u);
  EXPECT_EQ(statistics[0], testsupport::Parse(R"({"type":"send_statistics","data":{
      "type":"peer_kicked_by_native_client","data":{"contact_email":"cleo@example.com"}}})"));
  // A guest is reported by name although an e-mail address is on record for them.
  EXPECT_EQ(statistics[1], testsupport::Parse(R"({"type":"send_statistics","data":{
      "type":"peer_kicked_by_native_client","data":{"username":"Gus"}}})"));
  // The rows stay until the session says the participants left.
  EXPECT_EQ(list_->SessionTokens(), QStringList({"me", "c", "g"}));
}

}  // namespace
