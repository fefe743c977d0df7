// The session tab's participants: one row per remote participant (privilege choice, kick with its
// statistic on the Service pipe, link quality, screen, newcomer mark, the menu on hover) and the
// list that keeps them in privilege and name order, forwards their requests, announces joins and
// leaves while the main window is out of sight and opens one statistics dialog per participant.

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "bar-test-support.h"
#include "statistics-test-support.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/user-list-item-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/notification-widget.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;
using toolkittest::ProcessEventsUntil;

Json::Value User(const std::string& token, const std::string& name, const std::string& privileges,
                 const std::string& extra = "") {
  return Parse(R"({"session_token":")" + token + R"(","username":")" + name +
               R"(","privileges":")" + privileges + R"(","audio_input_state":"unmuted")" + extra +
               "}");
}

// The colour of the first opaque pixel of a label's picture; invalid without one.
QColor PictureColour(const QLabel* label) {
  const QImage image = label->pixmap().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      if (colour.alpha() == 255) return colour;
    }
  }
  return {};
}

// Deleted by now, the deletions asked for with deleteLater done (no event loop runs here to do them).
template <typename T>
bool DeletedLater(const QPointer<T>& object) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return object.isNull();
}

QColor Palette(PaletteColor entry) { return QColor(ColorManager::Instance()->Color(entry)); }

// The title and message of the notification card up now, empty without one.
QString CurrentUserCard() {
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  if (!card) return {};
  auto* title = card->findChild<QLabel*>(QStringLiteral("title"));
  auto* message = card->findChild<QLabel*>(QStringLiteral("message"));
  return (title ? title->text() : QString()) + " | " + (message ? message->text() : QString());
}

class UserRowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(testsupport::OffscreenApp(), nullptr); }
};

// Each privilege entry asks for its value; the label and description wait for the list.
TEST_F(UserRowTest, APrivilegeChoiceEmitsItsValueAndTheLabelWaits) {
  const struct {
    const char* value;
    const char* label;
  } kCases[] = {{"administrator", "Administrator"},
                {"super_user", "Moderator"},
                {"user", "User"},
                {"spectator", "Spectator"}};
  UserListItemWidget row(User("t1", "Ann", "user"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&row);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    recorder.Clear();
    row.PrivilegeAction(c.value)->trigger();
    EXPECT_EQ(recorder.Lines(), QStringList({QString(R"(OutPrivileges("t1","%1"))").arg(c.value)}));
    EXPECT_EQ(row.PrivilegeLabel()->text(), "User");
    EXPECT_EQ(row.Description()["privileges"], "user");
    EXPECT_EQ(row.PrivilegeAction(c.value)->text(), c.label);
  }
  // The menu shows the stored privilege checked, and the label follows the list's confirmation.
  row.SetPrivileges("super_user");
  emit row.PrivilegesMenu()->aboutToShow();
  EXPECT_TRUE(row.PrivilegeAction("super_user")->isChecked());
  EXPECT_FALSE(row.PrivilegeAction("user")->isChecked());
  EXPECT_EQ(row.PrivilegeLabel()->text(), "Moderator");
  // An unknown privilege is stored and leaves the label as it was.
  row.SetPrivileges("owner");
  EXPECT_EQ(row.Description()["privileges"], "owner");
  EXPECT_EQ(row.PrivilegeLabel()->text(), "Moderator");
  emit row.PrivilegesMenu()->aboutToShow();
  for (const auto& c : kCases) EXPECT_FALSE(row.PrivilegeAction(c.value)->isChecked()) << c.value;
}

TEST_F(UserRowTest, QualityFromTheConnectionPath) {
  const struct {
    const char* data;
    int level;
  } kCases[] = {
      {R"({"cand_type":"srflx","cand_1_type":"relay"})", 4},
      {R"({"cand_type":"relay","cand_1_type":"prflx"})", 4},
      {R"({"cand_type":"host","cand_1_type":"prflx"})", 4},
      {R"({"cand_type":"relay","cand_1_type":"host"})", 3},
      {R"({"cand_type":"relay"})", 3},
      {R"({"cand_type":"host"})", 5},
      {R"({})", 5},
      {R"({"cand_type":"prflx"})", 5},
      {R"({"cand_type":7,"cand_1_type":["prflx"]})", 5},  // other types read as absent
      {R"("not an object")", 5},
  };
  UserListItemWidget row(User("t1", "Ann", "user"));
  EXPECT_EQ(row.QualityIndicator()->Quality(), 5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    row.UpdateCandidateTypes(Parse(R"({"cand_type":"relay"})"));  // something else first
    row.UpdateCandidateTypes(Parse(c.data));
    EXPECT_EQ(row.QualityIndicator()->Quality(), c.level);
  }
}

// Off shows 0 and ignores late data until polling is switched on again.
TEST_F(UserRowTest, QualityOffShowsZeroUntilSwitchedOnAgain) {
  UserListItemWidget row(User("t1", "Ann", "user"));
  EXPECT_TRUE(row.PollingTimer()->isActive());
  EXPECT_EQ(row.PollingTimer()->interval(), 10000);
  row.EnableNetworkQuality(false);
  EXPECT_FALSE(row.PollingTimer()->isActive());
  EXPECT_EQ(row.QualityIndicator()->Quality(), 0);
  row.UpdateCandidateTypes(Parse(R"({"cand_type":"host"})"));
  EXPECT_EQ(row.QualityIndicator()->Quality(), 0);
  row.EnableNetworkQuality(true);
  EXPECT_TRUE(row.PollingTimer()->isActive());
  row.UpdateCandidateTypes(Parse(R"({"cand_type":"relay"})"));
  EXPECT_EQ(row.QualityIndicator()->Quality(), 3);
}

