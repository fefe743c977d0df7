// The contact list under a long list, in one run:
// - 5,000 contacts applied from one "get_list" answer, then 5,000 "user_status_changed" events,
//   each timed on the main thread with the event loop run after it (its layout and paint), the
//   list shown in a scroll area as the contacts tab shows it; goal: p99 <= one 60 Hz frame
//   (16.7 ms);
// - one scroll step (the visible extent moved by one row) at 5,000 contacts against the same
//   step at 500; goal: at most 1.5x.

#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <json/value.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "bench-support.h"
#include "common/foundation/json-meta-type.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/main/status-profile-widget.h"

namespace {

constexpr int kContacts = 5000;
constexpr int kFewContacts = 500;
constexpr double kFrameMs = 1000.0 / 60.0;
const char* const kPresences[] = {"Available", "Busy", "Away", "InCall"};


double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::string Email(int index) { return "contact" + std::to_string(index) + "@example.com"; }

Json::Value GetList(int count) {
  Json::Value message(Json::objectValue);
  message["input"]["action"] = "get_list";
  message["output"]["status"] = "ok";
  Json::Value& contacts = message["output"]["contacts"];
  contacts = Json::Value(Json::arrayValue);
  for (int i = 0; i < count; ++i) {
    Json::Value contact(Json::objectValue);
    contact["email"] = Email(i);
    contact["uid"] = "uid-" + std::to_string(i);
    contact["username"] = "Contact " + std::to_string((i * 7919) % count);
    contact["contact_status"] = i % 50 == 0 ? "Pending" : "Added";
    contact["online"] = i % 3 != 0;
    contact["user_status"] = kPresences[i % 4];
    contact["contact_group"] = i % 10 == 0 ? "Group " + std::to_string(i % 7) : "";
    contacts.append(contact);
  }
  return message;
}

Json::Value StatusChanged(int index, int round) {
  Json::Value message(Json::objectValue);
  message["input"]["action"] = "event";
  message["output"]["type"] = "user_status_changed";
  message["output"]["email"] = Email((index * 2654435761u) % kContacts);
  message["output"]["user_status"] = kPresences[(index + round) % 4];
  return message;
}

struct ShownList {
  QScrollArea area;
  ContactListWidget* list = new ContactListWidget;
  ShownList() {
    area.setWidgetResizable(true);
    area.setWidget(list);
    area.resize(ContactListWidget::kRowWidth + 20, 700);
    area.show();
    list->Init();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
};

// CPU milliseconds per scroll step, over `steps` steps down the list.
double ScrollStepMs(int contacts, int steps) {
  ShownList shown;
  shown.list->InMessageContact(GetList(contacts));
  shown.list->SetVisibleRange(0, 700);
  QCoreApplication::processEvents();
  const double start = ThreadCpuMs();
  for (int step = 1; step <= steps; ++step) {
    const int top = step * ContactListWidget::kRowHeight;
    shown.list->SetVisibleRange(top, top + 700);
    QCoreApplication::processEvents();
  }
  return (ThreadCpuMs() - start) / steps;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterJsonMetaType();

  {
    ShownList shown;
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    shown.list->InMessageContact(GetList(kContacts));
    shown.list->SetVisibleRange(0, 700);
    QCoreApplication::processEvents();
    std::printf("get_list of %d applied: %.1f ms wall, %.1f ms thread CPU\n", kContacts,
                timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu);

    std::vector<double> wall, cpuTimes;
    for (int i = 0; i < kContacts; ++i) {
      const Json::Value event = StatusChanged(i, 1);
      timer.restart();
      const double before = ThreadCpuMs();
      shown.list->InMessageContact(event);
      QCoreApplication::processEvents();
      wall.push_back(timer.nsecsElapsed() / 1e6);
      cpuTimes.push_back(ThreadCpuMs() - before);
    }
    const double p99 = benchsupport::Percentile(wall, 0.99);
    std::printf("user_status_changed x %d: p50 %.2f ms  p99 %.2f ms  max %.2f ms (wall)\n",
                kContacts, benchsupport::Percentile(wall, 0.5), p99, *std::max_element(wall.begin(), wall.end()));
    std::printf("user_status_changed in thread CPU time: p50 %.2f ms  p99 %.2f ms\n",
                benchsupport::Percentile(cpuTimes, 0.5), benchsupport::Percentile(cpuTimes, 0.99));
    std::printf("%-44s p99 %.2f ms  goal <= %.2f ms  %s\n", "event at 5,000 contacts (wall)", p99,
                kFrameMs, p99 <= kFrameMs ? "met" : "NOT met");
  }

  constexpr int kSteps = 60;
  const double few = ScrollStepMs(kFewContacts, kSteps);
  const double many = ScrollStepMs(kContacts, kSteps);
  const double ratio = few > 0 ? many / few : 0;
  std::printf("%-44s %.3f ms vs %.3f ms  ratio %.2fx  goal <= 1.5x  %s\n",
              "scroll step at 5,000 vs 500 (thread CPU)", many, few, ratio,
              ratio > 0 && ratio <= 1.5 ? "met" : "NOT met");
  StatusProfileWidget::DeleteInstance();
  return 0;
}
