// The contact rows under a real pointer: which session buttons a hovered row offers for each
// relation, presence and local call state, what its buttons send, and how rows look in the light
// and dark schemes.

#include <gtest/gtest.h>

#include <chrono>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>

#include "gui/app/presence-state.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/main/onboarding.h"
#include "gui/session/split-share-button.h"
#include "gui/toolkit/avatar-picture-cache.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/menu.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"
#include "support/qt-printers.h"

namespace {

using testsupport::Parse;
using testsupport::ProcessEventsUntil;
using testsupport::RecordingPipe;

std::string RowRecord(const char* status, const char* email, bool online, const char* user_status,
                   const char* name, const char* group = "") {
  Json::Value record(Json::objectValue);
  record["contact_status"] = status;
  record["email"] = email;
  record["uid"] = std::string("u-") + email;
  record["username"] = name;
  record["online"] = online;
  record["user_status"] = user_status;
  record["contact_group"] = group;
  return record.toStyledString();
}

class ContactRowTest : public ::testing::Test {
 protected:
  static Json::Value GetList() {
    return Parse(
        R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)" +
        RowRecord("Added", "on@x", true, "Available", "Olive Online", "Team") + "," +
        RowRecord("Added", "call@x", true, "InCall", "Carl Calling") + "," +
        RowRecord("Added", "off@x", false, "", "Otto Offline", "Team") + "," +
        RowRecord("Pending", "pen@x", false, "", "Pen") + "," +
        RowRecord("Approval", "app@x", false, "", "App") + "]}}");
  }
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::App();
    service_ = std::make_unique<RecordingPipe>("Velnor_Service_CP");
    service_->Serve();
    PresenceState::Instance()->InConnectionStatus(
        "user_data", Parse(R"({"email":"me@x.io","username":"Me","uid":"m-own"})"));
    window_ = std::make_unique<QWidget>();
    window_->resize(ContactListWidget::kRowWidth, 6 * ContactListWidget::kRowHeight);
    list_ = new ContactListWidget(window_.get());
    list_->setGeometry(0, 0, ContactListWidget::kRowWidth, 6 * ContactListWidget::kRowHeight);
    recorder_.RecordEverySignal(list_);
    list_->Init();
    list_->InMessageContact(GetList());
    list_->SetVisibleRange(0, 400);
    ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
  }

  void TearDown() override {
    window_.reset();
  }

  bool Xdo(const std::string& arguments) const {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }
  ContactListItemWidget* RowOf(const QString& email) const {
    for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
      ContactListItemWidget* row = list_->Row(r);
      if (row && !row->isHidden() && row->Email() == email) return row;
    }
    return nullptr;
  }
  // Moves the real pointer onto the row's name and waits until the row takes it as hovered.
  bool Hover(ContactListItemWidget* row) {
    const QPoint point = row->mapToGlobal(QPoint(120, 12));
    return Xdo("mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y())) &&
           ProcessEventsUntil([&] { return row->IsHovered(); });
  }
  bool LeaveAll() {
    const QPoint outside = window_->mapToGlobal(QPoint(window_->width() + 40, 10));
    return Xdo("mousemove " + std::to_string(outside.x()) + " " + std::to_string(outside.y())) &&
           ProcessEventsUntil([&] {
             for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
               if (list_->Row(r) && list_->Row(r)->IsHovered()) return false;
             }
             return true;
           });
  }
  bool Click(QWidget* widget) {
    const QPoint center = widget->mapToGlobal(widget->rect().center());
    return Xdo("mousemove " + std::to_string(center.x()) + " " + std::to_string(center.y()) +
               " click 1");
  }
  // The row's visible controls, named by what they say.
  static QStringList Shown(ContactListItemWidget* row) {
    QStringList shown;
    for (SplitShareButton* call : row->findChildren<SplitShareButton*>()) {
      if (call->isVisible()) shown << "call";
    }
    for (QPushButton* button : row->findChildren<QPushButton*>()) {
      bool inCall = false;
      for (SplitShareButton* call : row->findChildren<SplitShareButton*>()) {
        inCall = inCall || call->isAncestorOf(button);
      }
      if (!button->isVisible() || inCall) continue;
      shown << (button->text().isEmpty() ? button->toolTip() : button->text());
    }
    for (QLabel* label : row->findChildren<QLabel*>()) {
      const QString text = label->text();
      if (label->isVisible() && (text.endsWith(" sent") || text.contains("missed call"))) {
        shown << text;
      }
    }
    shown.sort();
    return shown;
  }

  testsupport::PrivateDisplay display_;
  std::unique_ptr<RecordingPipe> service_;
  std::unique_ptr<QWidget> window_;
  ContactListWidget* list_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(ContactRowTest, HoverOffersTheSessionButtonsOfEachContact) {
  // The rows' one-time tips would stand over the buttons clicked here.
  service_->SetReply("update_config_file", testsupport::StatusReply("ok"));
  Onboarding::MarkSeen("contact_call");
  Onboarding::MarkSeen("contact_chat");
  // Local state "in_call_state_none".
  const struct {
    const char* email;
    QStringList still;
    QStringList hovered;
  } rows[] = {
      {"on@x", {}, {"Private chat", "call"}},
      {"call@x", {}, {"Join", "Private chat"}},
      {"off@x", {}, {}},
      {"pen@x", {"Cancel"}, {"Cancel"}},
      {"app@x", {"Accept", "Refuse"}, {"Accept", "Refuse"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.email);
    ContactListItemWidget* widget = RowOf(row.email);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(LeaveAll());
    EXPECT_EQ(Shown(widget), row.still);
    recorder_.Clear();
    ASSERT_TRUE(Hover(widget));
    EXPECT_EQ(Shown(widget), row.hovered);
    // Without missed calls, entering a row changes nothing in the list.
    EXPECT_EQ(recorder_.Lines(), QStringList{});
  }

  // Join on a contact in a call: the request goes out built from the entry, "Request sent"
  // shows and Join is no longer offered.
  ContactListItemWidget* calling = RowOf("call@x");
  ASSERT_TRUE(Hover(calling));
  QPushButton* join = nullptr;
  for (QPushButton* button : calling->findChildren<QPushButton*>()) {
    if (button->text() == "Join") join = button;
  }
  ASSERT_NE(join, nullptr);
  recorder_.Clear();
  ASSERT_TRUE(Click(join));
  ASSERT_TRUE(recorder_.WaitForSignal("OutInviteContactSignal"));
  EXPECT_TRUE(recorder_.Lines().contains(
      R"(OutInviteContact({"action":"join_session_request","email":"call@x","sender_email":"me@x.io","sender_uid":"m-own","sender_username":"Me","uid":"u-call@x","username":"Carl Calling"}))"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return Shown(calling).contains("Request sent"); }));
  EXPECT_FALSE(Shown(calling).contains("Join"));

  // Accept on a request.
  recorder_.Clear();
  ContactListItemWidget* request = RowOf("app@x");
  for (QPushButton* button : request->findChildren<QPushButton*>()) {
    if (button->text() == "Accept") {
      ASSERT_TRUE(Click(button));
    }
  }
  ASSERT_TRUE(recorder_.WaitFor(R"(OutContactMessage({"action":"approve","email":"app@x"}))"));

  // The chat button opens the conversation's window.
  ContactListItemWidget* online = RowOf("on@x");
  ASSERT_TRUE(Hover(online));
  QPushButton* chat = nullptr;
  for (QPushButton* button : online->findChildren<QPushButton*>()) {
    if (button->toolTip() == "Private chat") chat = button;
  }
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(Click(chat));
  EXPECT_TRUE(ProcessEventsUntil([&] {
    QWidget* window = list_->ChatWindow("m-ownu-on@x");
    return window && window->isVisible();
  }));

}

