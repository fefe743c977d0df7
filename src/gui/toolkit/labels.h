#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "gui/toolkit/themed-widget.h"

// A one-line label that keeps its full text (QLabel's text) and shows what fits its width,
// cut on the right with an ellipsis, again on every resize. Plain text only.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  ~ElidedLabel() override;

  void SetText(const QString& text);
  void Elide(int width);
  QString Elided() const { return elided_; }
  // The text's colour; invalid: the palette's.
  void SetColor(const QColor& colour);
  QColor Color() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString elided_;
  QColor colour_;
};

// A text link in the accent colour, optionally after a plain text in the secondary colour and
// followed by an arrow (or, for a link that leads back, after an arrow pointing back). Lit while hovered, dimmed while disabled. Reached with Tab like any link,
// underlined while it has the focus, and followed with Space or Return.
class LinkWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit LinkWidget(QWidget* parent = nullptr);

  void SetText(const QString& prefix, const QString& link, bool arrow);
  void SetLink(const QString& link, bool arrow);
  // "← Back": the arrow before the text, pointing the way the link leads.
  void SetBackLink(const QString& link);

 signals:
  void Clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private:
  QLabel* prefixLabel_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  QString prefix_;
  QString link_;
  bool arrow_ = false;
  bool backArrow_ = false;
  bool hovered_ = false;
};
