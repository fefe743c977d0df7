#pragma once

#include <QRegularExpression>
#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks twice for a new remote-desktop password (the user's or the admin's), checks it against
// the local rule and hands the pair on. velnor-core decides; its verdict comes back through the
// outcome operations, which tell the user and close the dialog on success. Nothing typed is
// kept beyond the two fields, and no password reaches a log line.
class ConfigurationPasswordDialog : public ThemedDialog {
  Q_OBJECT

 public:
  explicit ConfigurationPasswordDialog(QWidget* parent = nullptr);
  ~ConfigurationPasswordDialog() override;

  // Empties the fields and sets the texts for the user (false) or the admin (true) password.
  void Prepare(bool admin);

  void PasswordChanged();
  void AdminPasswordChanged();
  void InvalidPasswordFormat();
  void AdminInvalidPasswordFormat();
  void PasswordVerificationFailed();
  void AdminPasswordVerificationFailed();
  void PasswordsMustDiffer();
  void AdminPasswordsMustDiffer();

  // The local rule: 6 to 64 ASCII letters, digits, spaces or printable punctuation.
  bool MatchesRule(const QString& password) const;

 signals:
  void ChangePasswordSignal(const QString& password, const QString& password_verification);
  void ChangePasswordAdminSignal(const QString& password_admin,
                                 const QString& password_admin_verification);

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  void Succeeded(const QString& title);
  // A refusal of velnor-core's: told, then both fields empty for another try.
  void Refused(const QString& title, const QString& text);
  void Warn(const QString& title, const QString& text);
  void ClearFields();

  QRegularExpression pattern_;
  QLabel* firstLabel_;
  QLabel* secondLabel_;
  QLineEdit* password_;
  QLineEdit* verification_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool admin_ = false;
};
