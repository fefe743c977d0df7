#pragma once

#include <QDialog>
#include <QWidget>

// The bases of the program's own widgets and dialogs. They draw a style-sheet background and
// re-style themselves through ApplyTheme on every change of the colour scheme. A derived class
// puts all its scheme-dependent styling into ApplyTheme and calls it as the last step of its
// own constructor (the base does not: the derived part does not exist yet).
class ThemedWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ThemedWidget(QWidget* parent = nullptr);

  // The class's own rule with the Surface background, plain QWidget children transparent, then
  // `extra`; tokens resolved for the active scheme.
  void SetThemedStyleSheet(const QString& extra);

 protected slots:
  virtual void ApplyTheme() {}
};

// A themed widget hidden at start and seldom shown: its insides are made when it is first shown
// (before the show, so that they are shown with it) or first reached (EnsureBuilt). Until then
// it keeps what it is told and ApplyTheme has nothing to style.
class LazyThemedWidget : public ThemedWidget {
  Q_OBJECT

 public:
  using ThemedWidget::ThemedWidget;

  void setVisible(bool visible) override;
  // Const, so that const accessors of the insides can make them.
  void EnsureBuilt() const;
  bool IsBuilt() const { return built_; }

 protected:
  // Makes the insides, applies what was kept, then the theme; runs once.
  virtual void Build() = 0;
  // For the accessors: `child`, the insides made first; by reference, since building sets it.
  template <class T>
  T* Built(T* const& child) const {
    EnsureBuilt();
    return child;
  }

 private:
  bool built_ = false;
};

class ThemedDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ThemedDialog(QWidget* parent = nullptr);

  void SetThemedStyleSheet(const QString& extra);

 protected slots:
  virtual void ApplyTheme() {}
};

// The sheet ThemedWidget and ThemedDialog set: exposed for the widgets that cannot derive from them.
QString ThemedStyleSheet(const QWidget* widget, const QString& extra);
