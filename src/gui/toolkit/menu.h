#pragma once

#include <QMenu>
#include <QPoint>
#include <QSize>

#include "gui/toolkit/excluded-from-capture.h"

// The popup menu of the interface: out of the shared screen, in the interface font, in the
// colours of the active scheme (an open menu follows a change at once).
class Menu : public ExcludedFromCaptureQMenu {
  Q_OBJECT

 public:
  explicit Menu(QWidget* parent = nullptr);
  Menu(const QString& title, QWidget* parent = nullptr);

  // Appends the title in upper case as a disabled entry that cannot be hovered or triggered,
  // re-coloured on every scheme change.
  static void AddSectionTitle(QMenu* menu, const QString& title);
};

// A menu that shows a panel of widgets (widget actions) on a Surface background with a 1 px
// Border frame. Square corners here: X11 has no corner preference to ask for.
class PanelMenu : public Menu {
  Q_OBJECT

 public:
  explicit PanelMenu(QWidget* parent = nullptr);

  // Runs the menu at the global position with exactly that size; the chosen action or null.
  QAction* ExecAt(const QPoint& position, const QSize& size);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
