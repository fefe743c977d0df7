#include "main-test-support.h"

#include <algorithm>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPoint>
#include <QTimer>

#include "common/foundation/pipe-frame.h"
#include "gui/app/config-manager.h"
#include "gui/main/status-profile-widget.h"

namespace maintest {

Json::Value ContactReply(const std::string& action, const std::string& status,
                         const std::string& user_status) {
  Json::Value message(Json::objectValue);
  message["input"]["action"] = action;
  if (action == "set_user_status") message["input"]["user_status"] = user_status;
  message["output"]["status"] = status;
  if (action == "get_user_status") message["output"]["user_status"] = user_status;
  return message;
}

void ConfirmPresence(StatusProfileWidget* presence, const std::string& user_status) {
  presence->InMessageContact(ContactReply("set_user_status", "ok", user_status));
}

QString InCallLine(const std::string& state, const std::string& old_state, bool swaping,
                   bool rating, bool swaping_from_host) {
  Json::Value document(Json::objectValue);
  document["in_call_state"] = state;
  document["old_in_call_state"] = old_state;
  document["is_swaping_session"] = swaping;
  document["is_swaping_session_from_host"] = swaping_from_host;
  document["display_rating_dialog_from_native_client"] = rating;
  return "OutInCallStatusChanged(" + QString::fromStdString(WriteCompactJson(document)) + ")";
}

QString SetStatusLine(const std::string& user_status) {
  return QString::fromStdString(
      R"(OutContactMessage({"action":"set_user_status","user_status":")" + user_status + "\"})");
}

void CloseNextModalBox(SeenBox* seen) {
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->seen = true;
    box->buttons().first()->click();
  });
  poll->start(10);
}

void PresenceTest::SetUp() {
  App();
  core_.Serve();
  presence_ = StatusProfileWidget::Instance();
  recorder_.RecordEverySignal(presence_);
  logs_.Clear();
}

void PresenceTest::TearDown() {
  StatusProfileWidget::DeleteInstance();
  ConfigManager::DeleteInstance();
  core_.Stop();
}

std::vector<std::string> PresenceTest::CoreMessages(std::size_t count) {
  EXPECT_TRUE(core_.WaitForCount(count)) << "waiting for " << count;
  std::vector<std::string> messages;
  for (const Json::Value& message : core_.Received()) messages.push_back(WriteCompactJson(message));
  std::sort(messages.begin(), messages.end());
  return messages;
}

void OwnDisplayPresenceTest::SetUp() {
  if (QCoreApplication::instance()) {
    GTEST_SKIP() << "needs a display of its own: run this test in a process of its own";
  }
  ASSERT_TRUE(display_.Start({.exportDisplay = true}));
  PresenceTest::SetUp();
}

bool OwnDisplayPresenceTest::Xdo(const std::string& arguments) const {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

bool OwnDisplayPresenceTest::MoveTo(const QPoint& global) const {
  return Xdo("mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y()));
}

bool OwnDisplayPresenceTest::ClickAt(const QPoint& global) const {
  return MoveTo(global) && Xdo("click 1");
}

}  // namespace maintest