// Runs `step` once `ready` holds, from the event loop, so that it also runs inside the modal
// loops of menus and boxes. A step never ready fails the test and closes the menu or box
// waiting for it: its modal loop would otherwise hold the test until the suite's time-out.
void WhenReady(std::function<bool()> ready, std::function<void()> step) {
  auto* poll = new QTimer;
  poll->setInterval(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  QObject::connect(poll, &QTimer::timeout, [poll, ready, step, deadline] {
    if (!ready()) {
      if (std::chrono::steady_clock::now() < deadline) return;
      ADD_FAILURE() << "a step of the menu or box was never ready";
      poll->stop();
      poll->deleteLater();
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    poll->stop();
    poll->deleteLater();
    step();
  });
  poll->start();
}

QMessageBox* ModalBox(const QString& title) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  return box && box->isVisible() && box->windowTitle() == title ? box : nullptr;
}

TEST_F(ContactRowTest, ContextMenuMovesAndRemovesContacts) {
  ContactListItemWidget* pending = RowOf("pen@x");
  ContactListItemWidget* inGroup = RowOf("on@x");
  ContactListItemWidget* noGroup = RowOf("call@x");
  ASSERT_TRUE(pending && inGroup && noGroup);
  auto rightClick = [&](ContactListItemWidget* row) {
    const QPoint point = row->mapToGlobal(QPoint(120, 12));
    return Xdo("mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) +
               " click 3");
  };
  // A request has no menu.
  ASSERT_TRUE(rightClick(pending));

  // A contact in a group: "Move to group" with its group checked, and "Remove from group".
  QStringList seen;
  WhenReady([&] { return inGroup->ContextMenu()->isVisible(); },
            [&] {
              Menu* groups = inGroup->GroupMenu();
              seen << groups->title();
              for (QAction* action : groups->actions()) {
                seen << (action->isSeparator() ? "-" : action->text() +
                                                         (action->isChecked() ? " (checked)" : ""));
              }
              for (QAction* action : inGroup->ContextMenu()->actions()) {
                if (action->isVisible() && action->menu() == nullptr) seen << action->text();
              }
              EXPECT_FALSE(pending->ContextMenu()->isVisible());
              // Real keys: down to "Remove from group", chosen.
              Xdo("key Down Down Return");
            });
  recorder_.Clear();
  ASSERT_TRUE(rightClick(inGroup));
  ASSERT_TRUE(recorder_.WaitFor(
      R"(OutContactMessage({"action":"contact_group","contact_group":"","email":"on@x"}))"));
  EXPECT_EQ(seen, (QStringList{"Move to group", "Team (checked)", "-", "New group...",
                               "Remove from group", "Remove user"}));

  // A new group typed into the box: the reserved name is refused, a known name in other letter
  // case is taken as that group.
  QString refusal;
  bool refusedOk = true;
  WhenReady([&] { return noGroup->ContextMenu()->isVisible(); },
            [&] { Xdo("key Down Right Down Return"); });
  // Typed only once the box has the keyboard: keys that reach the list window first are
  // refused there, since the box is modal.
  WhenReady([&] {
              QMessageBox* box = ModalBox("New group");
              return box && QApplication::activeWindow() == box;
            },
            [&] {
              Xdo("type '  all '");
              WhenReady(
                  [&] {
                    QMessageBox* box = ModalBox("New group");
                    auto* error = box ? box->findChild<QLabel*>("new_group_error") : nullptr;
                    return error && error->isVisible();
                  },
                  [&] {
                    QMessageBox* box = ModalBox("New group");
                    refusal = box->findChild<QLabel*>("new_group_error")->text();
                    refusedOk = box->button(QMessageBox::Ok)->isEnabled();
                    Xdo("key ctrl+a type 'tEAM'");
                    WhenReady(
                        [&] {
                          QMessageBox* shown = ModalBox("New group");
                          return shown && shown->button(QMessageBox::Ok)->isEnabled();
                        },
                        [&] { Xdo("key Return"); });
                  });
            });
  recorder_.Clear();
  ASSERT_TRUE(rightClick(noGroup));
  ASSERT_TRUE(recorder_.WaitFor(
      R"(OutContactMessage({"action":"contact_group","contact_group":"Team","email":"call@x"}))"));
  EXPECT_EQ(refusal, "\"All\" is a reserved name.");
  EXPECT_FALSE(refusedOk);

  // Removing asks first; Yes removes.
  QString question;
  WhenReady([&] { return noGroup->ContextMenu()->isVisible(); },
            [&] { Xdo("key Up Return"); });
  WhenReady([&] { return ModalBox("Remove user") != nullptr; },
            [&] {
              question = ModalBox("Remove user")->text();
              ModalBox("Remove user")->button(QMessageBox::Yes)->click();
            });
  recorder_.Clear();
  ASSERT_TRUE(rightClick(noGroup));
  ASSERT_TRUE(recorder_.WaitFor(R"(OutContactMessage({"action":"remove","email":"call@x"}))"));
  EXPECT_EQ(question, "Do you really want to remove Carl Calling from your contact list?");
}

// The first hover of a callable contact introduces the call button; once that tip is used the
// chat button's follows while the pointer stays; a tip withdrawn with the pointer away takes the
// hover buttons it kept with it.
TEST_F(ContactRowTest, TipsOfTheCallAndChatButtons) {
  service_->SetReply("update_config_file", testsupport::StatusReply("ok"));
  ContactListItemWidget* online = RowOf("on@x");
  ASSERT_NE(online, nullptr);
  ASSERT_TRUE(Hover(online));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return Onboarding::IsCalloutAnchoredTo("contact_call", online->CallButton()); }));
  EXPECT_TRUE(online->IsShowingCallout());

  const QPoint outside = window_->mapToGlobal(QPoint(window_->width() + 40, 10));
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(outside.x()) + " " + std::to_string(outside.y())));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !online->underMouse(); }));
  EXPECT_TRUE(online->IsHovered());
  EXPECT_TRUE(online->CallButton()->isVisible());
  Onboarding::CloseCallout("contact_call");
  EXPECT_FALSE(online->IsHovered());
  EXPECT_FALSE(online->CallButton()->isVisible());
  EXPECT_FALSE(Onboarding::IsSeen("contact_call"));

  ASSERT_TRUE(Hover(online));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return Onboarding::IsCalloutAnchoredTo("contact_call", online->CallButton()); }));
  Onboarding::Complete("contact_call");  // as a click on the call button does
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return Onboarding::IsCalloutAnchoredTo("contact_chat", online->ChatButton()); }));
  EXPECT_TRUE(Onboarding::IsSeen("contact_call"));

  // An offline contact without history has no tip.
  Onboarding::Complete("contact_chat");
  ContactListItemWidget* offline = RowOf("off@x");
  ASSERT_TRUE(Hover(offline));
  EXPECT_FALSE(offline->IsShowingCallout());
}

