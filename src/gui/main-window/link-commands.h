#pragma once

#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <json/value.h>

class ConnectionWidget;
class MeetingFlow;
class PanelSelectorWidget;
class QWidget;
class SharedResourceManager;

// Commands from "velnor:" links and second launches, and the switch to another server that a
// link may name. Anything done in the user's name is asked first, over `window`; a sign-in link
// only answers a sign-in this program started. Until the contact list has arrived only sign-in
// and account validation act: the newest other command waits.
class LinkCommands : public QObject {
  Q_OBJECT

 public:
  LinkCommands(QWidget* window, ConnectionWidget* connection, PanelSelectorWidget* panel_selector,
               MeetingFlow* meetings);

  void SetSharedResourceManager(SharedResourceManager* manager) {
    sharedResourceManager_ = manager;
  }
  // Signed in with the user's data, or not (sign-in links are for the signed-out user).
  void SetUserDataReceived(bool received) { userDataReceived_ = received; }
  // Signed out: commands wait for the contact list again.
  void ForgetContactList() { contactListRetrieved_ = false; }
  // A server a link named waits for the sign-in page to take it.
  bool HasPendingServer() const { return !pendingServerUrl_.isEmpty(); }
  void ApplyPendingServer();

  void Command(const QString& command);
  void ContactListRetrievedYet();
  // A sign-in or account-validation link kept until the server address was known.
  void RunPendingSigninLink();
  // True when the link names another server: the switch, asked first, takes it over.
  bool SwitchServerForLink(const QString& link, const QString& command, const QUrlQuery& query);

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void OutSaveConfigurationSignal(const Json::Value& configuration);
  void OutJoinUserSignal(const Json::Value& data);
  void OutDisableInputSignal(bool keyboard, bool mouse);
  void InCommandContactInviteSignal(const Json::Value& invite);
  void InCommandContactAddSignal(const QString& email);
  // What the window does for a command.
  void ShowContactTabSignal();
  void ShowContactsPanelSignal();
  void SignOutSignal();
  void ShouldDisplaySignal();

 private:
  // The command table's cases; false when the command ends there, without the contacts panel.
  void SignInFromLink(const QUrlQuery& query);
  bool InviteCommand(const QUrlQuery& query);
  bool InviteByEmail(const QUrlQuery& query);
  bool InviteByLink(const QString& type, const QUrlQuery& query);
  bool AddCommand(const QUrlQuery& query);
  bool JoinCommand(const QUrlQuery& query);
  bool MeetCommand(const QUrlQuery& query);
  bool CallCommand(const QString& path, const QUrlQuery& query);
  bool DisableInputCommand(const QUrlQuery& query);
  void CommandWarning(const QString& title, const QString& text);
  // Asks before a link shares the screen or writes a file; true when the user agreed.
  bool ConfirmInvitation(const QString& heading, const QString& text, const QString& accept);
  // A link (any web page) or a second start asks for something done in the user's name: the
  // user says yes first; Cancel is the default and the escape. `what` names it in the log.
  bool ConfirmLinkRequest(const QString& title, const QString& heading, const QString& text,
                          const QString& accept, const char* what);
  void BringToFront();
  // The server switch's question or refusal; true when the user chose to switch.
  bool AskServerSwitch(const QString& server, const QString& command);

  QWidget* window_;
  ConnectionWidget* connection_;
  PanelSelectorWidget* panelSelector_;
  MeetingFlow* meetings_;
  SharedResourceManager* sharedResourceManager_ = nullptr;
  bool contactListRetrieved_ = false;
  bool userDataReceived_ = false;
  bool serverSwitchDialogOpen_ = false;
  QString pendingCommand_;
  QString pendingSigninLink_;
  QString pendingServerUrl_;
};
