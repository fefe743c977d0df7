// The one-time tips on real windows: one tip per window, the queue behind it, every way a tip
// leaves the screen, and the seen keys the core is told of.

#include "gui/main/onboarding.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/callout.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// Texts in the failure messages as text.
std::vector<std::string> Texts(const QStringList& list) {
  std::vector<std::string> texts;
  for (const QString& text : list) texts.push_back(text.toStdString());
  return texts;
}

// The "seen" list of an "update_config_file" message.
std::vector<std::string> SeenOf(const Json::Value& message) {
  std::vector<std::string> keys;
  for (const Json::Value& key : message["config_file"]["onboarding"]["seen"]) {
    if (key.isString()) keys.push_back(key.asString());
  }
  return keys;
}

class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    core_.SetReply("update_config_file", testsupport::StatusReply("ok"));
    core_.Serve();
    for (const char* name : {"A", "B"}) {
      auto window = std::make_unique<QWidget>();
      window->setWindowTitle(name);
      auto* row = new QHBoxLayout(window.get());
      for (int i = 1; i <= 3; ++i) {
        auto* button = new QPushButton(QString("%1%2").arg(name).arg(i));
        button->setObjectName(button->text());
        row->addWidget(button);
      }
      window->move(name[0] == 'A' ? 100 : 700, 300);
      ASSERT_TRUE(testsupport::WaitExposed(window.get()));
      windows_.push_back(std::move(window));
    }
  }
  void TearDown() override {
    windows_.clear();
    ConfigManager::DeleteInstance();
    core_.Stop();
  }

  QWidget* Control(const QString& name) {
    for (const auto& window : windows_) {
      if (auto* control = window->findChild<QWidget*>(name)) return control;
    }
    return nullptr;
  }

  // Offers `key` titled "T-key" (or `title`) at the named control; its close action notes it.
  void Offer(const QString& key, const QString& control, const QString& title = {}) {
    Onboarding::ShowCallout(key, title.isEmpty() ? "T-" + key : title, "text of " + key,
                            Control(control), [this, key] { ran_.append(key); });
  }

  // The callouts on screen as "title>control", in window order.
  QStringList Shown() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList shown;
    for (const auto& window : windows_) {
      for (Callout* callout : window->findChildren<Callout*>()) {
        if (!callout->isVisible()) continue;
        const QString title = callout->findChildren<QLabel*>().first()->text();
        QWidget* anchor = callout->Anchor();
        shown.append(title + ">" + (anchor ? anchor->objectName() : "gone"));
      }
    }
    return shown;
  }

  static void CloseByButton(const QString& title, QWidget* window) {
    for (Callout* callout : window->findChildren<Callout*>()) {
      if (callout->isVisible() && callout->findChildren<QLabel*>().first()->text() == title) {
        callout->findChild<QAbstractButton*>()->click();
        return;
      }
    }
    ADD_FAILURE() << "no callout " << title.toStdString();
  }

  // The keys whose save reached the core since the last call: the key each message added.
  std::vector<std::string> NewlySent() {
    std::vector<std::string> keys;
    const std::vector<Json::Value> sent = core_.OfType("update_config_file");
    for (size_t i = sentSoFar_; i < sent.size(); ++i) keys.push_back(SeenOf(sent[i]).back());
    sentSoFar_ = sent.size();
    return keys;
  }

  testsupport::RecordingPipe core_{kServicePipe};
  std::vector<std::unique_ptr<QWidget>> windows_;
  QStringList ran_;
  size_t sentSoFar_ = 0;
};

