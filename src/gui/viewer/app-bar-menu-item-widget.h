#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// A checkable row drawn like a menu item, for the bars' menus and the window-size entries of a
// screen window's menu. Its owner calls trigger() when the row is chosen.
class NCAppBarMenuItemWidget : public QWidget {
  Q_OBJECT

 public:
  explicit NCAppBarMenuItemWidget(const QString& text, QWidget* parent = nullptr);

  void SetChecked(bool checked);
  bool IsChecked() const { return checked; }
  QString Text() const { return text; }
  QSize sizeHint() const override;

 signals:
  void toggled(bool checked);
  void triggered();

 public slots:
  void trigger();

 protected:
  // Called at every paint before drawing, with the palette drawn with and the hover state.
  virtual void ApplyPalette(const QPalette& palette, bool hovered);
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString text;
  bool checked = false;
};

// A menu row with a zoom value and "-" / "+" buttons, 25 % to 200 % in steps of 25.
class NCAppBarZoomWidget : public NCAppBarMenuItemWidget {
  Q_OBJECT

 public:
  static constexpr unsigned kMinimumZoom = 25;
  static constexpr unsigned kMaximumZoom = 200;
  static constexpr unsigned kZoomStep = 25;

  explicit NCAppBarZoomWidget(const QString& text, QWidget* parent = nullptr);

  // Values outside 25..200, or equal to the current one, change nothing.
  void SetZoom(unsigned value, bool notify);
  unsigned Zoom() const { return zoom; }
  QSize sizeHint() const override;

  QLabel* ValueLabel() const { return value_label; }
  QPushButton* ZoomOutButton() const { return zoom_out_button; }
  QPushButton* ZoomInButton() const { return zoom_in_button; }

 signals:
  void ZoomValueChangedSignal(unsigned zoom);

 protected:
  void ApplyPalette(const QPalette& palette, bool hovered) override;

 private slots:
  void ZoomIn();
  void ZoomOut();

 private:
  void UpdateButtons();

  QColor text_color;
  QColor disabled_color;
  QLabel* value_label = nullptr;
  unsigned zoom = 100;
  QPushButton* zoom_out_button = nullptr;
  QPushButton* zoom_in_button = nullptr;
};
