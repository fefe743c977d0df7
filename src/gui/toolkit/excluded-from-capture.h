#pragma once

#include <QMenu>
#include <QMessageBox>

// Menus and message boxes that stay out of what participants see when the user asks for it
// ("screen_sharing"/"exclude_app_from_capture"). The setting is followed both ways on every
// show: with it off, a window excluded earlier becomes capturable again.
class ExcludedFromCaptureQMenu : public QMenu {
  Q_OBJECT

 public:
  explicit ExcludedFromCaptureQMenu(QWidget* parent = nullptr);
  ExcludedFromCaptureQMenu(const QString& title, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

// Whatever hides the box also closes it, and the result it had when hidden stays its result.
// A close request always succeeds, also without an escape button.
class ExcludedFromCaptureQMessageBox : public QMessageBox {
  Q_OBJECT

 public:
  explicit ExcludedFromCaptureQMessageBox(QWidget* parent = nullptr);
  ExcludedFromCaptureQMessageBox(Icon icon, const QString& title, const QString& text,
                                 StandardButtons buttons = NoButton, QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::Dialog |
                                                         Qt::MSWindowsFixedSizeDialogHint);

  static StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = Ok,
                                 StandardButton defaultButton = NoButton);
  static StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                    StandardButtons buttons = Ok,
                                    StandardButton defaultButton = NoButton);
  static StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = StandardButtons(Yes | No),
                                 StandardButton defaultButton = NoButton);
  // Hides QMessageBox::warning, which would show a box that is not excluded.
  static StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                StandardButtons buttons = Ok,
                                StandardButton defaultButton = NoButton);
  // A modal box; the button that closed it, Cancel when it could not run.
  static StandardButton ShowMessageBox(QWidget* parent, Icon icon, const QString& title,
                                       const QString& text, StandardButtons buttons,
                                       StandardButton defaultButton);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int savedResult_ = -1;
};

// The program's look for a message box in the active scheme (Qt's own is light whatever the
// scheme); also for the boxes that are never excluded from capture.
QString MessageBoxStyleSheet();

// Marks or unmarks the widget's window as the capture setting says now.
void FollowCaptureSetting(QWidget* window);
