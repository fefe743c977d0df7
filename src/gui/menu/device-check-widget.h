#pragma once

#include <chrono>

#include <QList>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class LinkWidget;
class PushButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The "Check this device" page: asks velnor-core to check the computer and shows its verdict,
// one foldable section per area checked and the code for support.
class DeviceCheckWidget : public ThemedWidget {
  Q_OBJECT

 public:
  // A check that never answers gives the page back after this long, as a check the core did
  // not take: the check itself takes about ten seconds, a slow network a good deal more.
  static constexpr std::chrono::seconds kCheckTimeout{120};

  explicit DeviceCheckWidget(QWidget* parent = nullptr);
  ~DeviceCheckWidget() override;

  // An entry's text: its English "text" translated in the context "DeviceCheck", the "args"
  // (strings as they are, numbers as whole decimals) put in place of %1, %2 ... in order.
  static QString FindingText(const Json::Value& entry);

  bool Running() const { return running_; }
  PushButton* StartButton() const { return start_; }
  QLabel* Intro() const { return intro_; }
  QLabel* Verdict() const { return verdict_; }
  QLabel* Detail() const { return detail_; }
  QWidget* CodeBox() const { return codeBox_; }
  QLineEdit* CodeField() const { return codeField_; }
  PushButton* CopyButton() const { return copy_; }
  QLabel* Copied() const { return copied_; }
  LinkWidget* BackLink() const { return back_; }
  // The section widgets in the order shown.
  QList<QWidget*> Sections() const;
  void SetCheckTimeoutForTesting(std::chrono::milliseconds timeout);

 signals:
  void Back();

 public slots:
  void InResult(const Json::Value& result);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void Start();
  void CopyCode();
  void CheckTimedOut();

 private:
  void BackToIdle();
  void MoveStartButtonDown();
  void ClearResultSections();
  void AddResultSection(const Json::Value& point);
  static void UpdateFoldText(QWidget* fold, const QString& title, bool open);

  LinkWidget* back_;
  QLabel* intro_;
  QLabel* verdict_;
  QLabel* detail_;
  QLineEdit* codeField_;
  PushButton* copy_;
  QWidget* codeBox_;
  QTimer* copiedTimer_;
  QLabel* copied_;
  QWidget* results_;
  QVBoxLayout* resultsColumn_;
  QScrollArea* scroll_;
  PushButton* start_;
  QHBoxLayout* startRow_;
  QHBoxLayout* bottomRow_;
  QTimer* checkTimer_;
  bool running_ = false;
  QString idleText_;  // the start button's text before the running check
};