// Polling asks for the row's link by its token; statistics carry the name as it is now.
TEST_F(UserRowTest, PollingAndStatisticsRequestsCarryTheCurrentDescription) {
  UserListItemWidget row(User("t1", "Ann", "user"), nullptr, {.pollMs = 20});
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&row);
  ASSERT_TRUE(recorder.WaitFor(R"(OutNetworkQualityRequest("t1"))"));
  row.EnableNetworkQuality(false);
  recorder.Clear();
  row.SetUsername("Anna");
  row.StatisticsAction()->trigger();
  emit row.QualityIndicator()->ClickedSignal();
  EXPECT_EQ(recorder.Lines(), QStringList({R"(OutShowStatistics("t1","Anna"))",
                                           R"(OutShowStatistics("t1","Anna"))"}));
  EXPECT_EQ(row.NameLabel()->text(), "Anna");
  EXPECT_EQ(row.Description()["username"], "Anna");
}

// Visible follows each call; tooltip and icon colour change only when the flag does, and a hidden
// indicator still records the flag for the next time it shows.
TEST_F(UserRowTest, SharingIndicatorSteps) {
  for (const auto& scheme : testsupport::kSchemes) {
    SCOPED_TRACE(scheme.name);
    testsupport::SetScheme(scheme.scheme);
    const struct {
      bool visible;
      bool flag;
      const char* tooltip;
      bool shownColour;  // accent (shown here) or secondary text
      bool redrawn;
    } kSteps[] = {
        {true, true, "Sharing their screen", true, true},
        {true, true, "Sharing their screen", true, false},
        {false, false, "Sharing their screen, click to see it", false, true},
        {true, false, "Sharing their screen, click to see it", false, false},
        {true, true, "Sharing their screen", true, true},
    };
    UserListItemWidget row(User("t1", "Ann", "user"));
    QLabel* indicator = row.SharingIndicator();
    EXPECT_FALSE(indicator->isVisibleTo(&row));
    EXPECT_EQ(indicator->toolTip(), "Sharing their screen, click to see it");
    EXPECT_EQ(PictureColour(indicator), Palette(TextSecondary));
    int step = 0;
    for (const auto& s : kSteps) {
      SCOPED_TRACE(step++);
      const qint64 before = indicator->pixmap().cacheKey();
      row.SetSharing(s.visible, s.flag);
      EXPECT_EQ(indicator->isVisibleTo(&row), s.visible);
      EXPECT_EQ(indicator->toolTip(), s.tooltip);
      EXPECT_EQ(PictureColour(indicator), Palette(s.shownColour ? Accent : TextSecondary));
      EXPECT_EQ(indicator->pixmap().cacheKey() != before, s.redrawn);
    }
  }
  testsupport::SetScheme(1);
}

TEST_F(UserRowTest, MicrophoneStates) {
  const struct {
    const char* state;
    const char* tooltip;
    bool picture;
  } kCases[] = {{"muted", "Their microphone is off", true},
                {"unmuted", "Their microphone is on", true},
                {"", "", false},
                {"Muted", "", false}};
  UserListItemWidget row(User("t1", "Ann", "user"));
  EXPECT_EQ(row.MicrophoneIndicator()->toolTip(), "Their microphone is on");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.state);
    row.SetAudioInputState(c.state);
    EXPECT_EQ(row.MicrophoneIndicator()->toolTip(), c.tooltip);
    EXPECT_EQ(!row.MicrophoneIndicator()->pixmap().isNull(), c.picture);
    if (c.picture) { EXPECT_EQ(PictureColour(row.MicrophoneIndicator()), Palette(Icon)); }
  }
}

