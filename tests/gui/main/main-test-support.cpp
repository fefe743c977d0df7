/*
 * Gives the presence tests a clean start and the means to watch and drive the widget. PresenceTest
 * replaces the widget and state singletons, records the signals of both and deletes them
 * afterwards; Heard() leaves out the signals meant for the widget itself. OwnDisplayPresenceTest
 * first starts a display of its own and moves a pointer there with xdotool.
 */
#include "main-test-support.h"

#include <algorithm>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPoint>
#include <QTimer>

#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/main/status-profile-widget.h"

namespace maintest {

StatusProfileWidget* FreshPresence() {
  // The widget goes before the state it listens to; TearDown keeps the same order.
  StatusProfileWidget::DeleteInstance();
  PresenceState::DeleteInstance();
  return StatusProfileWidget::Instance();
}

void CloseNextModalBox(SeenBox* seen) {
  // Without a parent, the timer lives until it has closed one box, so "seen" must last that long.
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
  CoreAndRecorder::SetUp();
  presence_ = FreshPresence();
  state_ = PresenceState::Instance();
  recorder_.RecordEverySignal(presence_);
  recorder_.RecordEverySignal(state_);
  logs_.Clear();
}

QStringList PresenceTest::Heard() const {
  static const QStringList kToTheWidget = {"UserStatusApplied(", "IdentityChanged(",
                                           "ProfileReset(", "MenuAccessChanged(",
                                           "PresenceRequestRefused("};
  QStringList heard;
  for (const QString& line : recorder_.Lines()) {
    const bool shown = std::any_of(kToTheWidget.begin(), kToTheWidget.end(),
                                   [&](const QString& name) { return line.startsWith(name); });
    if (!shown) heard << line;
  }
  return heard;
}

void PresenceTest::TearDown() {
  StatusProfileWidget::DeleteInstance();
  PresenceState::DeleteInstance();
  ConfigManager::DeleteInstance();
  CoreAndRecorder::TearDown();
}

void OwnDisplayPresenceTest::SetUp() {
  testsupport::StartOwnDisplay(display_);
  // A skip or fatal failure inside StartOwnDisplay returns only from that function, so it is
  // checked again here.
  if (IsSkipped() || HasFatalFailure()) return;
  PresenceTest::SetUp();
}

bool OwnDisplayPresenceTest::Xdo(const std::string& arguments) const {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

bool OwnDisplayPresenceTest::MoveTo(const QPoint& global) const {
  // --sync waits for the pointer to move, so that ClickAt presses at the new place.
  return Xdo("mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y()));
}

bool OwnDisplayPresenceTest::ClickAt(const QPoint& global) const {
  return MoveTo(global) && Xdo("click 1");
}

}  // namespace maintest