TEST(ContactRowGroupNameTest, TypedNamesAreCleaned) {
  const struct {
    const char* typed;
    const char* kept;
  } rows[] = {
      {"  Team  ", "Team"},
      {"Sales\x01\x1f\x7f team", "Sales team"},
      {"a\tb\nc", "a b c"},
      {"\x0b\x0c", ""},
      {"Ünïcödé  grüppe", "Ünïcödé grüppe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(ContactListItemWidget::SanitizeGroupName(QString::fromUtf8(row.typed)),
              QString::fromUtf8(row.kept));
  }
}

// A search refills the pooled rows: each row shows the contacts found, in order, and a row that
// now shows another contact takes that contact's look (the group tag's colours follow its
// presence), however often the same rows are refilled.
TEST_F(ContactRowTest, SearchRefillsShowTheContactsFoundInTheirLook) {
  auto shown = [&] {
    QStringList emails;
    for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
      ContactListItemWidget* row = list_->Row(r);
      if (row && !row->isHidden()) emails << row->Email();
    }
    return emails;
  };
  auto tagColour = [](ContactListItemWidget* row) -> QString {
    for (QLabel* label : row->findChildren<QLabel*>()) {
      if (label->text() == "Team" && label->isVisibleTo(row)) {
        const QString accent = ColorManager::Instance()->Color(Accent);
        return label->styleSheet().contains(accent) ? "accent" : "neutral";
      }
    }
    return "none";
  };
  const struct {
    const char* pattern;
    QStringList rows;
    const char* firstTag;
  } kSteps[] = {
      {"off@", {"off@x"}, "neutral"},
      {"on@", {"on@x"}, "accent"},
      {"o", {"on@x", "off@x"}, "accent"},
      {"ff", {"off@x"}, "neutral"},
      {"ff", {"off@x"}, "neutral"},
      {"Olive", {"on@x"}, "accent"},
      {"zzz", {}, "none"},
      {"", {"app@x", "pen@x", "call@x", "on@x", "off@x"}, "none"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.pattern);
    list_->InSearchContact(step.pattern);
    EXPECT_EQ(shown(), step.rows);
    ContactListItemWidget* first = list_->Row(0);
    if (!step.rows.isEmpty() && std::string(step.firstTag) != "none") {
      ASSERT_TRUE(first && !first->isHidden());
      EXPECT_EQ(tagColour(first).toStdString(), step.firstTag);
    }
  }
}

