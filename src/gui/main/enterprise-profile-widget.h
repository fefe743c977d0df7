#pragma once

#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class EnterpriseUserProfileWidget;
class LinkWidget;
class QStackedWidget;
class SpinnerWidget;

// The account profile page of the main window: a "Back" link over a loading view and the user
// view. It asks the account thread for the user's data each time it opens, and routes the
// answers that concern it (user data, name and password changes) to the user view.
class EnterpriseProfileWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  explicit EnterpriseProfileWidget(QWidget* parent = nullptr);
  ~EnterpriseProfileWidget() override;

  // The loading view and a new request for the user data, each time before the page shows.
  void Init();

  // Made on first use, as the page's other widgets are (when it first shows or is reached).
  EnterpriseUserProfileWidget* UserView();
  QWidget* LoadingView() const { return Built(loading_); }
  QStackedWidget* Views() const { return Built(views_); }
  SpinnerWidget* Spinner() const { return Built(spinner_); }
  LinkWidget* BackLink() const { return Built(back_); }
  const QTimer& LoadingTimer() const { return timer_; }

 signals:
  void OutConnectionStatusSignal(const QString& status, const Json::Value& data);
  void Back();

 public slots:
  void InConnectionStatus(const QString& status, const Json::Value& data);
  void FinishLoading();

 protected slots:
  void ApplyTheme() override;

 private:
  void Build() override;

  LinkWidget* back_ = nullptr;
  QWidget* loading_ = nullptr;
  SpinnerWidget* spinner_ = nullptr;
  EnterpriseUserProfileWidget* user_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QTimer timer_;
};