// The mark stays while another tab is looked at, starts its countdown at the first sight of the
// session tab, fades and goes.
TEST_F(UserRowTest, TheNewcomerMarkFadesAfterTheSessionTabIsSeen) {
  {
    UserListItemWidget row(User("t1", "Ann", "user"));
    EXPECT_EQ(row.NewcomerTimer().interval(), 5000);
    EXPECT_TRUE(row.NewcomerTimer().isSingleShot());
  }
  UserListItemWidget row(User("t1", "Ann", "user"), nullptr, {.newcomerMs = 50, .fadeMs = 50});
  EXPECT_EQ(row.NewcomerLabel()->text(), "Newcomer");
  EXPECT_TRUE(row.NewcomerLabel()->isVisibleTo(&row));
  for (const char* tab : {R"({"current_tab":"contact_tab","is_user_click":true})",
                          R"({"current_tab":"settings_tab"})", R"({"current_tab":5})", "{}"}) {
    SCOPED_TRACE(tab);
    EXPECT_TRUE(row.UpdateTab(Parse(tab)));
    EXPECT_FALSE(row.NewcomerTimer().isActive());
  }
  EXPECT_FALSE(row.UpdateTab(Parse(R"({"current_tab":"session_tab","is_user_click":false})")));
  EXPECT_TRUE(row.NewcomerTimer().isActive());
  EXPECT_TRUE(row.NewcomerLabel()->isVisibleTo(&row));
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(row.NewcomerLabel()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  // Only the fade goes through the effect; until then the mark paints as any label does.
  EXPECT_FALSE(effect->isEnabled());
  EXPECT_TRUE(ProcessEventsUntil([&] { return !row.NewcomerLabel()->isVisibleTo(&row); }));
  EXPECT_TRUE(effect->isEnabled());
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
  // Seen once is seen: a later look changes nothing.
  EXPECT_FALSE(row.UpdateTab(Parse(R"({"current_tab":"session_tab"})")));
  EXPECT_FALSE(row.NewcomerTimer().isActive());
}

// Disposing closes what is open and deletes the row later; its requests stop.
TEST_F(UserRowTest, DisposeStopsTheRowAndDeletesItLater) {
  toolkittest::LogLines logs;
  QPointer<UserListItemWidget> row = new UserListItemWidget(User("t1", "Ann", "user"));
  row->UpdateTab(Parse(R"({"current_tab":"session_tab"})"));
  row->Dispose();
  EXPECT_FALSE(row->NewcomerTimer().isActive());
  EXPECT_EQ(row->NewcomerLabel()->graphicsEffect(), nullptr);
  row->PrivilegeAction("user")->trigger();
  EXPECT_FALSE(row.isNull());
  row->KickAction()->trigger();  // would block on the box if still connected
  EXPECT_TRUE(DeletedLater(row));
  EXPECT_EQ(logs.Count("UserListItemWidget: change privilege"), 0);
  EXPECT_EQ(logs.Count("UserListItemWidget: kick"), 0);
  EXPECT_EQ(logs.Count("UserListItemWidget: destroy"), 1);
}

// The kick box, answered by a click; the statistic on a recording Service pipe.
class RowKickTest : public UserRowTest {
 protected:
  // Triggers "Kick" and answers the box with `answer` once it is up; returns its text.
  QString KickAnswering(UserListItemWidget* row, QMessageBox::StandardButton answer) {
    QString text;
    bartest::WhenShown([row] { return row->KickBox() && row->KickBox()->isVisible(); }, [&text, row, answer] {
      text = row->KickBox()->text();
      row->KickBox()->button(answer)->click();
    });
    row->KickAction()->trigger();
    return text;
  }
};

TEST_F(RowKickTest, NoSendsNothingYesSendsTheStatisticThenTheSignal) {
  PresenceState::Instance()->SetSessionId("session-42");
  testsupport::RecordingPipe service{kServicePipe};
  service.Serve();
  const struct {
    const char* extra;
    const char* data;
  } kCases[] = {
      {R"(,"connection_type":"contact","email":"cleo@example.com")",
       R"({"contact_email":"cleo@example.com","session_id":"session-42","session_token":"t1"})"},
      {R"(,"connection_type":"invitation_url","email":"cleo@example.com")",
       R"({"session_id":"session-42","session_token":"t1","username":"Cleo <b>&</b>"})"},
      {R"(,"connection_type":"contact")",
       R"({"contact_email":"","session_id":"session-42","session_token":"t1"})"},
      {"", R"({"session_id":"session-42","session_token":"t1","username":"Cleo <b>&</b>"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extra);
    service.Clear();
    UserListItemWidget row(User("t1", "Cleo <b>&</b>", "user", c.extra));
    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(&row);
    // The name is text everywhere: the label shows it as it is, the box escaped.
    EXPECT_EQ(row.NameLabel()->text(), "Cleo <b>&</b>");
    EXPECT_EQ(row.NameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(KickAnswering(&row, QMessageBox::No),
              "Do you want to kick Cleo &lt;b&gt;&amp;&lt;/b&gt;?");
    EXPECT_EQ(row.KickBox()->windowTitle(), "Kick user");
    EXPECT_TRUE(recorder.Lines().isEmpty());
    KickAnswering(&row, QMessageBox::Yes);
    EXPECT_EQ(recorder.Lines(), QStringList({R"(OutKick("t1"))"}));
    // The send is done when the signal leaves: the statistic is recorded, nothing else.
    ASSERT_TRUE(service.WaitForCount(1));
    EXPECT_EQ(service.Received().size(), 1u);
    EXPECT_EQ(service.Received()[0],
              Parse(std::string(R"({"type":"send_statistics","data":{"type":"peer_kicked_by_host","data":)") +
                    c.data + "}}"));
  }
}

TEST_F(RowKickTest, WithoutACoreTheKickStillLeaves) {
  toolkittest::LogLines logs;
  UserListItemWidget row(User("t1", "Gus", "user"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&row);
  KickAnswering(&row, QMessageBox::Yes);
  EXPECT_EQ(recorder.Lines(), QStringList({R"(OutKick("t1"))"}));
  EXPECT_EQ(logs.Count("UserListItemWidget: peer kicked by host statistic failed."), 1);
}

// The participant leaves while the box asks: the box goes, nothing is sent or emitted.
TEST_F(RowKickTest, ALeaveWhileTheBoxAsksEndsTheKick) {
  testsupport::RecordingPipe service{kServicePipe};
  service.Serve();
  UserListWidget list;
  list.AddUser(User("t1", "Gus", "user"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  QPointer<UserListItemWidget> row = list.FindUser("t1");
  bartest::WhenShown([row] { return row && row->KickBox() && row->KickBox()->isVisible(); },
                     [&list] { list.RemoveUser(Parse(R"({"session_token":"t1"})")); });
  row->KickAction()->trigger();
  EXPECT_EQ(recorder.Lines(), QStringList({"OutRefreshNotificationBadge()"}));
  EXPECT_TRUE(DeletedLater(row));
  EXPECT_TRUE(service.Received().empty());
}

class UserListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::OffscreenApp(), nullptr);
    PresenceState::Instance()->UpdateSwapSessionForHost(false);
  }
};

// Privilege first (an unknown one with the administrators), then the names' bytes: upper case
// before lower case, a name before a longer one it begins; a new row before an equal one.
TEST_F(UserListTest, TheRowsOrder) {
  UserListWidget list;
  list.AddUser(User("u1", "bob", "user"));
  list.AddUser(User("a1", "Zoe", "administrator"));
  list.AddUser(User("u2", "Bob", "user"));
  list.AddUser(User("m1", "amy", "super_user"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"a1", "m1", "u2", "u1"}));
  const struct {
    Json::Value user;
    QStringList order;
  } kSteps[] = {
      {User("u3", "Bo", "user"), {"a1", "m1", "u3", "u2", "u1"}},
      {User("s1", "Al", "spectator"), {"a1", "m1", "u3", "u2", "u1", "s1"}},
      {User("x1", "Zz", "owner"), {"a1", "x1", "m1", "u3", "u2", "u1", "s1"}},
      {User("x2", "Ab", ""), {"x2", "a1", "x1", "m1", "u3", "u2", "u1", "s1"}},
      {User("u4", "bob", "user"), {"x2", "a1", "x1", "m1", "u3", "u2", "u4", "u1", "s1"}},
      {User("u5", "\xC3\x89mile", "user"), {"x2", "a1", "x1", "m1", "u3", "u2", "u4", "u1", "u5", "s1"}},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.user.toStyledString());
    list.AddUser(s.user);
    EXPECT_EQ(list.SessionTokens(), s.order);
  }
  EXPECT_EQ(list.NumberOfUsers(), 10);
}

// The local user ("0") never gets a row; descriptions without a string token are refused.
TEST_F(UserListTest, TheLocalUserAndTokenlessDescriptionsAreNeverListed) {
  toolkittest::LogLines logs;
  UserListWidget list;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  for (const char* user : {R"({"session_token":"0","username":"Me","privileges":"administrator"})",
                           R"({"session_token":0,"username":"Me"})", R"({"username":"Nobody"})",
                           R"("not an object")", "null"}) {
    list.AddUser(Parse(user));
  }
  EXPECT_EQ(list.NumberOfUsers(), 0);
  EXPECT_TRUE(list.FindUser("0") == nullptr);
  EXPECT_TRUE(recorder.Lines().isEmpty());
  EXPECT_EQ(logs.Count("UserListWidget: add user without session token refused."), 4);
  // Members of another type read as absent.
  list.AddUser(Parse(R"({"session_token":"t1","username":7,"privileges":["user"],"email":false})"));
  ASSERT_EQ(list.NumberOfUsers(), 1);
  EXPECT_EQ(list.FindUser("t1")->NameLabel()->text(), "");
  EXPECT_EQ(list.FindUser("t1")->PrivilegeLabel()->text(), "");
}

TEST_F(UserListTest, RenamesAndPrivilegeChangesMoveTheRow) {
  UserListWidget list;
  list.AddUser(User("a1", "Zoe", "administrator"));
  list.AddUser(User("m1", "amy", "super_user"));
  list.AddUser(User("u1", "Bob", "user"));
  list.AddUser(User("u2", "bob", "user"));
  const struct {
    const char* call;
    const char* token;
    const char* value;
    QStringList order;
  } kSteps[] = {
      {"privilege", "u2", "administrator", {"a1", "u2", "m1", "u1"}},
      {"rename", "u2", "Al", {"u2", "a1", "m1", "u1"}},
      {"rename", "a1", "zoe", {"u2", "a1", "m1", "u1"}},
      {"privilege", "a1", "spectator", {"u2", "m1", "u1", "a1"}},
      {"rename", "m1", "Amy", {"u2", "m1", "u1", "a1"}},
      {"privilege", "u1", "owner", {"u2", "u1", "m1", "a1"}},
      {"rename", "ghost", "x", {"u2", "u1", "m1", "a1"}},
      {"privilege", "ghost", "user", {"u2", "u1", "m1", "a1"}},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.call) + " " + s.token + " " + s.value);
    if (std::string(s.call) == "rename") {
      list.ChangeUserName(s.token, s.value);
    } else {
      list.ChangePrivileges(s.token, s.value);
    }
    EXPECT_EQ(list.SessionTokens(), s.order);
  }
  EXPECT_EQ(list.FindUser("u2")->NameLabel()->text(), "Al");
  EXPECT_EQ(list.FindUser("u2")->PrivilegeLabel()->text(), "Administrator");
  EXPECT_EQ(list.UserDescription("u2")["username"], "Al");
  EXPECT_EQ(list.UserDescription("u2")["privileges"], "administrator");
  EXPECT_EQ(list.FindUser("u1")->PrivilegeLabel()->text(), "User");
  EXPECT_EQ(list.UserDescription("u1")["privileges"], "owner");
}

