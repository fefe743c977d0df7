#pragma once

#include <QLabel>

#include "gui/toolkit/themed-widget.h"

// The page that says the server is too old for this application; it offers no way out and stays
// until another status moves the connection window on.
class ServerOutdatedWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ServerOutdatedWidget(QWidget* parent = nullptr);
  ~ServerOutdatedWidget() override;

  const QLabel* Title() const { return title_; }
  const QLabel* Explanation() const { return explanation_; }

 private slots:
  void ApplyTheme() override;

 private:
  QLabel* title_;
  QLabel* explanation_;
};
