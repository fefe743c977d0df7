#pragma once

// The pieces both participant rows are made of: the viewer's list of a joined session and the
// host's list in the session tab. Both show a participant's privilege, microphone and screen the
// same way and offer the same menu of privileges and kick.

#include <string>

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

class ExcludedFromCaptureQMessageBox;
class Menu;
class QAction;
class QEvent;
class QLabel;
class QWidget;

// The rank of a privilege for ordering, highest first: "administrator" 0, "super_user" 1, "user" 2,
// "spectator" 3; any other value ranks with the administrators.
int PrivilegeListRank(const std::string& privileges);

// "Administrator", "Moderator", "User", "Spectator"; empty for any other value.
QString PrivilegeText(const std::string& privileges);

// The question of the kick box, the name shown as text.
QString KickQuestion(const QString& username);
// The kick box: a question with Yes and No, excluded from capture.
ExcludedFromCaptureQMessageBox* NewKickBox(QWidget* parent);

// A 20 x 20 px picture of an indicator, tinted with a palette colour.
QPixmap IndicatorPixmap(const QString& path, int palette_colour);
// A 20 x 32 px slot for the microphone or screen picture.
QLabel* IndicatorLabel(QWidget* parent);
void KeepSpaceWhenHidden(QWidget* widget);
// "muted" and "unmuted" draw their picture and tooltip; anything else clears the slot.
void ShowMicrophoneState(QLabel* label, const std::string& state);
// The screen picture in the accent colour for a screen shown now, else in the secondary text.
void ShowSharingIcon(QLabel* label, bool shown);

// The row's menu: "Privileges" (four checkable entries) and "Actions" ("Kick"). The sub-menus
// open to the left of the menu, since the row's button sits at the window's right edge.
class ParticipantMenus : public QObject {
  Q_OBJECT

 public:
  explicit ParticipantMenus(QWidget* owner);

  Menu* Main() const { return main_; }
  Menu* Privileges() const { return privileges_; }
  Menu* Actions() const { return actions_; }
  QAction* Kick() const { return kick_; }
  // The entry of "administrator", "super_user", "user" or "spectator"; null for another value.
  QAction* PrivilegeAction(const std::string& privileges) const;
  // The value of a privilege entry; null for any other object.
  const char* PrivilegeOf(const QObject* action) const;
  // Checks exactly the entry of `privileges`.
  void CheckPrivilege(const std::string& privileges);
  // Pops the menu up with its top-right corner at `global`.
  void PopupTopRight(const QPoint& global);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Menu* main_ = nullptr;
  Menu* privileges_ = nullptr;
  Menu* actions_ = nullptr;
  QAction* privilegeActions_[4] = {};
  QAction* kick_ = nullptr;
};
