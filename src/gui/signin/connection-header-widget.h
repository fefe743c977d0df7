#pragma once

#include <QLabel>

#include "gui/toolkit/beam-grid-widget.h"
#include "gui/toolkit/themed-widget.h"

// The connection window's header: the product logo in the middle of the animated grid.
class ConnectionHeaderWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ConnectionHeaderWidget(QWidget* parent = nullptr);
  ~ConnectionHeaderWidget() override;

  const QLabel* Logo() const { return logo_; }

 private slots:
  void ApplyTheme() override;

 private:
  BeamGridWidget* background_;
  QLabel* logo_;
};
