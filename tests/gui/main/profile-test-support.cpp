#include "profile-test-support.h"

#include <cstdlib>

#include <QAbstractButton>
#include <QMessageBox>
#include <QStackedWidget>

#include "common/foundation/json-meta-type.h"
#include "gui/account/profile-manager-request.h"
#include "gui/account/profile-manager.h"
#include "gui/app/config-manager.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/enterprise-user-profile-widget.h"
#include "gui/main/profile-page-timings.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/color-manager.h"
#include "support/process-events.h"
#include "support/test-env.h"

using namespace std::chrono_literals;

namespace profiletest {

// Searches at every depth and returns the first match. The label must match in case as well: the
// name form has "Ok", the password form "OK". With no match it records a test failure and returns
// null.
PushButton* Button(QWidget* parent, const QString& text) {
  for (PushButton* button : parent->findChildren<PushButton*>()) {
    if (button->text() == text) return button;
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// ---- ProfilePageTest ----

ProfilePageTest::ProfilePageTest() = default;
// Deleting through unique_ptr needs the complete types, whose headers are included here.
ProfilePageTest::~ProfilePageTest() = default;

void ProfilePageTest::SetUp() {
  App();
  RegisterJsonMetaType();
  log_ = std::make_unique<testsupport::LogCapture>();
  setenv("VELNOR_EXTRA_CA_CERTS", server_.Certificate().certificate.c_str(), 1);
  AccountTimings timings;
  // Shorter than the 20 s the waits below allow.
  timings.replyMs = 15000;
  timings.pingMs = 600000;  // no ping while a test runs
  ProfileManagerRequest::SetTimings(timings);
  // The spinner's delay is the default's unless a test says otherwise; short here.
  SetProfilePageTimings({.loadingDelay = 1ms});
}

void ProfilePageTest::TearDown() {
  // The manager stops first, so that no answer is under way while its listeners go. It is deleted
  // after the controller, which was given a plain pointer to it. The guards are for a Start that
  // failed part way.
  if (manager_) manager_->Stop();
  page_.reset();
  answers_.reset();
  controller_.reset();
  manager_.reset();
  if (listening_) link_.Stop();
  core_.Stop();
  ConfigManager::DeleteInstance();
  SetProfilePageTimings({});
  log_.reset();
}

// The server comes first because its address goes into the core's settings, and the core before
// the configuration that is read with its help. A failed ASSERT returns from here only, not from
// the test.
void ProfilePageTest::Start(const Json::Value& rules) {
  ASSERT_TRUE(server_.Start(rules));
  ASSERT_TRUE(core_.Start({"--no-gui", "--config-set",
                           "server/url=\"" + server_.BaseUrl() + "/eventbus\""}));
  ASSERT_TRUE(ConfigManager::Instance()->Init());
  link_.StartListening(false);
  listening_ = true;
  ASSERT_TRUE(ConfigManager::Instance()->ConnectSignals(&link_));
  ProfileManager::ApplyProxySettings();

  manager_ = std::make_unique<ProfileManager>();
  manager_->Init(&link_, false);
  // Connected before the manager starts, so no answer is missed.
  answers_ = std::make_unique<QSignalSpy>(manager_.get(), &ProfileManager::OutConnectionStatusSignal);
  bool started = false;
  // With the application as context, the function runs in the main thread, where the wait below
  // reads the flag.
  QObject::connect(manager_.get(), &ProfileManager::ProfileManagerIsStartSignal,
                   QCoreApplication::instance(), [&started] { started = true; });
  manager_->Start();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return started; }, 20s));

  controller_ = std::make_unique<UiOutputController>();
  controller_->SetProfileManager(manager_.get());
  page_ = std::make_unique<EnterpriseProfileWidget>();
  // As the main window relays them: requests to the output controller, answers to the page.
  QObject::connect(page_.get(), &EnterpriseProfileWidget::OutConnectionStatusSignal,
                   controller_.get(), &UiOutputController::ConnectionStatus);
  QObject::connect(manager_.get(), &ProfileManager::OutConnectionStatusSignal, page_.get(),
                   &EnterpriseProfileWidget::InConnectionStatus);
  page_->resize(520, 560);
  ASSERT_TRUE(testsupport::WaitExposed(page_.get()));
}

// Returns once the data have come and the spinner's delay is over.
void ProfilePageTest::OpenPage() {
  page_->Init();
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return page_->Views()->currentWidget() == page_->UserView(); }, 20s));
}

// The first argument of each answer signal, in order of arrival.
std::vector<std::string> ProfilePageTest::Words() const {
  std::vector<std::string> words;
  for (const QList<QVariant>& arguments : *answers_) {
    words.push_back(arguments.at(0).toString().toStdString());
  }
  return words;
}

// The count is the total since Start, not the number still to come, and more than that is
// accepted.
bool ProfilePageTest::WaitForWords(size_t count) {
  return testsupport::ProcessEventsUntil(
      [&] { return static_cast<size_t>(answers_->size()) >= count; }, 20s);
}

std::vector<Json::Value> ProfilePageTest::RequestsTo(const std::string& target) const {
  std::vector<Json::Value> found;
  for (const Json::Value& request : server_.Requests()) {
    if (request["target"].asString() == target) found.push_back(request);
  }
  return found;
}

// Looks for each secret anywhere within a line, not just as a whole line.
void ProfilePageTest::ExpectNotLogged(const std::vector<std::string>& secrets) const {
  for (const std::string& line : log_->Texts()) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(line.find(secret), std::string::npos) << "logged: " << line;
    }
  }
}

// ---- OwnDisplayFormTest ----

void OwnDisplayFormTest::SetUp() {
  // A skip or fatal failure inside this call returns only from it, hence the check that follows.
  // App() must wait until the display is there.
  testsupport::StartOwnDisplay(display_);
  if (IsSkipped() || HasFatalFailure()) return;
  App();
}

bool OwnDisplayFormTest::Xdo(const std::string& arguments) const {
  // Judged by the exit status alone; the output is thrown away.
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

bool OwnDisplayFormTest::ShowActive(QWidget* window) {
  window->resize(480, 420);
  if (!testsupport::WaitExposed(window)) return false;
  window->activateWindow();
  // Activation is only a request, so its result has to be waited for.
  return testsupport::ProcessEventsUntil([&] { return window->isActiveWindow(); });
}

}  // namespace profiletest
