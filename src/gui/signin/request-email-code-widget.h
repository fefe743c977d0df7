#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// Asks for the address to which the server mails a code, for a sign-up (0) or a password
// reset (1).
class RequestEmailCodeWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit RequestEmailCodeWidget(QWidget* parent = nullptr);
  ~RequestEmailCodeWidget() override;

  void Init(int purpose);

  LargeLineEdit* EmailField() const { return email_; }
  const QLabel* Explanation() const { return explanation_; }
  PushButton* ContinueButton() const { return continue_; }

 signals:
  void BackSignal();
  void RequestEmailCodeProceedSignal(const Json::Value& data);

 public slots:
  void RequestEmailCodeProceed();

 private slots:
  void ApplyTheme() override;

 private:
  LinkWidget* back_;
  QLabel* title_;
  QLabel* explanation_;
  LargeLineEdit* email_;
  PushButton* continue_;
  int purpose_ = 0;
};
