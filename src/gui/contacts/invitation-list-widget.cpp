/*
 * Shows pending invitations as a sorted column of rows, each with an avatar, a name, a spinner and
 * a menu for cancelling or copying. Messages enter through InMessageInvitation, which adds or
 * removes a row by its token, and both paths end in ReportCount, which passes the row count to the
 * shared PresenceState. Cancelling in a row's menu does not touch the list: the request goes out
 * as a signal through the list, and the row stays until RemoveInvitation is called with its token.
 * The row for a public link is kept hidden, yet it counts and supplies the link to copy or save.
 */
#include "gui/contacts/invitation-list-widget.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSaveFile>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// These strings are both the "type" values of incoming messages and the types that rows keep, so
// the same constants decide sorting, menu entries and the way a row is cancelled.
const QLatin1String kContact("invitation_contact");
const QLatin1String kEmail("invitation_email");
const QLatin1String kUrl("invitation_url");

// Sort rank for AddInvitation: contacts first, then e-mail invitations, then the rest, which in
// practice is the public link.
int GroupOf(const QString& type) {
  if (type == kContact) return 0;
  if (type == kEmail) return 1;
  return 2;
}

void ShowLinkCopied() {
  NotificationManager::Instance()->ShowMessage(
      InvitationListWidget::tr("An invite link has been copied to your clipboard."));
}

}  // namespace

// ---- Row ---------------------------------------------------------------------------------------

InvitationListItemWidget::InvitationListItemWidget(QWidget* parent)
    : ThemedWidget(parent),
      avatar_(new AvatarWidget(QSize(36, 36), false)),
      nameLabel_(new ElidedLabel),
      statusLabel_(new QLabel(tr("Pending"))),
      spinner_(new SpinnerWidget),
      moreButton_(new PushButton(PushButton::Neutral)),
      menu_(new Menu(this)),
      cancelAction_(new QAction(tr("Cancel invite"), this)),
      copyAction_(new QAction(tr("Copy invite link to clipboard"), this)) {
  LogMessage(kLogVerbose).Stream() << "InvitationListItemWidget: create";
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(55);
  setContentsMargins(0, 0, 0, 0);
  // The row filters its own events, so eventFilter sees show, hide, enter and leave before the
  // widget's own handlers do.
  installEventFilter(this);
  avatar_->SetName(QStringLiteral("VELNOR"), Qt::transparent, false);
  nameLabel_->setFont(FontManager::RegularFont(15));
  nameLabel_->setMinimumWidth(50);
  nameLabel_->setMaximumWidth(300);
  nameLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  statusLabel_->setFont(FontManager::RegularFont(13));
  statusLabel_->setTextFormat(Qt::PlainText);
  spinner_->setFixedSize(16, 16);
  moreButton_->setFixedSize(32, 32);
  moreButton_->setToolTip(tr("More"));
  moreButton_->setIconSize(QSize(16, 16));
  moreButton_->setCursor(Qt::PointingHandCursor);
  QSizePolicy keep = moreButton_->sizePolicy();
  // The hidden button keeps its place in the layout; otherwise the spinner and the name would
  // shift whenever the pointer enters or leaves the row.
  keep.setRetainSizeWhenHidden(true);
  moreButton_->setSizePolicy(keep);
  moreButton_->hide();
  connect(moreButton_, &QPushButton::clicked, this, &InvitationListItemWidget::OpenMenu);
  connect(cancelAction_, &QAction::triggered, this,
          &InvitationListItemWidget::RemovePushButtonClicked);
  connect(copyAction_, &QAction::triggered, this, &InvitationListItemWidget::CopyUrlClicked);
  menu_->setFont(FontManager::RegularFont(14));
  menu_->addAction(cancelAction_);
  menu_->addAction(copyAction_);
  menu_->installEventFilter(this);
  // While the menu is open, a leave event does not hide the button, so its visibility has to be
  // settled again once the menu closes.
  connect(menu_, &QMenu::aboutToHide, this, &InvitationListItemWidget::UpdateMoreButtonVisibility);

  auto* text = new QVBoxLayout;
  text->setAlignment(Qt::AlignTop);
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(0);
  text->addWidget(nameLabel_);
  text->addSpacing(4);
  text->addWidget(statusLabel_);
  auto* row = new QHBoxLayout;
  row->setAlignment(Qt::AlignLeft);
  row->setContentsMargins(20, 0, 20, 0);
  row->setSpacing(5);
  row->addWidget(avatar_);
  row->addLayout(text, 1);
  row->addWidget(spinner_, 0, Qt::AlignRight);
  row->addSpacing(8);
  row->addWidget(moreButton_);
  auto* outer = new QVBoxLayout(this);
  outer->setAlignment(Qt::AlignTop);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addStretch();
  // Adding the inner layout to one installed on this widget makes the row the parent of the
  // avatar, labels, spinner and button, which were created without one.
  outer->addLayout(row);
  outer->addStretch();
  ApplyTheme();
}

