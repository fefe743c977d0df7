/*
 * Builds the account menu: a header with team, name, e-mail and avatar, a status submenu, and the
 * account and sign-out entries. Data comes in through the setters, which write straight into
 * widgets and actions made by the constructor. Choices go out as signals only: picking a status
 * does not change what the menu shows until SetStatus is called. The build order matters, as later
 * steps use the header, submenu and labels made by earlier ones.
 */
#include "gui/main/profile-menu.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "common/foundation/log-message.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/utils.h"

namespace {

ElidedLabel* MakeLabel(const QFont& font, int width, QWidget* parent) {
  auto* label = new ElidedLabel(parent);
  label->setFont(font);
  // Plain text keeps a name with markup in it, such as "<b>", from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  // A fixed width keeps a long name or address from widening the whole menu.
  label->setFixedWidth(width);
  return label;
}

}  // namespace

ProfileMenu::ProfileMenu(QWidget* parent) : Menu(parent) {
  VLOG(kLogVerbose) << "ProfileMenu: create";
  setFont(FontManager::RegularFont(14));
  BuildHeader();
  auto* headerAction = new QWidgetAction(this);
  // The action takes ownership of the header, which must therefore be built first and cannot serve
  // a second menu.
  headerAction->setDefaultWidget(header_);
  addAction(headerAction);
  addSeparator();
  BuildStatusMenu();
  statusMenuAction_ = addMenu(statusMenu_);
  // Must follow addMenu: SetStatus does nothing while the submenu has no action. Available stands
  // until the first call from outside.
  SetStatus(Available);
  manageAccountAction_ = addAction(tr("Manage account..."));
  connect(manageAccountAction_, &QAction::triggered, this, &ProfileMenu::ManageAccountSignal);
  addSeparator();
  signOutAction_ = addAction(tr("Sign Out"));
  connect(signOutAction_, &QAction::triggered, this, &ProfileMenu::SignOutSignal);
  // ApplyTheme colours the three labels without a null check, so BuildHeader has to have run
  // before this.
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, true);
}

ProfileMenu::~ProfileMenu() { VLOG(kLogVerbose) << "ProfileMenu: destroy"; }

void ProfileMenu::BuildHeader() {
  header_ = new QWidget(this);
  // The leading dot limits the rule to plain QWidget objects, so the labels and the avatar inside
  // keep their own look.
  header_->setStyleSheet(".QWidget { background-color: transparent; }");
  header_->installEventFilter(this);

  auto* column = new QVBoxLayout(header_);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(20);

  auto* teamRow = new QHBoxLayout();
  teamRow->setContentsMargins(0, 0, 0, 0);
  teamRow->setSpacing(8);
  teamLabel_ = MakeLabel(FontManager::SemiBoldFont(14), 110, header_);
  teamRow->addWidget(teamLabel_, 0, Qt::AlignLeft);
  teamRow->addStretch();
  column->addLayout(teamRow);

  auto* identityRow = new QHBoxLayout();
  identityRow->setContentsMargins(0, 0, 0, 0);
  identityRow->setSpacing(8);
  headerAvatar_ = new AvatarWidget(QSize(40, 40), false, header_);
  headerAvatar_->SetEmail(QString(), Qt::transparent, false);
  identityRow->addWidget(headerAvatar_, 0, Qt::AlignVCenter);
  auto* identity = new QVBoxLayout();
  identity->setContentsMargins(0, 0, 0, 0);
  identity->setSpacing(0);
  // With the avatar at 40 px this row takes 40 + 8 + 150 = 198 px, and 222 px with the two side
  // margins of 12. The team label's 110 px fit within that.
  nameLabel_ = MakeLabel(FontManager::RegularFont(14), 150, header_);
  emailLabel_ = MakeLabel(FontManager::RegularFont(12), 150, header_);
  identity->addWidget(nameLabel_);
  identity->addWidget(emailLabel_);
  identityRow->addLayout(identity);
  column->addLayout(identityRow);
}