TEST_F(UserListTest, InputTokenFollowsOnlyTheTokenMode) {
  UserListWidget list;
  list.AddUser(User("a", "Ann", "user", R"(,"input_token":true)"));
  list.AddUser(User("b", "Bo", "user"));
  const auto tokens = [&list] {
    QString seen;
    for (const QString& token : list.SessionTokens()) {
      const Json::Value d = list.UserDescription(token);
      // The row shows who holds the token, not who held it last.
      const bool shown = !list.FindUser(token)->InputTokenIndicator()->isHidden();
      seen += token + ":" + (d["input_token"].asBool() ? "1" : "0") +
              (d["old_input_token"].asBool() ? "1" : "0") + (shown ? "*" : "") + " ";
    }
    return seen.trimmed();
  };
  EXPECT_EQ(tokens(), "a:10* b:00");
  const struct {
    const char* mode;  // null: no InInputMode call first
    const char* owner;
    const char* expected;
  } kSteps[] = {
      {nullptr, "b", "a:10* b:00"},        {"synchronized", "b", "a:10* b:00"},
      {"Token", "b", "a:10* b:00"},        {"token", "b", "a:00 b:10*"},
      {nullptr, "nobody", "a:00 b:00"},   {nullptr, "a", "a:10* b:00"},
      {"", "b", "a:10* b:00"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.mode ? s.mode : "(unchanged)") + " " + s.owner);
    if (s.mode) list.InInputMode(s.mode);
    list.ChangeInputTokenOwner(s.owner, true);
    EXPECT_EQ(tokens(), s.expected);
  }
  list.SetOldInputToken("b");
  EXPECT_EQ(tokens(), "a:10* b:01");
  list.SetOldInputToken("nobody");
  EXPECT_EQ(tokens(), "a:10* b:00");
}

