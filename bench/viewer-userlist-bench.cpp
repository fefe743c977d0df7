// A "userlist" of 300 participants through the viewer's session bar, against adding the same
// 300 participant rows to a bare layout:
//   BM_UserListMessage: NCSessionBarWidget::InMessage("userlist") into an empty list (the
//     list's rows built, sorted and laid out, the participants announced), then the event loop
//     run until the shown list has laid them out and painted.
//   BM_BareRows: 300 NCUsersListItemWidget rows, each initialised with the same description,
//     added to a plain QVBoxLayout of a shown widget of the same size, then the same settling.
// Wall time; 5 repetitions, medians. Goal: the message at most 1.5 times the bare rows.
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/users-list-item-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

constexpr int kParticipants = 300;
constexpr const char* kPrivileges[] = {"administrator", "super_user", "user", "spectator"};

Json::Value Description(int i) {
  Json::Value user(Json::objectValue);
  user["session_token"] = "t" + std::to_string(i);
  user["username"] = "Participant " + std::to_string((i * 7919) % 1000);
  user["contact_email"] = "p" + std::to_string(i) + "@example.com";
  user["privileges"] = kPrivileges[i % 4];
  user["audio_input_state"] = i % 3 ? "muted" : "unmuted";
  user["webcam_state"] = "muted";
  user["connection_type"] = "p2p";
  user["color"] = "#3366cc";
  return user;
}

Json::Value UserList() {
  Json::Value message(Json::objectValue);
  Json::Value& list = message["list"];
  list = Json::Value(Json::arrayValue);
  for (int i = 0; i < kParticipants; ++i) list.append(Description(i));
  return message;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The program's event loop deletes what was let go with deleteLater; outside a running loop
// only this does, and rows of earlier rounds would pile up.
void DeleteLetGo() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<QWidget> viewerWindow;
NCSessionBarWidget* sessionBar = nullptr;
std::unique_ptr<QScrollArea> bareList;

void BM_UserListMessage(benchmark::State& state) {
  const Json::Value message = UserList();
  for (auto _ : state) {
    sessionBar->InMessage("userlist", message);
    Settle();
    // A new session's list starts empty (Init); not timed.
    state.PauseTiming();
    sessionBar->UsersList()->Initialize();
    Settle();
    DeleteLetGo();
    state.ResumeTiming();
  }
}

void BM_BareRows(benchmark::State& state) {
  for (auto _ : state) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < kParticipants; ++i) {
      auto* row = new NCUsersListItemWidget(content);
      row->Initialize(Description(i));
      column->addWidget(row);
    }
    bareList->setWidget(content);
    Settle();
    state.PauseTiming();
    delete bareList->takeWidget();
    Settle();
    DeleteLetGo();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_UserListMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});  // the rows log their creation: not timed here
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  viewerWindow = std::make_unique<QWidget>();
  viewerWindow->resize(1000, 700);
  sessionBar = new NCSessionBarWidget(viewerWindow.get());
  // The list shows where the session tab shows it: a window of its own.
  NCUsersListWidget* users = sessionBar->UsersList();
  users->setParent(nullptr);
  users->resize(360, 700);
  users->move(0, 0);
  users->show();
  bareList = std::make_unique<QScrollArea>();
  bareList->setWidgetResizable(true);
  bareList->resize(360, 700);
  bareList->move(380, 0);
  bareList->show();
  Settle();

  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double message = reporter.Time("BM_UserListMessage/");
  const double bare = reporter.Time("BM_BareRows/");
  std::printf("\"userlist\" of %d through InMessage %8.2f ms  bare rows %8.2f ms  ratio %.2f  "
              "goal <= 1.5 (%s)\n",
              kParticipants, message, bare, message / bare, message <= 1.5 * bare ? "met" : "not met");
  bareList.reset();
  delete users;
  viewerWindow.reset();
  return 0;
}
