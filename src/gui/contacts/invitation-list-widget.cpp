#include "gui/contacts/invitation-list-widget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/unique-fd.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/notification-manager.h"

namespace {

const QLatin1String kContact("invitation_contact");
const QLatin1String kEmail("invitation_email");
const QLatin1String kUrl("invitation_url");

// A new file or a regular one replaced; the path is the user's choice, but a symbolic link put
// there by someone else is never followed.
bool WriteLinkFile(const QString& path, const QString& url) {
  const UniqueFd fd(::open(QFile::encodeName(path).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return false;
  const QByteArray bytes = url.toUtf8();
  return ::write(fd.Get(), bytes.constData(), bytes.size()) == bytes.size();
}

void ShowLinkCopied() {
  NotificationManager::Instance()->ShowMessage(
      InvitationListWidget::tr("An invite link has been copied to your clipboard."));
}

}  // namespace

InvitationListWidget::InvitationListWidget(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  VLOG(kLogVerbose) << "InvitationListWidget: create";
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->setAlignment(Qt::AlignTop);
  layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
}

InvitationListWidget::~InvitationListWidget() {
  VLOG(kLogVerbose) << "InvitationListWidget: destroy";
}

Json::Value InvitationListWidget::GetSingleInvitation() const {
  if (invitations_.size() != 1) return Json::Value();
  const Invitation& only = invitations_.front();
  QString name = only.username;
  if (only.type == kEmail) name = only.email;
  if (only.type == kUrl) name = tr("Public URL");
  Json::Value invitation(Json::objectValue);
  invitation["type"] = only.type.toStdString();
  invitation["username"] = name.toStdString();
  invitation["token"] = only.token.toStdString();
  invitation["email"] = only.email.toStdString();
  return invitation;
}

bool InvitationListWidget::SendInvitationUrl(const QString& file_path) {
  const auto link = std::find_if(invitations_.begin(), invitations_.end(),
                                 [](const Invitation& each) { return each.type == kUrl; });
  if (link == invitations_.end()) return true;
  if (file_path.isEmpty()) {
    QGuiApplication::clipboard()->setText(link->url);
    ShowLinkCopied();
  } else if (!WriteLinkFile(file_path, link->url)) {
    VLOG(kLogError) << "Need to create URL invitation : could not save file "
                    << file_path.toStdString();
  }
  return false;
}

void InvitationListWidget::InMessageInvitation(const Json::Value& message_invitation) {
  const JsonMembers message(message_invitation);
  const QString type = message.QStringOf("type");
  if (type == kContact || type == kEmail || type == kUrl) {
    AddInvitation({type, message.QStringOf("token"), message.QStringOf("email"),
                   message.QStringOf("username"), message.QStringOf("url")});
    if (type == kUrl && message.Bool("clipboard_set", false)) {
      QGuiApplication::clipboard()->setText(message.QStringOf("url"));
      ShowLinkCopied();
    }
  } else if (type == QLatin1String("remove")) {
    RemoveInvitation(message.QStringOf("token"));
  }
}

void InvitationListWidget::AddInvitation(Invitation invitation) {
  const bool known =
      std::any_of(invitations_.begin(), invitations_.end(),
                  [&](const Invitation& each) { return each.token == invitation.token; });
  if (invitation.token.isEmpty()) {
    VLOG(kLogError) << "Invitation list: add item failed.";
  } else if (!known) {
    if (invitation.type != kUrl) {
      // Names come from peers: shown as plain text.
      invitation.line = new QLabel(this);
      invitation.line->setTextFormat(Qt::PlainText);
      invitation.line->setFont(FontManager::RegularFont(15));
      invitation.line->setText(
          tr("%1 (Pending)")
              .arg(invitation.type == kEmail ? invitation.email : invitation.username));
      layout_->addWidget(invitation.line);
    }
    invitations_.push_back(std::move(invitation));
  }
  CountChanged(true);
}

void InvitationListWidget::RemoveInvitation(const QString& token) {
  if (token.isEmpty()) {
    VLOG(kLogError) << "Invitation list: remove item failed.";
  } else {
    const auto found = std::find_if(invitations_.begin(), invitations_.end(),
                                    [&](const Invitation& each) { return each.token == token; });
    if (found != invitations_.end()) {
      delete found->line;
      invitations_.erase(found);
    }
  }
  CountChanged(false);
}

void InvitationListWidget::CountChanged(bool added) {
  PresenceState* state = PresenceState::Instance();
  state->SetInvitationsCount(Count());
  if (added && state->InvitationsCount() == 1 && state->UsersCount() == 0) {
    emit OutShowSessionTabSignal();
  }
}