// In a column as the session tab holds it: after joins at the top, in the middle and at the
// bottom, renames, privilege changes, leaves and a narrower column, every row is shown in its
// order at its 55 px step across the whole width, and the list is as tall as its rows.
TEST_F(UserListTest, RowsStackInTheirOrderAtTheColumnsWidth) {
  QWidget window;
  window.resize(480, 900);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  auto* list = new UserListWidget();
  column->addWidget(list);
  window.show();
  const auto stacked = [&](int width) {
    const QStringList tokens = list->SessionTokens();
    if (list->height() != tokens.size() * 55 || list->width() != width) return false;
    for (int i = 0; i < tokens.size(); ++i) {
      const UserListItemWidget* row = list->FindUser(tokens[i]);
      if (row->geometry() != QRect(0, i * 55, width, 55) || !row->isVisible()) return false;
    }
    return true;
  };
  EXPECT_TRUE(ProcessEventsUntil([&] { return list->height() == 0; }));
  const struct {
    const char* step;
    const char* token;
    const char* value;
    QStringList order;
  } kSteps[] = {
      {"join", "m", "Mia", {"m"}},
      {"join", "z", "Zed", {"m", "z"}},
      {"join", "a", "Abe", {"a", "m", "z"}},
      {"join", "n", "Noa", {"a", "m", "n", "z"}},
      {"join", "q", "Quinn", {"a", "m", "n", "q", "z"}},
      {"rename", "z", "Al", {"a", "z", "m", "n", "q"}},
      {"privilege", "a", "spectator", {"z", "m", "n", "q", "a"}},
      {"privilege", "q", "administrator", {"q", "z", "m", "n", "a"}},
      {"leave", "m", "", {"q", "z", "n", "a"}},
      {"leave", "q", "", {"z", "n", "a"}},
      {"leave", "a", "", {"z", "n"}},
      {"join", "b", "Bea", {"z", "b", "n"}},
      {"leave", "b", "", {"z", "n"}},
      {"leave", "z", "", {"n"}},
      {"leave", "n", "", {}},
      {"join", "c", "Cal", {"c"}},
  };
  for (const auto& s : kSteps) {
    const std::string step = s.step;
    SCOPED_TRACE(step + " " + s.token + " " + s.value);
    if (step == "join") list->AddUser(User(s.token, s.value, "user"));
    if (step == "rename") list->ChangeUserName(s.token, s.value);
    if (step == "privilege") list->ChangePrivileges(s.token, s.value);
    if (step == "leave") {
      list->RemoveUser(Parse(std::string(R"({"session_token":")") + s.token + R"("})"));
    }
    EXPECT_EQ(list->SessionTokens(), s.order);
    EXPECT_TRUE(ProcessEventsUntil([&] { return stacked(480); }));
  }
  list->AddUser(User("d", "Di", "user"));
  window.resize(400, 900);
  EXPECT_TRUE(ProcessEventsUntil([&] { return stacked(400); }));
  // No narrower than its rows' least width: the column's own minimum follows it.
  EXPECT_EQ(list->minimumSizeHint().width(), list->FindUser("c")->minimumSizeHint().width());
  EXPECT_GE(window.minimumSizeHint().width(), list->FindUser("c")->minimumSizeHint().width());
}

// A removal that found no row is silent; a real one signals once the row is out.
TEST_F(UserListTest, RemovalOfUnknownAndKnownTokens) {
  UserListWidget list;
  list.AddUser(User("a", "Ann", "user"));
  list.AddUser(User("b", "Bo", "user"));
  std::vector<int> countsWhenSignalled;
  QObject::connect(&list, &UserListWidget::OutRefreshNotificationBadgeSignal, &list,
                   [&] { countsWhenSignalled.push_back(list.NumberOfUsers()); });
  for (const char* user : {R"({"session_token":"zz"})", "{}", R"({"session_token":["a"]})",
                           R"("a")"}) {
    list.RemoveUser(Parse(user));
  }
  EXPECT_TRUE(countsWhenSignalled.empty());
  QPointer<UserListItemWidget> row = list.FindUser("a");
  list.RemoveUser(Parse(R"({"session_token":"a"})"));
  EXPECT_EQ(countsWhenSignalled, std::vector<int>({1}));
  EXPECT_EQ(list.SessionTokens(), QStringList({"b"}));
  EXPECT_TRUE(list.UserDescription("a").isNull());
  EXPECT_TRUE(DeletedLater(row));
}

TEST_F(UserListTest, SoleParticipantPresentersAndLinks) {
  UserListWidget list;
  EXPECT_TRUE(list.SoleParticipant().isNull());
  list.AddUser(User("a", "Ann", "user"));
  EXPECT_EQ(list.SoleParticipant()["username"], "Ann");
  list.SetPresenters({{"b", true}});
  list.AddUser(User("b", "Bo", "user"));
  EXPECT_TRUE(list.SoleParticipant().isNull());
  UserListItemWidget* a = list.FindUser("a");
  UserListItemWidget* b = list.FindUser("b");
  EXPECT_FALSE(a->SharingIndicator()->isVisibleTo(a));
  EXPECT_TRUE(b->SharingIndicator()->isVisibleTo(b));
  EXPECT_EQ(b->SharingIndicator()->toolTip(), "Sharing their screen");
  list.SetPresenters({{"a", false}});
  EXPECT_TRUE(a->SharingIndicator()->isVisibleTo(a));
  EXPECT_EQ(a->SharingIndicator()->toolTip(), "Sharing their screen, click to see it");
  EXPECT_FALSE(b->SharingIndicator()->isVisibleTo(b));
  list.SetPresenters({});
  EXPECT_FALSE(a->SharingIndicator()->isVisibleTo(a));

  list.AudioInputState("a", "muted");
  EXPECT_EQ(a->MicrophoneIndicator()->toolTip(), "Their microphone is off");
  list.EnablePeerIceStatistics("a", false);
  EXPECT_FALSE(a->PrivilegesMenu()->menuAction()->isEnabled());
  EXPECT_EQ(a->QualityIndicator()->Quality(), 0);
  list.UpdateNetworkStatus("a", Parse(R"({"cand_type":"relay"})"));
  EXPECT_EQ(a->QualityIndicator()->Quality(), 0);
  list.EnablePeerIceStatistics("a", true);
  EXPECT_TRUE(a->PrivilegesMenu()->menuAction()->isEnabled());
  list.UpdateNetworkStatus("a", Parse(R"({"cand_type":"relay"})"));
  list.UpdateNetworkStatus("b", Parse(R"({"cand_type":"srflx"})"));
  EXPECT_EQ(a->QualityIndicator()->Quality(), 3);
  EXPECT_EQ(b->QualityIndicator()->Quality(), 4);
  list.EnablePeerIceStatistics("nobody", false);

  // The rows' requests leave as the list's own.
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  a->PrivilegeAction("spectator")->trigger();
  emit a->OutGiveInputTokenSignal("a");
  emit a->OutRemoveTokenSignal();
  a->NetworkQualityRequest();
  EXPECT_EQ(recorder.Lines(), QStringList({R"(OutPrivileges("a","spectator"))",
                                           R"(OutGiveInputToken("a"))", "OutRemoveToken()",
                                           R"(OutNetworkQualityRequest("a"))"}));
}

// The list's rows as the session tab sees them after each tab information.
TEST_F(UserListTest, PendingNewcomers) {
  UserListWidget list;
  list.SetRowTimes({.newcomerMs = 3600 * 1000});  // the countdowns stay visible to the end
  EXPECT_FALSE(list.HasPendingNewcomer(Parse(R"({"current_tab":"contact_tab"})")));
  list.AddUser(User("a", "Ann", "user"));
  list.AddUser(User("b", "Bo", "user"));
  const struct {
    const char* add;  // a row added before the call, or null
    const char* tab;
    bool pending;
    bool aTimer;
    bool bTimer;
  } kSteps[] = {
      {nullptr, "contact_tab", true, false, false},
      {nullptr, "session_tab", false, true, true},
      {nullptr, "contact_tab", false, true, true},
      {"c", "contact_tab", true, true, true},
      {nullptr, "session_tab", false, true, true},
      {nullptr, "session_tab", false, true, true},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.add ? s.add : "") + " " + s.tab);
    if (s.add) list.AddUser(User(s.add, s.add, "user"));
    EXPECT_EQ(list.HasPendingNewcomer(Parse(std::string(R"({"current_tab":")") + s.tab + R"(","is_user_click":true})")), s.pending);
    EXPECT_EQ(list.FindUser("a")->NewcomerTimer().isActive(), s.aTimer);
    EXPECT_EQ(list.FindUser("b")->NewcomerTimer().isActive(), s.bTimer);
  }
}