void ProfileMenu::BuildStatusMenu() {
  statusMenu_ = new Menu(this);
  statusMenu_->setFont(FontManager::RegularFont(14));
  // InCall is left out: the menu can show it through SetStatus, but the user cannot pick it.
  for (const UserStatus status : {Available, Busy, Away, Invisible}) {
    QAction* entry = statusMenu_->addAction(StatusIcon(status), StatusName(status));
    // The status is captured by value because the loop variable is gone by the time an entry is
    // clicked.
    connect(entry, &QAction::triggered, this, [this, status] { emit StatusSelectedSignal(status); });
  }
}

// Takes an int, so values outside the enumeration are possible; they give an empty string, as they
// give an empty icon in StatusIcon.
QString ProfileMenu::StatusName(int status) {
  switch (status) {
    case Available:
      return tr("Online");
    case Busy:
      return tr("Do Not Disturb");
    case Away:
      return tr("Away");
    case Invisible:
      return tr("Invisible");
    case InCall:
      return tr("In Call");
    default:
      return {};
  }
}

QIcon ProfileMenu::StatusIcon(int status) const {
  const QColor colour = StatusDotColor(status);
  // The range check relies on Available being the lowest and InCall the highest value of the
  // enumeration.
  if (status < Available || status > InCall || !colour.isValid()) return QIcon();
  const qreal ratio = devicePixelRatioF();
  QPixmap picture(Utils::ScaleSize(QSize(16, 16), ratio));
  // From here on the painter works in logical pixels: at a ratio of 2 a 32 x 32 pixmap is drawn on
  // as 16 x 16, and the 8 px dot stays centred with 4 px around it.
  picture.setDevicePixelRatio(ratio);
  // A new pixmap has undefined content, so it is cleared before the dot is drawn.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(4, 4, 8, 8));
  // The painter has to release the pixmap before the icon takes its copy.
  painter.end();
  return QIcon(picture);
}

void ProfileMenu::SetName(const QString& name) {
  name_ = name;
  nameLabel_->SetText(name_);
  RefreshAvatar();
}

void ProfileMenu::SetEmail(const QString& email) {
  email_ = email;
  emailLabel_->SetText(email_);
  RefreshAvatar();
}

void ProfileMenu::RefreshAvatar() {
  // The name is held back until there is an e-mail, so the setters may come in either order:
  // SetName alone passes two empty strings, and the SetEmail after it passes both values. Clearing
  // the e-mail drops the name from the avatar again.
  headerAvatar_->SetUser(email_, email_.isEmpty() ? QString() : name_, Qt::transparent, false);
}

void ProfileMenu::SetStatus(UserStatus status) {
  if (!statusMenuAction_) return;
  statusMenuAction_->setIcon(StatusIcon(status));
  statusMenuAction_->setText(StatusName(status));
  // During a call the submenu cannot be opened; the next status other than InCall enables it
  // again.
  statusMenuAction_->setEnabled(status != InCall);
}

void ProfileMenu::SetTeamDetails(bool /*has_team*/, const QString& team_name,
                                 const QString& /*team_role*/) {
  // Only the name is shown. An empty one leaves the label blank, but the row keeps its place.
  teamLabel_->SetText(team_name);
}

void ProfileMenu::SetAccountDashboardEnabled(bool enabled) {
  // Only the wording changes: the entry emits ManageAccountSignal in both cases, so the receiver
  // has to know which page to open.
  manageAccountAction_->setText(enabled ? tr("Manage account...") : tr("Edit profile..."));
}

void ProfileMenu::ApplyTheme() {
  ColorManager* colours = ColorManager::Instance();
  const QColor primary(colours->Color(TextPrimary));
  teamLabel_->SetColor(primary);
  nameLabel_->SetColor(primary);
  emailLabel_->SetColor(QColor(colours->Color(TextSecondary)));
}

bool ProfileMenu::eventFilter(QObject* watched, QEvent* event) {
  // A click on the header neither closes the menu nor triggers anything.
  if (watched == header_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // Returning true ends delivery here, so the click does not pass from the header to the
        // menu beneath it. Clicks that the labels or the avatar leave unhandled reach the header
        // and end here too.
        return true;
      default:
        break;
    }
  }
  return Menu::eventFilter(watched, event);
}
