#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class LargeLineEdit;
class PushButton;
class QKeyEvent;

// The two forms of the account profile page. Each checks its input on the spot, says what is
// wrong in a warning box, and emits the values only when they are good; the page turns them into
// account requests. Return and Enter in a field submit; every other key stops at the form.

class EnterpriseProfileNameWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit EnterpriseProfileNameWidget(QWidget* parent = nullptr);
  ~EnterpriseProfileNameWidget() override;

  // Empty, with the focus in the field: each time the page opens the form.
  void Init();
  LargeLineEdit* NameField() const { return name_; }

 signals:
  void ChangeProfileNameSignal(const QString& new_name);
  void CancelSignal();

 public slots:
  void ChangeProfileName();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  LargeLineEdit* name_ = nullptr;
  PushButton* ok_ = nullptr;
  PushButton* cancel_ = nullptr;
};

// A dialog only by its base: it lives as a page of the profile page's stack, never as a window.
// A successful change accepts it, which hides it.
class EnterpriseProfilePasswordWidget : public ThemedDialog {
  Q_OBJECT

 public:
  explicit EnterpriseProfilePasswordWidget(QWidget* parent = nullptr);
  ~EnterpriseProfilePasswordWidget() override;

  // All three fields empty, the focus in the first.
  void Init();
  LargeLineEdit* CurrentField() const { return current_; }
  LargeLineEdit* NewField() const { return new_; }
  LargeLineEdit* ConfirmField() const { return confirm_; }

 signals:
  void ChangeProfilePasswordSignal(const QString& current_password, const QString& new_password);
  void CancelSignal();

 public slots:
  void ChangeProfilePassword();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  LargeLineEdit* current_ = nullptr;
  LargeLineEdit* new_ = nullptr;
  LargeLineEdit* confirm_ = nullptr;
  PushButton* ok_ = nullptr;
  PushButton* cancel_ = nullptr;
};
