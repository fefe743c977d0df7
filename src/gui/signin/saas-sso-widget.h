#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/signin/headed-page.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"

// Single sign-on on a SaaS server: the company's vanity name replaces the first label of the
// server's host, the browser opens that host's single-sign-on page and the name is remembered.
class SaasSSOWidget : public HeadedPage {
  Q_OBJECT

 public:
  explicit SaasSSOWidget(QWidget* parent = nullptr);
  ~SaasSSOWidget() override;

  void Init(bool is_sign_in, bool receive_product_info);

  LargeLineEdit* VanityField() const { return vanity_; }
  const QLabel* Domain() const { return domain_; }

 signals:
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 public slots:
  void SignInWithSaasSSO();

 private slots:
  void ApplyTheme() override;

 private:
  PushButton* logIn_;
  LargeLineEdit* vanity_;
  QLabel* domain_;
};
