#pragma once

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "gui/toolkit/themed-widget.h"

// The connection window's footer: the settings button, which opens the application menu, and the
// version.
class ConnectionFooterWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ConnectionFooterWidget(QWidget* parent = nullptr);
  ~ConnectionFooterWidget() override;

  QPushButton* SettingsButton() const { return settings_; }
  const QLabel* Version() const { return version_; }
  bool IsHovered() const { return hovered_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void OpenMenuSignal(QWidget* button);

 private slots:
  void ApplyTheme() override;

 private:
  QPushButton* settings_;
  QLabel* version_;
  QIcon cog_;
  QIcon cogHovered_;
  bool hovered_ = false;
};
