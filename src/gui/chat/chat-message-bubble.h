#pragma once

#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

class QFont;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTextBrowser;

// One chat message: a read-only text area showing the text as Markdown (raw HTML off), or a
// code block as escaped monospace text. Messages come from peers: the bubble loads nothing
// but the program's own ":/" pictures, and opens only http, https and mailto links.
class ChatMessageBubble : public QWidget {
  Q_OBJECT

 public:
  ChatMessageBubble(const QString& text, bool codeBlock, QWidget* parent = nullptr);
  ~ChatMessageBubble() override;

  // The URL's scheme, lower-cased, is "http", "https" or "mailto".
  static bool IsOpenableLink(const QUrl& url);

  const QString& Message() const { return text_; }
  bool IsCodeBlock() const { return codeBlock_; }
  // The text area's top-right corner in the coordinates of the text area's parent.
  QPoint TextTopRight() const;
  // "Copied" left of `anchor` (text-area coordinates), fading out over 1000 ms.
  void ShowCopiedNotice(QPoint anchor);
  QTextBrowser* TextArea() const { return textArea_; }
  QLabel* CopiedNotice() const { return copiedLabel_; }

  void FitTextArea();
  // The text is wrapped for the bubble's present width.
  bool IsWrappedForWidth() const;
  virtual void ApplyTheme();
  // The height of the text's document wrapped as in a bubble this wide whose parent has the
  // font `inherited`, without making one: a list estimates the rows it keeps no widgets for
  // with it.
  static int TextHeight(const QString& text, bool codeBlock, int width, const QFont& inherited);

 signals:
  void OnMessageEnterEventSignal();

 protected:
  // For subclasses that lay the bubble out themselves and then call FinishSetup.
  struct DeferredLayout {};
  ChatMessageBubble(const QString& text, bool codeBlock, QWidget* parent, DeferredLayout);
  void FinishSetup();

  void enterEvent(QEnterEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildContent();
  // Wraps the document at the text width of a bubble this wide, when not wrapped so already.
  void WrapText(int width);

  QString text_;
  bool codeBlock_ = false;
  QTextBrowser* textArea_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  QLabel* copiedLabel_ = nullptr;
};
