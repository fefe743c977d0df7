#pragma once

#include <QLabel>

#include <json/value.h>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// Single sign-on on a SaaS server: the company's vanity name replaces the first label of the
// server's host, the browser opens that host's single-sign-on page and the name is remembered.
class SaasSSOWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SaasSSOWidget(QWidget* parent = nullptr);
  ~SaasSSOWidget() override;

  void Init(bool is_sign_in, bool receive_product_info);

  LargeLineEdit* VanityField() const { return vanity_; }
  const QLabel* Domain() const { return domain_; }

 signals:
  void BackSignal();
  void OutSaveConfigurationSignal(const Json::Value& configuration);

 public slots:
  void SignInWithSaasSSO();

 private slots:
  void ApplyTheme() override;

 private:
  LinkWidget* back_;
  PushButton* logIn_;
  QLabel* title_;
  QLabel* explanation_;
  LargeLineEdit* vanity_;
  QLabel* domain_;
};