// Each participant's dialog shows that participant's link of the local user's session.
TEST_F(UserListTest, OneStatisticsDialogPerParticipant) {
  statstest::ClearStore();
  statstest::Feed("host", "a", {R"({"rtt_ms":500})", R"({"rtt_ms":500})", R"({"rtt_ms":500})"});
  const auto verdict = [](NCStatisticsDialog* dialog) {
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("verdict_title"));
    return title ? title->text() : QString("<none>");
  };
  UserListWidget list;
  list.AddUser(User("a", "Ann", "user"));
  list.AddUser(User("b", "Bo", "user"));
  list.FindUser("a")->StatisticsAction()->trigger();
  QPointer<NCStatisticsDialog> first = list.StatisticsDialog("a");
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->SessionToken(), "a");
  EXPECT_EQ(first->windowTitle(), "Statistics of the connection with Ann");
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(verdict(first), "Poor connection");
  first->close();
  list.ChangeUserName("a", "Anna");
  emit list.FindUser("a")->QualityIndicator()->ClickedSignal();
  EXPECT_EQ(list.StatisticsDialog("a"), first.data());
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "Statistics of the connection with Anna");

  list.FindUser("b")->StatisticsAction()->trigger();
  QPointer<NCStatisticsDialog> second = list.StatisticsDialog("b");
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(second.data(), first.data());
  EXPECT_EQ(verdict(second), "Measuring the connection...");

  list.RemoveUser(Parse(R"({"session_token":"a"})"));
  EXPECT_EQ(list.StatisticsDialog("a"), nullptr);
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(DeletedLater(first));
  list.CloseAllStatistics();
  EXPECT_EQ(list.StatisticsDialog("b"), nullptr);
  EXPECT_TRUE(DeletedLater(second));

  // The list takes the dialogs still open with it.
  QPointer<NCStatisticsDialog> third;
  {
    UserListWidget other;
    other.AddUser(User("c", "Cy", "user"));
    other.FindUser("c")->StatisticsAction()->trigger();
    third = other.StatisticsDialog("c");
    ASSERT_FALSE(third.isNull());
  }
  EXPECT_TRUE(third.isNull());
}

// A participant announced again: one row, the new description and place, no second notice.
TEST_F(UserListTest, ARepeatedAddUserUpdatesTheOneRow) {
  QWidget mainWindow;  // never shown: notices come up
  NotificationManager::Instance()->Init(&mainWindow);
  UserListWidget list;
  list.AddUser(User("a", "Zed", "user"));
  list.AddUser(User("t", "Tom", "user", R"(,"input_token":true)"));
  list.FindUser("t")->SetOldInputToken(true);
  EXPECT_EQ(CurrentUserCard(), "Tom | has joined your session");
  NotificationManager::Instance()->CloseNotification();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  list.AddUser(User("t", "Al", "administrator", R"(,"audio_input_state":"muted","email":"al@example.com")"));
  EXPECT_EQ(list.NumberOfUsers(), 2);
  EXPECT_EQ(list.SessionTokens(), QStringList({"t", "a"}));
  UserListItemWidget* row = list.FindUser("t");
  EXPECT_EQ(row->NameLabel()->text(), "Al");
  EXPECT_EQ(row->PrivilegeLabel()->text(), "Administrator");
  EXPECT_EQ(row->MicrophoneIndicator()->toolTip(), "Their microphone is off");
  EXPECT_EQ(list.UserDescription("t")["email"], "al@example.com");
  EXPECT_EQ(list.UserDescription("t")["input_token"], false);
  EXPECT_EQ(list.UserDescription("t")["old_input_token"], false);
  EXPECT_EQ(CurrentUserCard(), "");
  EXPECT_EQ(recorder.Lines(), QStringList({"OutRefreshNotificationBadge()"}));
  // One leave empties it.
  list.RemoveUser(Parse(R"({"session_token":"t"})"));
  EXPECT_EQ(list.SessionTokens(), QStringList({"a"}));
  NotificationManager::DeleteInstance();
}

