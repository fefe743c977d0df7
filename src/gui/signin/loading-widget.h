#pragma once

#include <QLabel>
#include <QTimer>

#include <json/value.h>

#include "gui/toolkit/indicators.h"
#include "gui/toolkit/themed-widget.h"

// The connection window's loading page: shows the text of an action under way with a spinner and
// hands the action's data back once its delay has run out.
class LoadingWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit LoadingWidget(QWidget* parent = nullptr);
  ~LoadingWidget() override;

  // Takes the data, shows the text of its "state" (an unknown state keeps the text) and
  // (re)starts the spinner and the delay.
  void Load(const Json::Value& data);
  // The spinner and the delay stop; the data stays, no signal follows.
  void Stop();

  QString Text() const { return label_->text(); }
  // The state of the last data loaded.
  QString State() const;
  bool IsPending() const { return timer_->isActive(); }

 signals:
  void TimeoutSignal(const Json::Value& data);

 private slots:
  void Timeout();
  void ApplyTheme() override;

 private:
  Json::Value data_;
  SpinnerWidget* spinner_;
  QLabel* label_;
  QTimer* timer_;
};
