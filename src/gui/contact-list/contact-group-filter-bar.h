#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "gui/toolkit/themed-widget.h"

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

// The strip of pill buttons above the contact list that narrows it to one group: "All", then one
// per group name. It scrolls sideways by dragging, with a short glide after a fast drag.
class ContactGroupFilterBar : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ContactGroupFilterBar(QWidget* parent = nullptr);
  ~ContactGroupFilterBar() override;

  bool HasGroups() const { return !groups_.isEmpty(); }
  QString SelectedGroup() const { return selected_; }
  QList<QPushButton*> Buttons() const;
  QScrollArea* ScrollArea() const { return scrollArea_; }
  bool Gliding() const { return inertia_.isActive(); }

 signals:
  void GroupSelectedSignal(const QString& group);

 public slots:
  void SetGroups(const QMap<QString, int>& group_counts);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void StepInertia();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddGroupButton(const QString& label, const QString& key, bool checked);
  QString ButtonStyle() const;

  QString selected_;
  QStringList groups_;
  QScrollArea* scrollArea_;
  QWidget* strip_;
  QHBoxLayout* stripLayout_;
  QButtonGroup* buttons_;
  QTimer inertia_;
  bool dragging_ = false;
  int pressX_ = 0;
  int lastX_ = 0;
  int pressScrollValue_ = 0;
  double velocity_ = 0;
  qint64 lastTime_ = 0;
  QAbstractButton* pressedButton_ = nullptr;
};