// Joins and leaves are announced while the main window is hidden or minimised, not while the
// session ends or the host swaps, and a click on the notice brings the window back.
TEST_F(UserListTest, JoinAndLeaveNotices) {
  QWidget mainWindow;
  NotificationManager::Instance()->Init(&mainWindow);
  QWidget window;
  auto* list = new UserListWidget(&window);
  const struct {
    const char* step;
    const char* token;
    const char* card;  // "" for none
  } kSteps[] = {
      {"add", "a", "Ann | has joined your session"},
      {"add", "b", "Bo | has joined your session"},
      {"rename", "a", ""},
      {"remove", "a", "Annie | has quit your session"},
      {"remove", "zz", ""},
      {"swap", "b", ""},
      {"add", "a", "Ann | has joined your session"},
      {"add", "b", "Bo | has joined your session"},
      {"ending", "a", ""},
      {"remove", "b", ""},
      {"add", "c", "Cy | has joined your session"},
      {"remove", "c", "Cy | has quit your session"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.step) + " " + s.token);
    NotificationManager::Instance()->CloseNotification();
    const std::string step = s.step;
    const std::string names[] = {"a", "Ann", "b", "Bo", "c", "Cy"};
    std::string name;
    for (int i = 0; i < 6; i += 2) {
      if (names[i] == s.token) name = names[i + 1];
    }
    if (step == "add") list->AddUser(User(s.token, name, "user"));
    if (step == "rename") list->ChangeUserName(s.token, "Annie");
    if (step == "remove") list->RemoveUser(Parse(std::string(R"({"session_token":")") + s.token + R"("})"));
    if (step == "swap") {
      PresenceState::Instance()->UpdateSwapSessionForHost(true);
      list->RemoveUser(Parse(std::string(R"({"session_token":")") + s.token + R"("})"));
      PresenceState::Instance()->UpdateSwapSessionForHost(false);
    }
    if (step == "ending") {
      list->SetSessionEnding();
      list->RemoveUser(Parse(std::string(R"({"session_token":")") + s.token + R"("})"));
    }
    EXPECT_EQ(CurrentUserCard(), s.card);
  }
  // The main window in sight: nothing comes up.
  mainWindow.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return mainWindow.isVisible(); }));
  list->AddUser(User("d", "Di", "user"));
  EXPECT_EQ(CurrentUserCard(), "");
  mainWindow.hide();
  // A click on a notice shows the list's window normally.
  list->AddUser(User("e", "Ed", "user"));
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(window.isVisible());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(card, &press);
  EXPECT_TRUE(window.isVisible());
  NotificationManager::DeleteInstance();
}

// On a display of the test's own: the mouse over a row shows "More", the menu opens under it,
// and a privilege chosen there leaves and closes the menu.
class RowHoverTest : public bartest::BarDisplayTest {};

TEST_F(RowHoverTest, MoreOnHoverAndAPrivilegeFromTheMenu) {
  UserListWidget list;
  list.resize(480, 200);
  list.AddUser(User("a", "Ann", "user"));
  list.AddUser(User("b", "Bo", "user"));
  ASSERT_TRUE(Place(&list, QPoint(200, 150)));
  UserListItemWidget* a = list.FindUser("a");
  UserListItemWidget* b = list.FindUser("b");
  EXPECT_TRUE(list.CanOpenUserMenu("a"));
  EXPECT_FALSE(list.CanOpenUserMenu("nobody"));
  EXPECT_FALSE(a->MoreButton()->isVisible());
  ASSERT_TRUE(Xdo(At(a, QPoint(100, 27))));
  ASSERT_TRUE(ProcessEventsUntil([&] { return a->MoreButton()->isVisible(); }));
  EXPECT_EQ(a->MoreButton()->toolTip(), "More");
  EXPECT_FALSE(b->MoreButton()->isVisible());
  ASSERT_TRUE(Xdo(At(b, QPoint(100, 27))));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return b->MoreButton()->isVisible() && !a->MoreButton()->isVisible(); }));

  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  QRect menuAt;
  QRect buttonAt;
  bartest::WhenShown([b] { return testsupport::Exposed(b->MainMenu()); }, [&, b] {
    menuAt = b->MainMenu()->geometry();
    buttonAt = QRect(b->MoreButton()->mapToGlobal(QPoint(0, 0)), b->MoreButton()->size());
    EXPECT_EQ(b->MainMenu()->actions().size(), 3);
    EXPECT_EQ(b->MainMenu()->actions()[2]->text(), "Statistics");
    EXPECT_TRUE(ClickAt(b->MainMenu(),
                        b->MainMenu()->actionGeometry(b->PrivilegesMenu()->menuAction()).center()));
    bartest::WhenShown([b] { return testsupport::Exposed(b->PrivilegesMenu()); }, [&, b] {
      // The sub-menu opens to the left of the menu.
      EXPECT_LE(b->PrivilegesMenu()->geometry().right(), b->MainMenu()->geometry().left());
      EXPECT_TRUE(b->PrivilegeAction("user")->isChecked());
      EXPECT_TRUE(ClickAt(b->PrivilegesMenu(),
                          b->PrivilegesMenu()->actionGeometry(b->PrivilegeAction("super_user")).center()));
    });
  });
  ASSERT_TRUE(Click(b->MoreButton()));
  ASSERT_TRUE(recorder.WaitFor(R"(OutPrivileges("b","super_user"))"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !b->MainMenu()->isVisible(); }));
  EXPECT_EQ(menuAt.top(), buttonAt.bottom() + 1 + 8);
  EXPECT_EQ(menuAt.right(), buttonAt.right());
  EXPECT_GE(menuAt.width(), 180);
  EXPECT_EQ(b->PrivilegeLabel()->text(), "User");
  list.ChangePrivileges("b", "super_user");
  EXPECT_EQ(b->PrivilegeLabel()->text(), "Moderator");

  // The mouse leaves the list: the button goes.
  ASSERT_TRUE(Xdo("mousemove --sync 5 5"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !b->MoreButton()->isVisible(); }));

  // The session tab's way in: the menu at a point, its top-right corner there.
  const QPoint corner = list.mapToGlobal(QPoint(400, 40));
  list.OpenUserMenu("a", corner);
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(a->MainMenu()); }));
  EXPECT_EQ(a->MainMenu()->geometry().topRight() + QPoint(1, 0), corner);
  a->MainMenu()->close();
}

