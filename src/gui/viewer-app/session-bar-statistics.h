#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <json/value.h>

class NCSessionBarWidget;
class NCStatisticsDialog;
class QWidget;

// The viewer's connection statistics windows: the session bar controller's own one, for the
// link to the host (session token "0"), and one per screen-share window, kept under the window's
// share key. The dialogs are children of the controller; their requests leave through its
// signals. Main thread only.
class SessionBarStatistics {
 public:
  explicit SessionBarStatistics(NCSessionBarWidget* owner) : owner_(owner) {}

  // The controller's own dialog, made once the controller has its bars.
  void CreateOwnDialog();
  NCStatisticsDialog* CreateStatisticsDialog(const QString& session_token);
  void TogglePeerWindow(const QString& session_token, const QString& share_key,
                        const QString& username, QWidget* share_window);
  void ToggleStatisticsWindow(NCStatisticsDialog* dialog, QWidget* anchor);
  void ClosePeerWindow(const QString& share_key);
  // Closes the visible dialogs; the screen windows' ones stay kept.
  void CloseVisible();
  QList<NCStatisticsDialog*> PeerWindowsOf(const QString& session_token) const;
  void InMessageStats(const Json::Value& data);
  void SetPresenterGrabType(const QString& session_token, const QString& grab_type);

  NCStatisticsDialog* Dialog() const { return statistics_dialog; }
  NCStatisticsDialog* PeerWindow(const QString& share_key) const {
    return peer_windows.value(share_key, nullptr);
  }

 private:
  NCSessionBarWidget* owner_;
  NCStatisticsDialog* statistics_dialog = nullptr;
  QMap<QString, NCStatisticsDialog*> peer_windows;
  QMap<QString, QString> presenter_grab_types;
};
