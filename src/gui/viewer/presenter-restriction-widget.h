#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class Menu;
class PushButton;
class QAction;
class QLabel;

// The button of a presenter's session bar that restricts how the others may interact with the
// shared screen: no control, shared control, spotlights, drawing, or all drawing together.
class PresenterRestrictionWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit PresenterRestrictionWidget(QWidget* parent = nullptr);

  // Shows `mode` as the one in force without reporting it; an unknown mode shows as "control".
  void SetMode(const QString& mode);
  const QString& Mode() const { return mode_; }
  Menu* PopupMenu() const { return menu_; }
  PushButton* Button() const { return button_; }

 signals:
  void RestrictionChangedSignal(const QString& mode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  void ShowMenu();

 private:
  // The mode whose icon and bold entry are shown.
  QString ShownMode() const;
  void ShowIcon();

  QString mode_ = "control";
  PushButton* button_ = nullptr;
  QLabel* icon_ = nullptr;
  Menu* menu_ = nullptr;
  QList<QAction*> actions_;
};
