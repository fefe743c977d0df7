#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QTextDocument>
#include <QWidget>

// The caption lines of the captions window: one text block per line, the speaker in bold, both
// shown literally and wrapped at the widget's width. A partial caption rewrites its own block
// alone, so the other lines are neither parsed nor laid out again on every word.
class CaptionLinesView : public QWidget {
  Q_OBJECT

 public:
  explicit CaptionLinesView(QWidget* parent = nullptr);

  // (speaker, text) pairs, oldest first. Returns whether what is shown changed.
  bool SetLines(const QList<QPair<QString, QString>>& lines);
  void SetColor(const QColor& color);

  // For checks: the lines as laid out, and the document holding them.
  QString Text() const { return document_.toPlainText(); }
  const QTextDocument* Document() const { return &document_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void WriteBlock(int index, const QString& speaker, const QString& text);

  // Laid out at the width last asked for; heightForWidth changes only that.
  mutable QTextDocument document_;
  QList<QPair<QString, QString>> lines_;
  QColor color_ = Qt::black;
};