InvitationListItemWidget::~InvitationListItemWidget() {
  LogMessage(kLogVerbose).Stream() << "InvitationListItemWidget: destroy";
}

void InvitationListItemWidget::ApplyTheme() {
  const ColorManager* colors = ColorManager::Instance();
  // The selector names the row's class so that the background is not applied to the children as
  // well. The leading dot in the label's rule below matches plain QLabel objects and not
  // subclasses.
  setStyleSheet(colors->ResolveTokens(
      QStringLiteral("InvitationListItemWidget { background-color:@surface; }")));
  nameLabel_->SetColor(QColor(colors->Color(TextPrimary)));
  statusLabel_->setStyleSheet(
      colors->ResolveTokens(QStringLiteral(".QLabel { color:@textSecondary; }")));
  moreButton_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/calls/more"), QSize(16, 16)).ToThemedIcon(Icon));
}

// Picks the display name by type: the user name for a contact, the address for an e-mail
// invitation, a fixed translated text for the link. AddInvitation sorts by that name, so this must
// run before the row's position is searched.
void InvitationListItemWidget::SetInvitation(const QString& type, const QString& token,
                                             const QString& email, const QString& username,
                                             const QString& url) {
  type_ = type;
  token_ = token;
  email_ = email;
  url_ = url;
  if (type == kContact) {
    displayName_ = username;
  } else if (type == kEmail) {
    displayName_ = email;
  } else {
    displayName_ = tr("Public URL");
  }
  cancelAction_->setVisible(true);
  copyAction_->setVisible(type == kUrl);
  avatar_->SetUser(email, displayName_, Qt::transparent, false);
  nameLabel_->SetText(displayName_);
}

// Cuts the actions and the row's own signals first, so nothing more is sent for an invitation that
// is gone. Deletion is deferred to the event loop because the removal may be reached from a
// handler of this very row, which still has to return.
void InvitationListItemWidget::Dispose() {
  cancelAction_->disconnect();
  copyAction_->disconnect();
  disconnect();
  menu_->removeEventFilter(this);
  if (menu_->isVisible()) menu_->close();
  deleteLater();
}

// A contact invitation is cancelled by a message with an action and the token, the other two types
// by the bare token.
void InvitationListItemWidget::RemovePushButtonClicked() {
  if (type_ == kContact) {
    Json::Value data(Json::objectValue);
    data["action"] = "cancel_contact_invitation";
    data["token"] = token_.toStdString();
    emit OutContactMessageSignal(data);
  } else if (type_ == kEmail || type_ == kUrl) {
    emit OutRemoveInvitationSignal(token_);
  }
}

void InvitationListItemWidget::CopyUrlClicked() {
  QGuiApplication::clipboard()->setText(url_);
  if (menu_->isVisible()) menu_->close();
}

// Aligns the menu's right edge with the button's and leaves 8 pixels below it. With the button at
// (300, 100), 32 x 32 in size, and a menu 200 wide, the menu opens at x = 300 + 32 - 200 = 132 and
// y = 100 + 32 + 8 = 140.
void InvitationListItemWidget::OpenMenu() {
  const QPoint corner = moreButton_->mapToGlobal(QPoint(0, 0));
  menu_->popup(QPoint(corner.x() + moreButton_->width() - menu_->sizeHint().width(),
                      corner.y() + moreButton_->height() + 8));
}

// Asks for the real pointer position instead of relying on the event, since it also runs when the
// menu closes and the pointer may be anywhere by then.
void InvitationListItemWidget::UpdateMoreButtonVisibility() {
  moreButton_->setVisible(rect().contains(mapFromGlobal(QCursor::pos())));
}

