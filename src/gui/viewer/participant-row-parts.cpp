/*
 * Supplies the pieces of a participant's row and the menu behind its button. Free functions turn a
 * privilege value into a rank or a translated word, and draw the microphone and screen pictures
 * into fixed slots. ParticipantMenus builds one menu with two sub-menus and holds the privilege
 * entries in the same order as the table of values, so one index leads from value to action and
 * back. It connects no action itself; PrivilegeOf and Kick let a caller tell which entry was
 * triggered.
 */
#include "gui/viewer/participant-row-parts.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// Entry i of the privileges menu stands for value i here. The labels in the ParticipantMenus
// constructor follow the same order, so both lists must change together.
constexpr const char* kPrivilegeValues[4] = {"administrator", "super_user", "user", "spectator"};

QString Text(const char* source) { return QCoreApplication::translate("ParticipantRow", source); }

}  // namespace

QPixmap IndicatorPixmap(const QString& path, int palette_colour) {
  // Without an application object the ratio is 1. At a ratio of 2 the 20 x 20 picture is asked for
  // with 40 x 40 device pixels, so it stays sharp.
  const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  return TintableIcon(path, {20, 20})
      .ToThemedIcon(static_cast<PaletteColor>(palette_colour))
      .pixmap(QSize(20, 20), ratio, QIcon::Normal, QIcon::Off);
}

int PrivilegeListRank(const std::string& privileges) {
  if (privileges == "super_user") return 1;
  if (privileges == "user") return 2;
  if (privileges == "spectator") return 3;
  return 0;
}

QString PrivilegeText(const std::string& privileges) {
  if (privileges == "administrator") return Text("Administrator");
  if (privileges == "super_user") return Text("Moderator");
  if (privileges == "user") return Text("User");
  if (privileges == "spectator") return Text("Spectator");
  return {};
}

QString KickQuestion(const QString& username) {
  return Text("Do you want to kick %1?").arg(username.toHtmlEscaped());
}

ExcludedFromCaptureQMessageBox* NewKickBox(QWidget* parent) {
  // The text starts empty; KickQuestion makes the sentence for it.
  return new ExcludedFromCaptureQMessageBox(QMessageBox::Question, Text("Kick user"), QString(),
                                            QMessageBox::Yes | QMessageBox::No, parent);
}

QLabel* IndicatorLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(20, 32);
  label->setAlignment(Qt::AlignCenter);
  // Cleared by the row's own sheet (QLabel#indicator): a sheet per label is parsed and
  // polished for every label of every row.
  label->setObjectName(QStringLiteral("indicator"));
  return label;
}

void KeepSpaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  // A hidden widget normally gives up its place in the layout, and its neighbours would shift each
  // time it came or went.
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

void ShowMicrophoneState(QLabel* label, const std::string& state) {
  if (state != "muted" && state != "unmuted") {
    label->clear();
    // The tooltip goes with the picture, or an empty slot would still describe the previous state.
    label->setToolTip(QString());
    return;
  }
  const bool muted = state == "muted";
  label->setPixmap(IndicatorPixmap(muted ? QStringLiteral(":/calls/mic_off_outline")
                                : QStringLiteral(":/calls/mic_on_outline"),
                          Icon));
  label->setToolTip(muted ? Text("Their microphone is off") : Text("Their microphone is on"));
}

void ShowSharingIcon(QLabel* label, bool shown) {
  label->setPixmap(IndicatorPixmap(QStringLiteral(":/share/screen"), shown ? Accent : TextSecondary));
}

ParticipantMenus::ParticipantMenus(QWidget* owner) : QObject(owner) {
  main_ = new Menu(owner);
  main_->setFont(FontManager::RegularFont(14));
  privileges_ = new Menu(Text("Privileges"), main_);
  actions_ = new Menu(Text("Actions"), main_);
  main_->addMenu(privileges_);
  main_->addMenu(actions_);
  const char* labels[4] = {"Administrator", "Moderator", "User", "Spectator"};
  for (int i = 0; i < 4; ++i) {
    privilegeActions_[i] = privileges_->addAction(Text(labels[i]));
    // The entries are in no exclusive group, so a click toggles only the clicked one.
    // CheckPrivilege is what brings the other three in line.
    privilegeActions_[i]->setCheckable(true);
  }
  kick_ = actions_->addAction(Text("Kick"));
  // The sub-menus are watched so that eventFilter can move them when they show.
  privileges_->installEventFilter(this);
  actions_->installEventFilter(this);
}

QAction* ParticipantMenus::PrivilegeAction(const std::string& privileges) const {
  for (int i = 0; i < 4; ++i) {
    if (privileges == kPrivilegeValues[i]) return privilegeActions_[i];
  }
  return nullptr;
}

const char* ParticipantMenus::PrivilegeOf(const QObject* action) const {
  for (int i = 0; i < 4; ++i) {
    if (action && action == privilegeActions_[i]) return kPrivilegeValues[i];
  }
  return nullptr;
}

void ParticipantMenus::CheckPrivilege(const std::string& privileges) {
  // An unknown value matches no entry and so leaves all four unchecked.
  for (int i = 0; i < 4; ++i) privilegeActions_[i]->setChecked(privileges == kPrivilegeValues[i]);
}

void ParticipantMenus::PopupTopRight(const QPoint& global) {
  // The width it opens with: a minimum width beats a narrower size hint.
  const int width = main_->sizeHint().expandedTo(main_->minimumSize()).width();
  // popup() takes the top-left corner, hence the subtraction: a menu 180 wide asked for at x 1000
  // opens at x 820.
  main_->popup(QPoint(global.x() - width, global.y()));
}

bool ParticipantMenus::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == privileges_ || watched == actions_) && event->type() == QEvent::Show) {
    auto* submenu = static_cast<QMenu*>(watched);
    // Only x changes; y stays level with the entry that opened the sub-menu. With the main menu's
    // left edge at 820 and a sub-menu 120 wide, it moves to x 700.
    submenu->move(main_->mapToGlobal(QPoint(0, 0)).x() - submenu->width(), submenu->y());
  }
  return QObject::eventFilter(watched, event);
}