// One run through the states of the tips on windows A and B; each step checks what is on
// screen, which close actions ran and which keys the core was told of.
TEST_F(OnboardingTest, Sequence) {
  struct Step {
    const char* name;
    std::function<void()> act;
    QStringList shown;
    QStringList ran;                // close actions run by this step
    std::vector<std::string> sent;  // keys saved by this step
  };
  const std::vector<Step> steps = {
      {"the first tip of A is shown", [&] { Offer("k1", "A1"); }, {"T-k1>A1"}, {}, {}},
      {"a second tip of A waits", [&] { Offer("k2", "A2"); }, {"T-k1>A1"}, {}, {}},
      {"B shows its own tip at once", [&] { Offer("k3", "B1"); }, {"T-k1>A1", "T-k3>B1"}, {}, {}},
      {"a key on screen stays on its first anchor",
       [&] {
         Offer("k1", "A3", "moved");
         EXPECT_TRUE(Onboarding::IsCalloutAnchoredTo("k1", Control("A1")));
         EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("k1", Control("A3")));
       },
       {"T-k1>A1", "T-k3>B1"}, {}, {}},
      {"a queued key offered again is replaced in its place",
       [&] {
         Offer("k4", "A3");
         Offer("k2", "A2", "T-k2 again");
       },
       {"T-k1>A1", "T-k3>B1"}, {}, {}},
      {"the close button: seen, its action, then the queue's first",
       [&] { CloseByButton("T-k1", windows_[0].get()); },
       {"T-k2 again>A2", "T-k3>B1"}, {"k1"}, {"k1"}},
      {"Complete closes the tip and shows the next", [&] { Onboarding::Complete("k2"); },
       {"T-k4>A3", "T-k3>B1"}, {"k2"}, {"k2"}},
      {"HideCallout with another control leaves the tip",
       [&] { Onboarding::HideCallout("k4", Control("A1")); }, {"T-k4>A3", "T-k3>B1"}, {}, {}},
      {"HideCallout with its control withdraws it without marking it seen",
       [&] {
         Onboarding::HideCallout("k4", Control("A3"));
         EXPECT_FALSE(Onboarding::IsSeen("k4"));
       },
       {"T-k3>B1"}, {"k4"}, {}},
      {"a withdrawn tip can be offered again", [&] { Offer("k4", "A3"); },
       {"T-k4>A3", "T-k3>B1"}, {}, {}},
      {"a queued tip whose control was hidden is dropped",
       [&] {
         Offer("k5", "A2");
         Control("A2")->hide();
         Onboarding::CloseCallout("k4");
         Control("A2")->show();
         Onboarding::ShowPendingCallouts();
       },
       {"T-k3>B1"}, {"k4"}, {}},
      {"a queued tip whose control was destroyed is dropped",
       [&] {
         Offer("k6", "A1");
         Offer("k7", "A3");
         delete Control("A3");
         Onboarding::HideCallout("k6");
       },
       {"T-k3>B1"}, {"k6"}, {}},
      {"HideCallout with another control keeps a queued entry",
       [&] {
         Offer("k8", "B2");
         Onboarding::HideCallout("k8", Control("B1"));
         Onboarding::Complete("k3");
       },
       {"T-k8>B2"}, {"k3"}, {"k3"}},
      {"HideCallout without a control withdraws a queued entry",
       [&] {
         Offer("k11", "B3");
         Onboarding::HideCallout("k11");
         Onboarding::HideCallout("k8", Control("B2"));
       },
       {}, {"k8"}, {}},
      {"a seen key is never shown again", [&] { Offer("k1", "A1"); }, {}, {}, {}},
      {"Complete of a queued key that was never shown: seen, queue entry gone",
       [&] {
         Offer("k9", "B1");
         Offer("k10", "B2");
         Onboarding::Complete("k10");
         CloseByButton("T-k9", windows_[1].get());
       },
       {}, {"k9"}, {"k10", "k9"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ran_.clear();
    step.act();
    EXPECT_EQ(Texts(Shown()), Texts(step.shown));
    EXPECT_EQ(Texts(ran_), Texts(step.ran));
    EXPECT_EQ(NewlySent(), step.sent);
  }
  EXPECT_FALSE(Onboarding::HasCalloutInWindow(windows_[0].get()));
  EXPECT_EQ(core_.OfType("update_config_file").size(), 5u);
}

// A callout destroyed with its window counts as gone: its close action does not run, and the
// key can be shown again elsewhere with a new action that runs once.
TEST_F(OnboardingTest, CalloutDiesWithItsWindow) {
  auto doomed = std::make_unique<QWidget>();
  auto* control = new QPushButton("C1", doomed.get());
  ASSERT_TRUE(testsupport::WaitExposed(doomed.get()));
  Onboarding::ShowCallout("k", "T-k", "text", control, [this] { ran_.append("first"); });
  ASSERT_TRUE(Onboarding::HasCalloutInWindow(doomed.get()));
  doomed.reset();
  EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("k", nullptr));
  EXPECT_TRUE(ran_.isEmpty());

  Onboarding::ShowCallout("k", "T-k", "text", Control("B1"), [this] { ran_.append("second"); });
  EXPECT_EQ(Texts(Shown()), Texts({"T-k>B1"}));
  CloseByButton("T-k", windows_[1].get());
  EXPECT_EQ(Texts(ran_), Texts({"second"}));
  EXPECT_TRUE(Shown().isEmpty());
}

// A control that withdraws its tip when it hides, as the session bars' controls do.
class WithdrawingButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void hideEvent(QHideEvent* event) override {
    Onboarding::HideCallout("first", this);
    QPushButton::hideEvent(event);
  }
};

// The titles of every callout shown in the application.
QStringList AllShownTitles() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QStringList titles;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* callout = qobject_cast<Callout*>(widget);
    if (callout && callout->isVisible()) titles << callout->findChildren<QLabel*>().first()->text();
  }
  return titles;
}