bool InvitationListItemWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != this) return ThemedWidget::eventFilter(watched, event);
  switch (event->type()) {
    // The spinner runs only between show and hide, so a row that is never shown does not animate.
    // Returning true ends the handling here: showEvent and hideEvent of the row are not reached.
    case QEvent::Show:
      spinner_->Start();
      return true;
    case QEvent::Hide:
      spinner_->Stop();
      return true;
    case QEvent::Enter:
      UpdateMoreButtonVisibility();
      break;
    case QEvent::Leave:
      // Moving from the row into its open menu also counts as leaving, and the button must stay
      // while its menu is up.
      if (!menu_->isVisible()) moreButton_->hide();
      break;
    default:
      break;
  }
  return ThemedWidget::eventFilter(watched, event);
}

// ---- List --------------------------------------------------------------------------------------

InvitationListWidget::InvitationListWidget(QWidget* parent)
    : QWidget(parent),
      layout_(new QVBoxLayout(this)),
      removeAllButton_(new PushButton(tr("Remove all invitations"), PushButton::Neutral, this)) {
  LogMessage(kLogVerbose).Stream() << "InvitationListWidget: create";
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->setAlignment(Qt::AlignTop);
  // Ties the widget's minimum and maximum size to those of the layout, so the list grows and
  // shrinks with its rows.
  layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
  // Made and connected, but placed nowhere: the session tab offers no "remove all" yet.
  removeAllButton_->hide();
  connect(removeAllButton_, &QPushButton::clicked, this,
          &InvitationListWidget::RemoveAllInvitations);
}

InvitationListWidget::~InvitationListWidget() {
  LogMessage(kLogVerbose).Stream() << "InvitationListWidget: destroy";
}

// Counts layout items, so the hidden link row is included, while the "remove all" button, which is
// not in the layout, is not.
int InvitationListWidget::Count() const {
  return layout_->count();
}

// Null for an index out of range or an item that is not a row; callers check before using it.
InvitationListItemWidget* InvitationListWidget::Row(int index) const {
  QLayoutItem* item = index >= 0 && index < layout_->count() ? layout_->itemAt(index) : nullptr;
  return item ? qobject_cast<InvitationListItemWidget*>(item->widget()) : nullptr;
}

// Returns a null value unless exactly one row exists. The "username" field carries the display
// name, so for an e-mail invitation it equals the address and for a link it is the translated
// text.
Json::Value InvitationListWidget::GetSingleInvitation() const {
  if (Count() != 1) return Json::Value();
  const InvitationListItemWidget* only = Row(0);
  if (!only) return Json::Value();
  Json::Value invitation(Json::objectValue);
  invitation["type"] = only->Type().toStdString();
  invitation["username"] = only->DisplayName().toStdString();
  invitation["token"] = only->Token().toStdString();
  invitation["email"] = only->Email().toStdString();
  return invitation;
}

// Returns true only when the list holds no link row. With an empty path the link goes to the
// clipboard, otherwise into the file as UTF-8.
bool InvitationListWidget::CopyOrSaveUrlInvitation(const QString& path) {
  const InvitationListItemWidget* link = nullptr;
  for (int i = 0; i < Count() && !link; ++i) {
    if (Row(i) && Row(i)->Type() == kUrl) link = Row(i);
  }
  if (!link) return true;
  if (path.isEmpty()) {
    QGuiApplication::clipboard()->setText(link->Url());
    ShowLinkCopied();
    return false;
  }
  // A new file takes the old one's place only once it is written whole; a symbolic link put
  // there by someone else is never followed.
  QSaveFile file(path);
  // Where no temporary file can be created beside the target, open() then fails instead of writing
  // straight over the existing file.
  file.setDirectWriteFallback(false);
  // The order matters: the link check comes before anything is opened, and commit() is reached
  // only after a successful write. Without a commit the temporary file is discarded and the old
  // file stays as it was.
  if (QFileInfo(path).isSymLink() || !file.open(QIODevice::WriteOnly) ||
      file.write(link->Url().toUtf8()) < 0 || !file.commit()) {
    LogMessage(kLogError).Stream() << "Need to create URL invitation : could not save file "
                                   << path.toStdString();
  }
  return false;
}

