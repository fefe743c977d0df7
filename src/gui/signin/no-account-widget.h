#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/signin/headed-page.h"
#include "gui/toolkit/push-button.h"

// "You don't have an account yet": a password-reset code was verified for an address without an
// account; offers to create one with the code's ticket.
class NoAccountWidget : public HeadedPage {
  Q_OBJECT

 public:
  explicit NoAccountWidget(QWidget* parent = nullptr);
  ~NoAccountWidget() override;

  void Init(const QString& email, const QString& ticket);

  const QLabel* Text() const { return explanation_; }
  PushButton* CreateButton() const { return create_; }

 signals:
  void SignUpSignal(const Json::Value& data = Json::Value());

 public slots:
  void SignUp();

 private slots:
  void ApplyTheme() override;

 private:
  PushButton* create_;
  QString email_;
  QString ticket_;
};