// A click on a presenter's screen picture asks for that screen.
TEST_F(RowHoverTest, AClickOnTheScreenPictureAsksForThatScreen) {
  UserListWidget list;
  list.resize(480, 120);
  list.AddUser(User("p", "Pat", "user"));
  list.SetPresenters({{"p", false}});
  ASSERT_TRUE(Place(&list, QPoint(200, 150)));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&list);
  ASSERT_TRUE(Click(list.FindUser("p")->SharingIndicator()));
  ASSERT_TRUE(recorder.WaitFor(R"(OutShowScreen("p"))"));
}

// Joins at the top, in the middle and at the bottom of a list longer than its viewport, as the
// session tab holds it, scrolled to the top and half way: after each join the screen shows what
// the viewport draws afresh. A join that shifts the rows on screen copies their pixels instead
// of painting them; none may be left stale.
TEST_F(RowHoverTest, JoinsAnywhereShowTheListAsDrawnAfresh) {
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    QScrollArea area;
    area.resize(520, 400);
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* container = new QWidget();
    container->setStyleSheet(
        ColorManager::Instance()->ResolveTokens(".QWidget { background-color:@surface; }"));
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    auto* list = new UserListWidget();
    column->addWidget(list);
    area.setWidget(container);
    // The pointer away from the rows, whose "More" shows on hover.
    ASSERT_TRUE(Xdo("mousemove 1 1"));
    ASSERT_TRUE(Place(&area, QPoint(100, 100)));
    QWidget* viewport = area.viewport();
    const auto drawn_afresh = [&] {
      const QImage seen = testsupport::ScreenShot(
          QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size())).convertToFormat(
          QImage::Format_RGB32);
      return seen == viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Each name's place: in turn below the rows shown, at the top, at the bottom, in between.
    const char* const names[] = {"Mia", "Noa", "Oli", "Pia", "Quinn", "Ray", "Sue", "Tom",
                                 "Amy", "Bea", "Zed", "Cal", "Nia", "Ann", "Uma", "Abe"};
    int joined = 0;
    for (const char* name : names) {
      if (joined == 12) area.verticalScrollBar()->setValue(3 * 55 + 20);
      list->AddUser(User(std::string("t") + name, name, "user"));
      ++joined;
      EXPECT_TRUE(ProcessEventsUntil([&] { return list->height() == joined * 55 && drawn_afresh(); }))
          << scheme.name << ": after " << name << " joined";
    }
  }
  testsupport::SetScheme(1);
}

// A list of several rows as the session tab shows it, in both schemes.
TEST_F(RowHoverTest, ScreenshotsLightAndDark) {
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // In a column as in the session tab, which gives the list its width.
    QWidget window;
    window.resize(520, 300);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* list = new UserListWidget();
    column->addWidget(list);
    column->addStretch();
    list->AddUser(User("a", "Zoe Administrator", "administrator", R"(,"email":"zoe@example.com")"));
    list->AddUser(User("m", "amy", "super_user", R"(,"audio_input_state":"muted")"));
    list->AddUser(User("b", "Bob with a name long enough to be elided at the label's width",
                       "user"));
    list->AddUser(User("s", "Sam", "spectator", R"(,"audio_input_state":"")"));
    list->SetPresenters({{"a", true}, {"b", false}});
    list->UpdateNetworkStatus("m", Parse(R"({"cand_type":"srflx"})"));
    list->UpdateNetworkStatus("b", Parse(R"({"cand_type":"relay"})"));
    list->EnablePeerIceStatistics("s", false);
    list->FindUser("a")->UpdateTab(Parse(R"({"current_tab":"session_tab"})"));
    list->FindUser("a")->HideNewcomerLabel();
    window.setStyleSheet(
        ColorManager::Instance()->ResolveTokens("QWidget#shot { background-color:@surface; }"));
    window.setObjectName("shot");
    ASSERT_TRUE(Place(&window, QPoint(100, 100)));
    ASSERT_TRUE(Xdo(At(list->FindUser("m"), QPoint(100, 27))));
    ASSERT_TRUE(ProcessEventsUntil([&] { return list->FindUser("m")->MoreButton()->isVisible(); }));
    EXPECT_EQ(list->height(), 4 * 55);
    EXPECT_EQ(list->width(), 520);
    testsupport::SaveRendered(&window, std::string("host-user-list-") + scheme.name);
    ASSERT_TRUE(Xdo("mousemove --sync 5 5"));
  }
  testsupport::SetScheme(1);
}

}  // namespace