void InvitationListWidget::InMessageInvitation(const Json::Value& message_invitation) {
  const JsonMembers message(message_invitation);
  const QString type = message.QStringOf("type");
  if (type == kContact || type == kEmail || type == kUrl) {
    AddInvitation(type, message.QStringOf("token"), message.QStringOf("email"),
                  message.QStringOf("username"), message.QStringOf("url"));
    if (type == kUrl && message.Bool("clipboard_set", false)) {
      // Takes the link from the message, not from a row, so it also works when the token was
      // already listed and no row was added.
      QGuiApplication::clipboard()->setText(message.QStringOf("url"));
      ShowLinkCopied();
    }
  } else if (type == QLatin1String("remove")) {
    RemoveInvitation(message.QStringOf("token"));
  }
}

void InvitationListWidget::AddInvitation(const QString& type, const QString& token,
                                         const QString& email, const QString& username,
                                         const QString& url) {
  bool known = false;
  // Tokens are unique in the list: a repeated one leaves the existing row unchanged, and
  // RemoveInvitation can stop at its first match.
  for (int i = 0; i < Count(); ++i) known |= Row(i) && Row(i)->Token() == token;
  if (token.isEmpty()) {
    LogMessage(kLogError).Stream() << "Invitation list: add item failed.";
  } else if (!known) {
    auto* row = new InvitationListItemWidget(this);
    row->SetInvitation(type, token, email, username, url);
    connect(row, &InvitationListItemWidget::OutRemoveInvitationSignal, this,
            &InvitationListWidget::OutRemoveInvitationSignal);
    connect(row, &InvitationListItemWidget::OutContactMessageSignal, this,
            &InvitationListWidget::OutContactMessageSignal);
    const int group = GroupOf(type);
    int at = 0;
    // Finds the first row that must come after the new one. With contacts Ann and Cy followed by
    // an e-mail row, a contact Bob passes Ann, stops at Cy and goes in at index 1. An equal name
    // puts the new row in front; a row that belongs last ends up at Count().
    for (; at < Count(); ++at) {
      const InvitationListItemWidget* other = Row(at);
      if (!other) continue;
      const int other_group = GroupOf(other->Type());
      if (other_group > group ||
          (other_group == group && other->DisplayName() >= row->DisplayName())) {
        break;
      }
    }
    // Must come before the insertion: a layout shows a new child of a visible parent unless that
    // child was explicitly hidden.
    if (type == kUrl) row->hide();
    layout_->insertWidget(at, row, 0, Qt::AlignTop);
  }
  ReportCount(true);
}

void InvitationListWidget::RemoveInvitation(const QString& token) {
  if (token.isEmpty()) {
    LogMessage(kLogError).Stream() << "Invitation list: remove item failed.";
  } else {
    for (int i = 0; i < Count(); ++i) {
      InvitationListItemWidget* row = Row(i);
      if (!row || row->Token() != token) continue;
      disconnect(row, nullptr, nullptr, nullptr);
      // Taken out of the layout at once, because the row is deleted later and ReportCount below
      // must no longer count it.
      layout_->removeWidget(row);
      row->Dispose();
      break;
    }
  }
  ReportCount(false);
}

// Only asks and passes on the request; no row is removed here.
void InvitationListWidget::RemoveAllInvitations() {
  LogMessage(kLogVerbose).Stream() << "InvitationListWidget: remove all invitations";
  if (ExcludedFromCaptureQMessageBox::question(this, tr("Remove all invitations"),
                                               tr("Do you really want to remove all invitations?"),
                                               QMessageBox::Yes | QMessageBox::No) ==
      QMessageBox::Yes) {
    emit OutRemoveAllInvitationsSignal();
  }
}

void InvitationListWidget::ReportCount(bool added) {
  PresenceState* state = PresenceState::Instance();
  state->SetInvitationsCount(Count());
  // Asks for the session tab when an addition leaves one invitation and no user is present.
  // Removals, such as going from two rows to one, never trigger it.
  if (added && state->InvitationsCount() == 1 && state->UsersCount() == 0) {
    emit OutShowSessionTabSignal();
  }
}
