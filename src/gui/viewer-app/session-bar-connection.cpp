// The viewer session's connection states, its clock and its recording on the viewer's bars.

#include "gui/viewer-app/session-bar-connection.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "gui/app/nc-global-data.h"
#include "gui/session/device-split-button.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/users-list-widget.h"

namespace {

Json::Value Notice(bool show) {
  Json::Value notice(Json::objectValue);
  notice["show"] = show;
  return notice;
}

}  // namespace

void SessionBarConnection::OnConnected() {
  emit owner_->OutNotificationSignal(Notice(false));
  emit owner_->OutNetworkQualityRequestSignal();
  owner_->NetworkQualityTimer()->start();
  owner_->DurationTimer()->start();
  SetSessionControlsEnabled(true);
}

void SessionBarConnection::OnConnectionInterrupted() {
  Json::Value notice = Notice(true);
  notice["title"] =
      QCoreApplication::translate("NCSessionBarWidget", "Connection interrupted").toStdString();
  notice["message"] =
      QCoreApplication::translate("NCSessionBarWidget", "Please wait while Velnor is reconnecting.")
          .toStdString();
  emit owner_->OutNotificationSignal(notice);
  StopTimers();
  for (NativeSessionControlBar* bar : owner_->NonStandaloneBars()) {
    bar->QualityBadge()->SetQuality(0);
    bar->QualityBadge()->setToolTip("Connection problem, trying to reconnect...");
  }
  owner_->UsersList()->SetConnectionProblem("0");
  SetSessionControlsEnabled(false);
}

void SessionBarConnection::OnConnectionLost() {
  emit owner_->OutNotificationSignal(Notice(false));
  StopTimers();
}

void SessionBarConnection::OnConnectionClosed() {
  StopTimers();
}

void SessionBarConnection::StopTimers() {
  owner_->NetworkQualityTimer()->stop();
  owner_->DurationTimer()->stop();
}

void SessionBarConnection::OnNetworkStatusReport(const Json::Value& message) {
  if (owner_->NetworkQualityTimer()->isActive()) ApplyOwnNetworkStatus(message);
}

void SessionBarConnection::ApplyOwnNetworkStatus(const Json::Value& data) {
  owner_->UsersList()->SetNetworkQuality("0", data);
}

void SessionBarConnection::ApplySessionRecordState(const Json::Value& data) {
  recording = JsonMembers(data).QStringOf("state", "stopped") == "started";
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    if (recording) {
      bar->DurationWidget()->ShowRecording();
    } else {
      bar->DurationWidget()->HideRecording();
    }
  }
}

void SessionBarConnection::SetSessionControlsEnabled(bool enabled) {
  for (NativeSessionControlBar* bar : owner_->Bars()) {
    bar->InteractionModeWidget()->setEnabled(enabled);
    bar->AdminShareWidget()->setEnabled(enabled);
    bar->MicButton()->setEnabled(enabled);
    bar->QualityWidget()->setEnabled(enabled);
    bar->MoreButton()->setEnabled(enabled);
  }
}

void SessionBarConnection::DurationSessionTimer() {
  QTimer* duration_timer = owner_->DurationTimer();
  NativeSessionControlBar* panel_bar = owner_->PanelBar();
  const unsigned n = duration_timer->property("duration").toUInt();
  duration_timer->setProperty("duration", n + 1);
  const auto two = [](unsigned value) { return QString::number(value).rightJustified(2, '0'); };
  const QString seconds = two(n % 60);
  const QString minutes = two((n / 60) % 60);
  const QString text = n >= 3600 ? QString("%1:%2:%3").arg(two(n / 3600), minutes, seconds)
                                 : QString("%1:%2").arg(minutes, seconds);
  const int before = panel_bar->DurationWidget()->width();
  for (NativeSessionControlBar* bar : owner_->Bars()) bar->DurationWidget()->SetDuration(text);
  if (before != panel_bar->DurationWidget()->sizeHint().width()) owner_->UpdatePositionAndSize();
  NCGlobalData::Instance()->SetSessionDuration(text.toStdString());
}
