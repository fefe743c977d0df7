// Commands from "velnor:" links and second launches, and the switch to another server that a
// link may name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/account-field-patterns.h"
#include "gui/app/browser-sign-in.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/main-window/link-commands.h"
#include "gui/main-window/log-bit.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/server-address.h"
#include "gui/settings/message-dialog.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/viewer/window-stacking.h"

namespace {

constexpr int kKeptAboveMs = 1000;
constexpr int kContactsPanelDelayMs = 2000;
constexpr char kStatisticFailed[] = "Application: command statistic failed";

QString Item(const QUrlQuery& query, const char* name) {
  return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

bool Has(const QUrlQuery& query, const char* name) {
  return query.hasQueryItem(QString::fromLatin1(name));
}

// Written without waiting for an answer; false when it did not leave.
bool Tell(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
}

void Report(const Json::Value& command, const char* failure) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"]["type"] = "command";
  message["data"]["data"] = command;
  if (!Tell(message)) VLOG(kLogError) << failure;
}

Json::Value Named(const char* name) {
  Json::Value command(Json::objectValue);
  command["name"] = name;
  return command;
}

// A file a link may have the invitation written to: an absolute path naming a regular file we
// may write, or a new name in a folder we may write. Nothing is created, truncated or followed.
bool InvitationFileUsable(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  const QByteArray native = QFile::encodeName(path);
  struct stat status {};
  if (lstat(native.constData(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return false;  // symlinks, folders, devices and pipes
    const int file = open(native.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    // What was opened, not what the name showed a moment before.
    const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    close(file);
    return regular;
  }
  if (errno != ENOENT) return false;
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  return stat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
         access(folder.constData(), W_OK | X_OK) == 0;
}

// What an invitation shares, in the words of the question that asks for it.
QString ShareText(const QString& share) {
  if (share == QLatin1String("screen")) return LinkCommands::tr("your screen");
  if (share == QLatin1String("audio-only")) return LinkCommands::tr("your voice only");
  return LinkCommands::tr("what you share now");
}

bool IsLocalHost(const QString& host) {
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// Keeps a window above the others for a moment. The window manager only acts on a window it
// manages, so a window still on its way to the screen gets the request once it is exposed.
class BriefKeepAbove : public QObject {
 public:
  explicit BriefKeepAbove(QWidget* window) : QObject(window), window_(window) {
    QWindow* handle = window->windowHandle();
    if (!handle || handle->isExposed()) {
      Apply();
    } else {
      handle->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* handle = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && handle && handle->isExposed()) {
      handle->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] { Apply(); });
    }
    return false;
  }

 private:
  void Apply() {
    const WId id = window_->winId();
    if (!SetWindowKeptAbove(id, true)) {
      deleteLater();
      return;
    }
    QTimer::singleShot(kKeptAboveMs, this, [this, id] {
      SetWindowKeptAbove(id, false);
      deleteLater();
    });
  }

  QWidget* window_;
};

}  // namespace

LinkCommands::LinkCommands(QWidget* window, ConnectionWidget* connection,
                           PanelSelectorWidget* panel_selector, MeetingFlow* meetings)
    : window_(window),
      connection_(connection),
      panelSelector_(panel_selector),
      meetings_(meetings) {}

void LinkCommands::RunPendingSigninLink() {
  if (pendingSigninLink_.isEmpty()) return;
  const QString link = pendingSigninLink_;
  pendingSigninLink_.clear();
  Command(link);
}

void LinkCommands::Command(const QString& command) {
  VLOG(kLogSensitive) << "Application: a new command has arrived " << command.toStdString();
  if (command.isEmpty()) return;
  const QUrl url(command);
  const QUrlQuery query(url);
  const QString path = url.path();
  VLOG(kLogInfo) << "Application: parsed command is " << path.toStdString();
  if (SwitchServerForLink(command, path, query)) return;
  if (path == QLatin1String("signin")) {
    SignInFromLink(query);
    return;
  }
  if (path == QLatin1String("validate-account")) {
    if (!contactListRetrieved_) emit OutConnectionStatusSignal("validate_account", Json::Value());
    return;
  }
  if (!contactListRetrieved_) {
    pendingCommand_ = command;
    return;
  }
  bool goOn = true;
  if (path == QLatin1String("invite")) {
    goOn = InviteCommand(query);
  } else if (path == QLatin1String("add")) {
    goOn = AddCommand(query);
  } else if (path == QLatin1String("join")) {
    goOn = JoinCommand(query);
  } else if (path == QLatin1String("meet")) {
    goOn = MeetCommand(query);
  } else if (path == QLatin1String("slack-call") || path == QLatin1String("msteams-call")) {
    goOn = CallCommand(path, query);
  } else if (path == QLatin1String("disable-input")) {
    goOn = DisableInputCommand(query);
  }
  if (!goOn) return;
  QTimer::singleShot(kContactsPanelDelayMs, this, [this] { emit ShowContactsPanelSignal(); });
}

void LinkCommands::ContactListRetrievedYet() {
  VLOG(kLogVerbose) << "Application: contact list retrieved the first time, process pending "
                       "commands";
  contactListRetrieved_ = true;
  if (pendingCommand_.isEmpty()) return;
  // Taken before it runs: a server switch inside it may keep a command of its own.
  const QString command = pendingCommand_;
  pendingCommand_.clear();
  Command(command);
}

void LinkCommands::SignInFromLink(const QUrlQuery& query) {
  const QString provider = Item(query, "provider");
  const bool oauth = provider == QLatin1String("slack") || provider == QLatin1String("github") ||
                     provider == QLatin1String("google");
  if (!oauth && provider != QLatin1String("sso")) return;
  if (userDataReceived_) return;
  if (oauth ? !Has(query, "code") || !Has(query, "state") : !Has(query, "token")) return;
  // Only the answer to a sign-in the user started here, in this program, signs in: any page can
  // send a link, and one with its own account's token would sign the user in as someone else.
  if (!browsersignin::Accept(provider, Item(query, "nonce"))) {
    VLOG(kLogWarning) << "Application: a " << provider.toStdString()
                      << " sign-in link that no sign-in of this program waits for is refused";
    return;
  }
  if (oauth) {
    const std::string name = provider.toStdString();
    connection_->InConnectionStatus(QString::fromStdString("pending_signin_with_" + name),
                                    Json::Value());
    Json::Value answer(Json::objectValue);
    answer["code"] = Item(query, "code").toStdString();
    answer["state"] = Item(query, "state").toStdString();
    emit OutConnectionStatusSignal(QString::fromStdString(name + "_signin_proceed"), answer);
  } else {
    connection_->InConnectionStatus("pending_signin_sso", Json::Value());
    Json::Value answer(Json::objectValue);
    answer["token"] = Item(query, "token").toStdString();
    emit OutConnectionStatusSignal("sso_signin_proceed", answer);
  }
}

bool LinkCommands::InviteCommand(const QUrlQuery& query) {
  const QString type = Has(query, "type") ? Item(query, "type") : QStringLiteral("email");
  if (type == QLatin1String("email")) return InviteByEmail(query);
  if (type == QLatin1String("url") || type == QLatin1String("file")) {
    return InviteByLink(type, query);
  }
  return true;
}

bool LinkCommands::InviteByEmail(const QUrlQuery& query) {
  if (!Has(query, "email")) return true;
  const QString share = Item(query, "share");
  QString email = Item(query, "email");
  if (email.isEmpty()) {
    CommandWarning(tr("Missing email"), tr("No email address was given, cannot share."));
  } else {
    email = email.trimmed();
    if (!MatchesEmail(email)) {
      CommandWarning(
          tr("Invalid email"),
          tr("Cannot share with %1, it does not seem to be a valid email address.").arg(email));
    } else {
      email = email.toLower();
      if (!ConfirmInvitation(tr("Invite %1?").arg(email),
                             tr("A link asks Velnor to invite %1 into your session, sharing %2.")
                                 .arg(email, ShareText(share)),
                             tr("Invite"))) {
        return false;
      }
      Json::Value invite(Json::objectValue);
      invite["email"] = email.toStdString();
      invite["share"] = share.toStdString();
      emit InCommandContactInviteSignal(invite);
      panelSelector_->ShowSessionTab();
    }
  }
  BringToFront();
  Json::Value report = Named("invite");
  report["param_type"] = "contact";
  report["param_email"] = email.toStdString();
  report["param_share"] = share.toStdString();
  Report(report, "Application: command statistique failed");
  return true;
}

bool LinkCommands::InviteByLink(const QString& type, const QUrlQuery& query) {
  const QString share = Item(query, "share");
  const bool toFile = type == QLatin1String("file");
  const QString filepath = toFile ? Item(query, "filepath") : QString();
  if (toFile && filepath.isEmpty()) {
    CommandWarning(tr("Missing invitation filepath"),
                   tr("No valid filepath was given to save the invite link."));
    VLOG(kLogError) << "Application: could not generate invite link, missing or empty filepath "
                       "in command";
    return false;
  }
  if (toFile && !InvitationFileUsable(filepath)) {
    CommandWarning(tr("Invalid invitation filepath"),
                   tr("Unable to save the invite link to the provided path."));
    VLOG(kLogError) << "Application: could not save invitation file, invalid filepath in command";
    return false;
  }
  const bool agreed =
      toFile ? ConfirmInvitation(tr("Save an invitation link?"),
                                 tr("A link asks Velnor to write a link to your session into %1, "
                                    "sharing %2. What the file holds is replaced.")
                                     .arg(filepath, ShareText(share)),
                                 tr("Save"))
             : ConfirmInvitation(tr("Create an invitation link?"),
                                 tr("A link asks Velnor to create a link to your session, "
                                    "sharing %1.")
                                     .arg(ShareText(share)),
                                 tr("Create link"));
  if (!agreed) return false;
  if (sharedResourceManager_ && share == QLatin1String("audio-only")) {
    sharedResourceManager_->SwitchToShareNothingIfNeeded();
  } else if (sharedResourceManager_ && share == QLatin1String("screen")) {
    sharedResourceManager_->SwitchToSharePrimaryScreen();
  }
  meetings_->SendInvitationUrl(filepath);
  panelSelector_->ShowSessionTab();
  BringToFront();
  Json::Value report = Named("invite");
  report["param_type"] = type.toStdString();
  report["param_share"] = share.toStdString();
  if (toFile) report["param_filepath"] = filepath.toStdString();
  Report(report, kStatisticFailed);
  return true;
}

bool LinkCommands::AddCommand(const QUrlQuery& query) {
  if (!Has(query, "email")) return true;
  const QString read = Item(query, "email");
  if (read.isEmpty()) {
    CommandWarning(tr("Missing email"),
                   tr("No email address was given, cannot add to the contact list."));
  } else if (const QString email = read.trimmed(); MatchesEmail(email)) {
    const QString address = email.toLower();
    if (!ConfirmLinkRequest(
            tr("Contact request"), tr("Add %1 to your contacts?").arg(address),
            tr("A link asks Velnor to send a contact request to %1 in your name.").arg(address),
            tr("Send request"), "contact request")) {
      return false;
    }
    emit InCommandContactAddSignal(address);
  } else {
    CommandWarning(tr("Invalid email"),
                   tr("Cannot add %1 to the contact list, it does not seem to be a valid email "
                      "address.")
                       .arg(email));
  }
  emit ShowContactTabSignal();
  BringToFront();
  Json::Value report = Named("add");
  report["param_email"] = read.toStdString();
  Report(report, kStatisticFailed);
  return true;
}

bool LinkCommands::JoinCommand(const QUrlQuery& query) {
  if (!Has(query, "uid") || !Has(query, "invite")) return true;
  const QString uid = Item(query, "uid");
  const QString invite = Item(query, "invite");
  if (uid.isEmpty() || invite.isEmpty()) {
    CommandWarning(tr("Invalid invite URL"),
                   tr("You tried to join a session from an invalid URL."));
    return true;
  }
  if (!ConfirmLinkRequest(tr("Join a session"), tr("Join this session?"),
                          tr("A link asks Velnor to join another user's session. They will see "
                             "you, and you will see what they share."),
                          tr("Join"), "join")) {
    return false;
  }
  BringToFront();
  Json::Value join(Json::objectValue);
  join["sender_uid"] = uid.toStdString();
  join["token"] = invite.toStdString();
  join["remote_desktop"] = false;
  join["invitation"] = true;
  emit OutJoinUserSignal(join);
  return true;
}

bool LinkCommands::MeetCommand(const QUrlQuery& query) {
  if (!Has(query, "token")) return true;
  if (!ConfirmLinkRequest(tr("Join a meeting"), tr("Join this meeting?"),
                          tr("A link asks Velnor to join a meeting in your name."), tr("Join"),
                          "meeting")) {
    return false;
  }
  meetings_->NotifyMeetingLinkShared(true);
  meetings_->JoinMeetingByToken(Item(query, "token").toStdString());
  return true;
}

bool LinkCommands::CallCommand(const QString& path, const QUrlQuery& query) {
  const bool slack = path == QLatin1String("slack-call");
  const QString id = Item(query, "id");
  if (id.isEmpty()) {
    if (slack) {
      CommandWarning(tr("Invalid Slack call id"), tr("Can't start a call from Slack, invalid id."));
    } else {
      CommandWarning(tr("Invalid MSTeams call id"),
                     tr("Can't start a call from MSTeams, invalid id."));
    }
    return true;
  }
  const QString app = slack ? QStringLiteral("Slack") : QStringLiteral("MSTeams");
  if (!ConfirmLinkRequest(tr("Start a call"), tr("Start a %1 call?").arg(app),
                          tr("A link asks Velnor to create a meeting in your name for the %1 call "
                             "%2.")
                              .arg(app, id),
                          tr("Start call"), "call")) {
    return false;
  }
  const std::string name = slack ? "slack" : "msteams";
  const std::string callId = id.toStdString();
  VLOG(kLogInfo) << "Received a " << name << "-call command with call id " << callId
                 << ", starting it";
  meetings_->GetMeetingToken([name, callId](const QString& token, const QString& /*link*/) {
    Json::Value message(Json::objectValue);
    message["type"] = "start_" + name + "_call";
    message["call_id"] = callId;
    message["meeting_token"] = token.toStdString();
    if (!Tell(message)) {
      VLOG(kLogError) << "Application: could not send start_" << name
                      << "_call to Core with call id " << callId << ", communication issue";
    }
  });
  return true;
}

bool LinkCommands::DisableInputCommand(const QUrlQuery& query) {
  const bool none = Has(query, "none");
  const bool keyboard = !none && Has(query, "keyboard");
  const bool mouse = !none && Has(query, "mouse");
  VLOG(kLogInfo) << "Received a disable-input command with keyboard " << Bit(keyboard)
                 << " and mouse " << Bit(mouse);
  emit OutDisableInputSignal(keyboard, mouse);
  Json::Value report = Named("disable-input");
  report["keyboard_param"] = keyboard;
  report["mouse_param"] = mouse;
  Report(report, kStatisticFailed);
  return true;
}

void LinkCommands::CommandWarning(const QString& title, const QString& text) {
  ExcludedFromCaptureQMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Close,
                                     window_);
  // The value comes from a link: shown as it stands, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

bool LinkCommands::ConfirmInvitation(const QString& heading, const QString& text,
                                     const QString& accept) {
  return ConfirmLinkRequest(tr("Invitation"), heading, text, accept, "invitation");
}

bool LinkCommands::ConfirmLinkRequest(const QString& title, const QString& heading,
                                      const QString& text, const QString& accept,
                                      const char* what) {
  // Asked over the window, which may have been in the tray.
  window_->show();
  window_->raise();
  window_->activateWindow();
  QPointer<MessageDialog> dialog = new MessageDialog(title, heading, text, window_);
  const int cancel = dialog->AddButton(tr("Cancel"), false);
  const int agree = dialog->AddButton(accept, true);
  dialog->SetDefaultButton(cancel);
  dialog->SetEscapeButton(cancel);
  dialog->exec();
  const bool agreed = dialog && dialog->ClickedButton() == agree;
  delete dialog;
  VLOG(kLogInfo) << "Application: the user " << (agreed ? "accepted" : "declined") << " the "
                 << what << " a link asked for";
  return agreed;
}

void LinkCommands::BringToFront() {
  window_->show();
  window_->raise();
  window_->activateWindow();
  new BriefKeepAbove(window_);
}

bool LinkCommands::SwitchServerForLink(const QString& link, const QString& command,
                                       const QUrlQuery& query) {
  const QString server = Item(query, "server");
  const std::string configured = ConfigManager::Instance()->TextSetting("server", "url");
  if (server.isEmpty()) return false;
  if (ServerAddressesMatch(server.toStdString(), configured)) return false;
  if (serverSwitchDialogOpen_) {
    VLOG(kLogInfo) << "Application: a server switch is being asked, the link is dropped";
    return true;
  }
  serverSwitchDialogOpen_ = true;
  const bool switching = AskServerSwitch(server, command);
  serverSwitchDialogOpen_ = false;
  if (!switching) return true;
  VLOG(kLogInfo) << "Application: switching to the server of a link, " << server.toStdString();
  if (command == QLatin1String("signin") || command == QLatin1String("validate-account")) {
    pendingSigninLink_ = LinkWithoutServer(link);
  } else {
    pendingCommand_ = LinkWithoutServer(link);
  }
  pendingServerUrl_ = server;
  if (contactListRetrieved_ || userDataReceived_) {
    emit SignOutSignal();
  } else {
    ApplyPendingServer();
  }
  return true;
}

bool LinkCommands::AskServerSwitch(const QString& server, const QString& command) {
  const QUrl url(server);
  QString host = url.host();
  if (url.port() != -1) host += QLatin1Char(':') + QString::number(url.port());
  const bool meeting = command == QLatin1String("meet") || command == QLatin1String("join");
  const bool secure = IsValidServerAddress(server.toStdString()) &&
                      (url.scheme() == QLatin1String("https") || IsLocalHost(url.host()));
  const QString configuredHost =
      QUrl(QString::fromStdString(ConfigManager::Instance()->TextSetting("server", "url"))).host();
  const PresenceState::InCallState call = PresenceState::Instance()->CallState();
  const QString title = tr("Another server");
  QPointer<MessageDialog> dialog;
  int switchButton = -1;
  if (!secure) {
    VLOG(kLogWarning) << "Application: a link names a server the app does not switch to, "
                      << server.toStdString();
    dialog = new MessageDialog(
        title,
        meeting ? tr("This meeting is on another Velnor server")
                : tr("This link is for another Velnor server"),
        meeting ? tr("The app only switches to a server it reaches securely. Join this meeting "
                     "from the browser instead.")
                : tr("The app only switches to a server it reaches securely."),
        window_);
    dialog->AddButton(tr("OK"), true);
  } else if (call == PresenceState::Host || call == PresenceState::NativeClient) {
    dialog = new MessageDialog(
        title, (meeting ? tr("This meeting is on %1") : tr("This link is for %1")).arg(host),
        tr("Leave your session first, then open the link again to switch to this server."),
        window_);
    dialog->AddButton(tr("OK"), true);
  } else {
    const QString explanation =
        meeting ? tr("This meeting is on another Velnor server than the one the app uses, %1. "
                     "Switching signs you out, then you sign in to %2 to join.")
                : tr("This link is for another Velnor server than the one the app uses, %1. "
                     "Switching signs you out of it to continue on %2.");
    dialog = new MessageDialog(title, tr("Switch to %1?").arg(host),
                               explanation.arg(configuredHost, host), window_);
    const int cancel = dialog->AddButton(tr("Cancel"), false);
    switchButton = dialog->AddButton(tr("Switch"), true);
    dialog->SetDefaultButton(cancel);
    dialog->SetEscapeButton(cancel);
  }
  emit ShouldDisplaySignal();
  dialog->exec();
  const bool switching = dialog && switchButton >= 0 && dialog->ClickedButton() == switchButton;
  delete dialog;
  return switching;
}

void LinkCommands::ApplyPendingServer() {
  Json::Value configuration(Json::objectValue);
  configuration["server"]["url"] = pendingServerUrl_.toStdString();
  pendingServerUrl_.clear();
  emit OutSaveConfigurationSignal(configuration);
}
