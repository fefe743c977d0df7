// The contact list under a long list, in one run:
// - 5,000 contacts applied from one "get_list" answer, then 5,000 "user_status_changed" events,
//   each timed on the main thread with the event loop run after it (its layout and paint), the
//   list shown in a scroll area as the contacts tab shows it; goal: p99 <= one 60 Hz frame
//   (16.7 ms), wall clock;
// - four lists shown side by side (500, 1,000, 2,500 and 5,000 contacts), their steps
//   interleaved: a scroll step (the visible extent moved by one row) and a filter keystroke (the
//   search pattern one letter longer or shorter, as typed into the search bar), each timed with
//   the event loop run after it; per size and kind p50 / p99 of the wall time, the thread's CPU
//   time beside it; goal: p99 <= one 60 Hz frame (16.7 ms) wall at every size.

#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include "bench-support.h"
#include "common/foundation/json-meta-type.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-list-widget.h"

namespace {

constexpr int kContacts = 5000;
constexpr double kFrameMs = 1000.0 / 60.0;
const char* const kPresences[] = {"Available", "Busy", "Away", "InCall"};


double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Milliseconds this thread has spent runnable but waiting for a processor (the scheduler's
// run-queue time): what a loaded machine adds to a step's wall time.
double ThreadQueuedMs() {
  unsigned long long run = 0, wait = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%llu %llu", &run, &wait) != 2) wait = 0;
    std::fclose(f);
  }
  return static_cast<double>(wait) / 1e6;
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

// A step's wall and CPU milliseconds, and which keystroke it was (filter steps).
struct Steps {
  std::vector<double> wall, cpu, queued;
  std::vector<size_t> key;
};

template <typename Step>
void Time(Steps* steps, Step step) {
  QElapsedTimer timer;
  timer.start();
  const double cpu = ThreadCpuMs();
  const double queued = ThreadQueuedMs();
  step();
  QCoreApplication::processEvents();
  steps->wall.push_back(timer.nsecsElapsed() / 1e6);
  steps->cpu.push_back(ThreadCpuMs() - cpu);
  steps->queued.push_back(ThreadQueuedMs() - queued);
}

// What a user types into the search bar and takes back, letter by letter: names and e-mails,
// from the whole list matching to a handful.
std::vector<QString> Keystrokes() {
  const char* const words[] = {"contact 12", "contact3@", "tact 4", "example.com", "Contact 99"};
  std::vector<QString> patterns;
  for (const char* word : words) {
    const QString text = QString::fromLatin1(word);
    for (int n = 1; n <= text.size(); ++n) patterns.push_back(text.left(n));
    for (int n = text.size() - 1; n >= 0; --n) patterns.push_back(text.left(n));
  }
  return patterns;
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

  // Side by side: every list shown at once, one step of each in turn.
  const int sizes[] = {500, 1000, 2500, kContacts};
  std::vector<std::unique_ptr<ShownList>> lists;
  for (int size : sizes) {
    lists.push_back(std::make_unique<ShownList>());
    // Side by side on the screen, none covering another.
    const int column = static_cast<int>(lists.size()) - 1;
    lists.back()->area.move(column * (ContactListWidget::kRowWidth + 30), 0);
    lists.back()->list->InMessageContact(GetList(size));
    lists.back()->list->SetVisibleRange(0, 700);
    QCoreApplication::processEvents();
  }
  constexpr int kScrollSteps = 400;
  constexpr int kWarmUp = 20;
  const std::vector<QString> keys = Keystrokes();
  std::vector<Steps> scrolls(lists.size()), filters(lists.size());
  for (int round = 0; round < 4; ++round) {
    for (int step = 0; step < kScrollSteps / 2; ++step) {
      // Down half the run, then back up.
      const int row = round % 2 == 0 ? step + 1 : kScrollSteps / 2 - step - 1;
      const int top = row * ContactListWidget::kRowHeight;
      for (size_t i = 0; i < lists.size(); ++i) {
        Steps measured;
        Time(&measured, [&] { lists[i]->list->SetVisibleRange(top, top + 700); });
        if (round > 0 || step >= kWarmUp) {
          scrolls[i].wall.push_back(measured.wall[0]);
          scrolls[i].cpu.push_back(measured.cpu[0]);
          scrolls[i].queued.push_back(measured.queued[0]);
        }
      }
    }
    for (size_t k = 0; k < keys.size(); ++k) {
      for (size_t i = 0; i < lists.size(); ++i) {
        Steps measured;
        Time(&measured, [&] { lists[i]->list->InSearchContact(keys[k]); });
        if (round > 0) {
          filters[i].wall.push_back(measured.wall[0]);
          filters[i].cpu.push_back(measured.cpu[0]);
          filters[i].queued.push_back(measured.queued[0]);
          filters[i].key.push_back(k);
        }
      }
    }
  }
  const auto report = [&](const char* kind, const std::vector<Steps>& all) {
    for (size_t i = 0; i < all.size(); ++i) {
      const double p99 = benchsupport::Percentile(all[i].wall, 0.99);
      std::printf("%-6s at %5d contacts (%4zu steps): wall p50 %6.2f ms  p99 %6.2f ms  max %6.2f "
                  "ms; CPU p50 %6.2f ms  p99 %6.2f ms; queued p99 %6.2f ms;  goal p99 <= %.2f "
                  "ms wall  %s\n",
                  kind, sizes[i], all[i].wall.size(), benchsupport::Percentile(all[i].wall, 0.5),
                  p99, *std::max_element(all[i].wall.begin(), all[i].wall.end()),
                  benchsupport::Percentile(all[i].cpu, 0.5),
                  benchsupport::Percentile(all[i].cpu, 0.99),
                  benchsupport::Percentile(all[i].queued, 0.99), kFrameMs,
                  p99 <= kFrameMs ? "met" : "NOT met");
    }
  };
  report("scroll", scrolls);
  report("filter", filters);
  // What the p99 of the filter is made of: the keystrokes at or above it, their pattern (the
  // text before and after the key), with CPU and run-queue time.
  for (size_t i = 0; i < filters.size(); ++i) {
    const Steps& all = filters[i];
    const double p99 = benchsupport::Percentile(all.wall, 0.99);
    std::printf("filter at %5d contacts, keystrokes at or above p99 (%.2f ms):\n", sizes[i], p99);
    for (size_t n = 0; n < all.wall.size(); ++n) {
      if (all.wall[n] < p99) continue;
      const size_t k = all.key[n];
      const QString before = k == 0 ? QString() : keys[k - 1];
      std::printf("    \"%s\" -> \"%s\": wall %6.2f ms  CPU %6.2f ms  queued %6.2f ms\n",
                  before.toUtf8().constData(), keys[k].toUtf8().constData(), all.wall[n],
                  all.cpu[n], all.queued[n]);
    }
  }
  const double few = benchsupport::Percentile(scrolls.front().wall, 0.99);
  const double many = benchsupport::Percentile(scrolls.back().wall, 0.99);
  std::printf("scroll p99 at 5,000 against 500: %.2fx (the same pooled rows refilled: about 1x "
              "expected)\n",
              few > 0 ? many / few : 0);
  lists.clear();
  return 0;
}
