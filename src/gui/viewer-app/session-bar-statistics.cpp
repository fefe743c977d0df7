// The statistics windows of the viewer's session bar: created on first use, shown next to the
// window they describe, fed with each link's WebRTC statistics.

#include "gui/viewer-app/session-bar-statistics.h"

#include <QPointer>
#include <QTimer>

#include "common/foundation/json-read.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/session-bar-timings.h"
#include "gui/viewer/nc-statistics-dialog.h"

// Builds, shows and feeds the statistics dialogs. CreateStatisticsDialog wires both kinds: the
// controller's own dialog under token "0" and the peer dialogs, which TogglePeerWindow keeps by
// share key. Reports and grab types arrive by session token, and PeerWindowsOf finds the dialogs
// for it, as one participant may have several shares. Closing a dialog leaves it in the map for
// the next toggle; only ClosePeerWindow takes it out.
void SessionBarStatistics::CreateOwnDialog() {
  statistics_dialog = CreateStatisticsDialog("0");
}

NCStatisticsDialog* SessionBarStatistics::CreateStatisticsDialog(const QString& session_token) {
  NCSessionBarWidget* owner = owner_;
  auto* dialog = new NCStatisticsDialog(owner);
  dialog->Reset();
  dialog->SetSessionToken(session_token);
  QObject::connect(dialog, &NCStatisticsDialog::OutMessageSignal, owner,
                   &NCSessionBarWidget::OutMessageSignal);
  // The token is captured by value, so the signal still names the right link long after this call
  // has returned.
  QObject::connect(dialog, &NCStatisticsDialog::OutTimeoutStatsSignal, owner,
                   [owner, session_token] { emit owner->OutTimeoutStatsSignal(session_token); });
  return dialog;
}

void SessionBarStatistics::TogglePeerWindow(const QString& session_token, const QString& share_key,
                                            const QString& username, QWidget* share_window) {
  NCStatisticsDialog* dialog = peer_windows.value(share_key, nullptr);
  if (!dialog) {
    dialog = CreateStatisticsDialog(session_token);
    if (share_key != session_token) {
      // A share key is the session token, a slash and the share's own part. With token "12" and
      // key "12/7", mid(3) leaves "7". A key equal to the token has no such part and skips this
      // block.
      dialog->SetShare(share_key.mid(session_token.size() + 1));
      if (share_window) {
        // The dialog is the receiver, so Qt drops the connection when either the dialog or the
        // share window is destroyed.
        QObject::connect(share_window, &QWidget::windowTitleChanged, dialog,
                         &NCStatisticsDialog::SetWindowName);
      }
    }
    // Empty if no grab type has been reported for this participant yet; SetPresenterGrabType then
    // fills it in later.
    dialog->SetFrameGrabber(presenter_grab_types.value(session_token));
    peer_windows.insert(share_key, dialog);
  }
  // Done on each toggle and not just at creation, so a kept dialog picks up a changed name or
  // title.
  if (share_key == session_token) {
    dialog->SetPresenterName(username);
  } else if (share_window) {
    dialog->SetWindowName(share_window->windowTitle());
  }
  ToggleStatisticsWindow(dialog, share_window);
}

void SessionBarStatistics::ToggleStatisticsWindow(NCStatisticsDialog* dialog, QWidget* anchor) {
  if (!dialog) return;
  if (dialog->isVisible()) {
    dialog->close();
    return;
  }
  if (anchor && dialog->property("first_show").toBool()) {
    // Puts the dialog 400 pixels left of the anchor's right edge, level with its top: an anchor at
    // x 1000 with width 1200 gives x 1800. Once "first_show" is no longer true, the dialog is not
    // moved here.
    dialog->move(anchor->x() + anchor->width() - 400, anchor->y());
  }
  QPointer<NCStatisticsDialog> shown(dialog);
  // The dialog may be destroyed during the delay. As the timer's context object it cancels the
  // call, and the QPointer checks once more.
  QTimer::singleShot(CurrentSessionBarTimings().statisticsShowDelayMs, dialog, [shown] {
    if (!shown) return;
    shown->show();
    shown->raise();
    shown->activateWindow();
  });
}

void SessionBarStatistics::ClosePeerWindow(const QString& share_key) {
  // Taken out of the map first, so no lookup finds a dialog that is about to be deleted. The
  // deletion itself waits for the event loop.
  NCStatisticsDialog* dialog = peer_windows.take(share_key);
  if (!dialog) return;
  dialog->close();
  dialog->deleteLater();
}

void SessionBarStatistics::CloseVisible() {
  if (statistics_dialog && statistics_dialog->isVisible()) statistics_dialog->close();
  for (NCStatisticsDialog* dialog : peer_windows) {
    if (dialog && dialog->isVisible()) dialog->close();
  }
}

QList<NCStatisticsDialog*> SessionBarStatistics::PeerWindowsOf(const QString& session_token) const {
  QList<NCStatisticsDialog*> dialogs;
  for (auto it = peer_windows.cbegin(); it != peer_windows.cend(); ++it) {
    // The slash keeps tokens with the same beginning apart: "1" matches the keys "1" and "1/7",
    // but not "12/7".
    if (it.value() && (it.key() == session_token || it.key().startsWith(session_token + "/"))) {
      dialogs.append(it.value());
    }
  }
  return dialogs;
}

void SessionBarStatistics::InMessageStats(const Json::Value& data) {
  const Json::Value& message = data.isObject() ? data : Json::Value::nullSingleton();
  // A report without a session token belongs to the link to the host.
  const QString token = JsonMembers(message).QStringOf("session_token", "0");
  const Json::Value report =
      message.isObject() ? message.get("report", Json::Value()) : Json::Value();
  if (token == "0" && statistics_dialog) statistics_dialog->UpdateInboundStats(report);
  for (NCStatisticsDialog* dialog : PeerWindowsOf(token)) dialog->UpdateInboundStats(report);
}

void SessionBarStatistics::SetPresenterGrabType(const QString& session_token,
                                                const QString& grab_type) {
  presenter_grab_types.insert(session_token, grab_type);
  for (NCStatisticsDialog* dialog : PeerWindowsOf(session_token)) {
    dialog->SetFrameGrabber(grab_type);
  }
}