// Rows refilled by searches, each showing other contacts in turn, take the avatars drawn before
// from the pictures kept; they show what a list drawn from nothing shows, pixel for pixel.
TEST_F(ContactRowTest, RefilledRowsShowWhatAListDrawnAnewShows) {
  ASSERT_TRUE(LeaveAll());
  for (const char* pattern : {"Olive", "Carl", "Pen", "o", "zzz", "App", "ff", ""}) {
    list_->InSearchContact(pattern);
    QCoreApplication::processEvents();
  }
  ASSERT_GT(AvatarPictureCache::Count(), 0);
  const QImage refilled = window_->grab().toImage();

  AvatarPictureCache::Clear();
  QWidget window;
  window.setGeometry(window_->geometry());
  auto* fresh = new ContactListWidget(&window);
  fresh->setGeometry(list_->geometry());
  fresh->Init();
  fresh->InMessageContact(GetList());
  fresh->SetVisibleRange(0, 400);
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  QCoreApplication::processEvents();
  const QImage drawn = window.grab().toImage();
  ASSERT_EQ(drawn.size(), refilled.size());
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) differing += drawn.pixel(x, y) != refilled.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(ContactRowTest, RowsInBothSchemes) {
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    ASSERT_TRUE(Hover(RowOf("on@x")));
    QCoreApplication::processEvents();
    testsupport::SaveRendered(window_.get(), std::string("contact-rows-") + scheme.name);
  }
  testsupport::SetScheme(1);
}

}  // namespace