// A window going away, hidden or destroyed, withdraws its tip while its other controls are still
// being hidden: the tip queued behind it is not shown in the departing window, stays unseen, and
// does not come back on its own.
TEST_F(OnboardingTest, AWindowGoingAwayShowsNoQueuedTip) {
  struct Case {
    const char* name;
    bool destroy;
  };
  for (const Case& c : {Case{"hidden", false}, Case{"destroyed", true}}) {
    SCOPED_TRACE(c.name);
    auto window = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window.get());
    auto* first = new WithdrawingButton("W1");
    auto* second = new QPushButton("W2");
    second->setObjectName("W2");
    row->addWidget(first);
    row->addWidget(second);
    window->move(100, 500);
    ASSERT_TRUE(testsupport::WaitExposed(window.get()));
    Onboarding::ShowCallout("first", "T-first", "text", first, [this] { ran_.append("first"); });
    Onboarding::ShowCallout("queued", "T-queued", "text", second);
    ASSERT_TRUE(Onboarding::IsCalloutAnchoredTo("first", first));

    if (c.destroy) {
      window.reset();
    } else {
      window->hide();
      EXPECT_FALSE(Onboarding::HasCalloutInWindow(window.get()));
    }
    EXPECT_EQ(Texts(AllShownTitles()), Texts({})) << "no tip anywhere";
    EXPECT_EQ(Texts(ran_), Texts({"first"}));
    EXPECT_FALSE(Onboarding::IsSeen("first"));
    EXPECT_FALSE(Onboarding::IsSeen("queued"));
    if (window) {
      ASSERT_TRUE(testsupport::WaitExposed(window.get()));
      Onboarding::ShowPendingCallouts();
      EXPECT_EQ(Texts(AllShownTitles()), Texts({}));
    }
    ran_.clear();
  }
  EXPECT_TRUE(Shown().isEmpty());
}

// Each first MarkSeen sends the whole document with the key appended; the second of two quick
// ones carries both keys; a seen key sends nothing.
TEST_F(OnboardingTest, MarkSeenSavesTheWholeDocument) {
  Json::Value record = Parse(R"({"configuration_type":"misc","configuration_key":"language",
                                 "configuration_value":"de"})");
  ConfigManager::Instance()->ApplySetting(record);
  record = Parse(R"({"configuration_type":"onboarding","configuration_key":"seen",
                     "configuration_value":["contact_call", 3]})");
  ConfigManager::Instance()->ApplySetting(record);

  Onboarding::MarkSeen("host_share");
  Onboarding::MarkSeen("guest_share");
  Onboarding::MarkSeen("host_share");
  const std::vector<Json::Value> sent = core_.OfType("update_config_file");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Parse(R"({"type":"update_config_file","need_confirmation":false,
      "config_file":{"misc":{"language":"de"},
                     "onboarding":{"seen":["contact_call",3,"host_share"]}}})"));
  EXPECT_EQ(sent[1]["config_file"]["onboarding"]["seen"],
            Parse(R"(["contact_call",3,"host_share","guest_share"])"));
}

// A tip on each window as the user sees them, in light and dark.
TEST_F(OnboardingTest, Screenshots) {
  for (const auto& [scheme, name] : {std::pair{ColorManager::kLight, "light"},
                                     std::pair{ColorManager::kDark, "dark"}}) {
    SCOPED_TRACE(name);
    ColorManager::Instance()->SetScheme(scheme);
    Onboarding::ShowCallout("instant_meeting", "Meet in one click",
                            "Share a meeting link with anyone, people can join from their web "
                            "browser or from the Velnor app.",
                            Control("A2"));
    Onboarding::ShowCallout("host_select_share", "Choose what you share",
                            "Share a screen, an area of it or a single app, and switch at any time.",
                            Control("B1"));
    Offer("queued", "A3");
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Texts(Shown()), Texts({"Meet in one click>A2", "Choose what you share>B1"}));
    const QRect area = windows_[0]->frameGeometry().united(windows_[1]->frameGeometry());
    testsupport::SaveScreenshot(testsupport::ScreenShot(area.adjusted(-20, -20, 120, 200)),
                                std::string("onboarding-callouts-") + name);
    Onboarding::HideCallout("instant_meeting");
    Onboarding::HideCallout("host_select_share");
    Onboarding::HideCallout("queued");
    EXPECT_TRUE(Shown().isEmpty());
  }
}

// Without a core the save fails and says so, and the key is seen for the rest of the run.
TEST_F(OnboardingTest, NoCore) {
  core_.Stop();
  testsupport::LogCapture logs;
  Onboarding::MarkSeen("video_quality");
  EXPECT_TRUE(logs.Has("Onboarding: saving video_quality as seen failed", kLogError));
  EXPECT_TRUE(Onboarding::IsSeen("video_quality"));
  Offer("video_quality", "A1");
  EXPECT_TRUE(Shown().isEmpty());
}

}  // namespace
