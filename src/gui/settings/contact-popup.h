#pragma once

#include <functional>

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "gui/toolkit/push-button.h"
#include "gui/toolkit/themed-widget.h"

class AvatarWidget;
class ElidedLabel;
class QLabel;
class QScreen;
class QVBoxLayout;

// The round badge at the lower edge of a contact popup's picture, with a ring that widens and
// fades as the progress runs from 0 to 1.
class ContactPopupBadge : public QWidget {
 public:
  ContactPopupBadge(const QPixmap& icon, const QColor& colour, int diameter, QWidget* parent,
                    double growth);

  void SetProgress(double progress);
  double Progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap icon_;
  QColor colour_;
  int diameter_;
  double growth_;
  double progress_ = 0;
};

// The floating popup that puts a contact's request in front of the user: picture, name, request
// text, "Accept" and "Ignore" with their shortcuts. Exec shows it on the primary screen and a copy
// on each other screen; a copy's buttons click the source popup's. Whatever hides a popup that
// was not answered counts as the answer No (each popup class raises its own NoSignal); Hide and
// SetAnswered answer nothing.
class ContactListItemDialogAbstract : public ThemedDialog {
  Q_OBJECT

 public:
  explicit ContactListItemDialogAbstract(QWidget* parent = nullptr);
  ~ContactListItemDialogAbstract() override;

  void SetAnswered() { answered_ = true; }
  bool Answered() const { return answered_; }
  // Answers as the accept (yes) or ignore button would; false for a popup without answers.
  bool Answer(bool yes) {
    if (!answer_) return false;
    answer_(yes);
    return true;
  }
  const QString& Email() const { return email_; }
  const QString& Name() const { return name_; }
  const QList<ContactListItemDialogAbstract*>& Copies() const { return copies_; }
  const ContactListItemDialogAbstract* Source() const { return source_; }
  PushButton* AcceptButton() const { return accept_; }
  PushButton* IgnoreButton() const { return ignore_; }
  QLabel* TextLabel() const { return text_; }
  QLabel* AcceptShortcutLabel() const { return acceptShortcut_; }
  QLabel* IgnoreShortcutLabel() const { return ignoreShortcut_; }
  ElidedLabel* NameLabel() const { return nameLabel_; }
  ContactPopupBadge* Badge() const { return badge_; }

  // Top-left corner that centres the widget on the screen's full geometry; null: unchanged.
  static void CenterOnScreen(QWidget* widget, QScreen* screen);

 public slots:
  void Hide();
  void Exec();

 protected slots:
  void ApplyTheme() override;

 protected:
  void InitializeContact(const QString& email, const QString& name);
  // Sets answered; false when the popup is not visible (nothing more to do). A Yes disables
  // the accept button first.
  bool BeginAnswer(bool yes);
  // The shortcut records of ShortcutsManager: a "changed" accept_invitation or
  // ignore_invitation relabels its button.
  void RefreshShortcut(const Json::Value& record);
  virtual ContactListItemDialogAbstract* Clone() const = 0;
  // The contract of every popup class: its buttons and its rejection reach its own slots (the
  // class connects the shortcut records to its Shortcuts slot itself).
  template <typename Popup>
  void ConnectAnswers(Popup* popup, void (Popup::*yes)(), void (Popup::*no)()) {
    connect(accept_, &QPushButton::clicked, popup, yes);
    connect(ignore_, &QPushButton::clicked, popup, no);
    connect(popup, &QDialog::rejected, popup, no);
    answer_ = [popup, yes, no](bool accepted) { (popup->*(accepted ? yes : no))(); };
  }

  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowOnScreen(QScreen* screen, bool may_ring);
  void AttachCopy(ContactListItemDialogAbstract* copy);
  void CopyStateFrom(const ContactListItemDialogAbstract* source);
  void DeleteCopies();

  AvatarWidget* header_;
  ElidedLabel* nameLabel_;
  QLabel* text_;
  QVBoxLayout* layout_;
  PushButton* accept_;
  PushButton* ignore_;
  QLabel* acceptShortcut_;
  QLabel* ignoreShortcut_;
  ContactPopupBadge* badge_;
  QString email_;
  QString name_;
  bool answered_ = false;
  std::function<void(bool)> answer_;
  QList<ContactListItemDialogAbstract*> copies_;
  ContactListItemDialogAbstract* source_ = nullptr;
};

// A popup answered exactly once: "Accept" or its shortcut is YesSignal; "Ignore", Escape or any
// hide while unanswered is NoSignal. An answer hides it; its owner's Hide answers nothing.
class ContactAnswerDialog : public ContactListItemDialogAbstract {
  Q_OBJECT

 signals:
  void YesSignal();
  void NoSignal();

 protected:
  explicit ContactAnswerDialog(QWidget* parent);
  void hideEvent(QHideEvent* event) override;

 private slots:
  void Yes();
  void No();
  void Shortcuts(const Json::Value& record) { RefreshShortcut(record); }
};
