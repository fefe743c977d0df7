#include "gui/chat/chat-message-bubble.h"

#include <cmath>

#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

// The program's own picture behind a ":/name" or "qrc:/name" reference, else empty.
QString OwnResourcePath(const QUrl& url) {
  if (url.scheme() == "qrc") return ":" + url.path();
  if (url.scheme().isEmpty() && url.path().startsWith(":/")) return url.path();
  return {};
}

// A message's document. QTextDocument reads local files itself when a reference is not
// otherwise resolved (a FIFO or /dev/zero would block or exhaust it), so every reference is
// answered here: the program's own ":/" pictures, nothing else.
class MessageDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    const QString path = OwnResourcePath(name);
    QImage image;
    if (type == QTextDocument::ImageResource && !path.isEmpty()) image.load(path);
    if (image.isNull()) {
      // Never empty: Qt's image handler loads the reference's path itself when it gets no
      // picture. One transparent pixel shows nothing.
      image = QImage(1, 1, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
    }
    if (type != QTextDocument::ImageResource) return QVariant();
    return QVariant(image);
  }
};

void TintLinks(QTextDocument* document, const QColor& colour) {
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment part = fragment.fragment();
      if (!part.isValid() || !part.charFormat().isAnchor()) continue;
      QTextCursor cursor(document);
      cursor.setPosition(part.position());
      cursor.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
      QTextCharFormat format;
      format.setForeground(colour);
      cursor.mergeCharFormat(format);
    }
  }
}

// The GitHub dialect with raw HTML off: markup a peer writes is shown as text.
constexpr auto kMarkdownFeatures = QTextDocument::MarkdownFeatures(
    QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);

QFont TextFont(bool codeBlock) {
  return codeBlock ? QFont("Courier New") : FontManager::RegularFont(15);
}

void PrepareDocument(QTextDocument* document) {
  QTextOption option = document->defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document->setDefaultTextOption(option);
  document->setDocumentMargin(0);
}

QString CodeBlockHtml(const QString& text) {
  QString escaped = text.toHtmlEscaped();
  escaped.replace("\n", "<br>");
  return "<p style=\" margin-top:0px; margin-bottom:10px; margin-left:0px; margin-right:0px; "
         "-qt-block-indent:0; text-indent:0px; white-space: pre-wrap;\"><span>" +
         escaped + "</span></p>";
}

QString MessageMarkdown(const QString& text) {
  QString markdown = text;
  markdown.replace("\n", "\\\n");
  return markdown;
}

int TextWidth(int bubbleWidth) { return std::max(0, bubbleWidth - 110); }

}  // namespace

ChatMessageBubble::ChatMessageBubble(const QString& text, bool codeBlock, QWidget* parent)
    : QWidget(parent), text_(text), codeBlock_(codeBlock) {
  VLOG(kLogVerbose) << "ChatMessageBubble: create";
  BuildContent();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textArea_, 0, Qt::AlignLeft);
  layout->addStretch(1);
  FinishSetup();
}

ChatMessageBubble::ChatMessageBubble(const QString& text, bool codeBlock, QWidget* parent,
                                     DeferredLayout)
    : QWidget(parent), text_(text), codeBlock_(codeBlock) {
  VLOG(kLogVerbose) << "ChatMessageBubble: create (deferred layout)";
  BuildContent();
}

ChatMessageBubble::~ChatMessageBubble() { VLOG(kLogVerbose) << "ChatMessageBubble: destroy"; }

bool ChatMessageBubble::IsOpenableLink(const QUrl& url) {
  if (url.isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void ChatMessageBubble::BuildContent() {
  textArea_ = new QTextBrowser(this);
  textArea_->setDocument(new MessageDocument(textArea_));
  textArea_->setFont(TextFont(codeBlock_));
  textArea_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                     Qt::LinksAccessibleByKeyboard);
  textArea_->setOpenLinks(false);
  textArea_->setOpenExternalLinks(false);
  textArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The wrap width is set by FitTextArea alone: in the widget-width mode every resize of the text
  // area would wrap the document again at the area's width, only for FitTextArea to wrap it
  // once more at its own.
  textArea_->setLineWrapMode(QTextEdit::FixedPixelWidth);
  connect(textArea_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
    if (IsOpenableLink(url)) QDesktopServices::openUrl(url);
  });
  connect(textArea_, &QTextBrowser::highlighted, this, [this](const QUrl& url) {
    textArea_->setToolTip(IsOpenableLink(url) ? url.toDisplayString() : QString());
  });

  QTextDocument* document = textArea_->document();
  PrepareDocument(document);
  WrapText(width());
  if (codeBlock_) {
    textArea_->setHtml(CodeBlockHtml(text_));
  } else {
    document->setMarkdown(MessageMarkdown(text_), kMarkdownFeatures);
  }

  opacity_ = new QGraphicsOpacityEffect(this);
  opacity_->setOpacity(1.0);
  fade_ = new QPropertyAnimation(opacity_, "opacity", this);
  fade_->setDuration(1000);
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);
  copiedLabel_ = new QLabel(tr("Copied"), textArea_);
  copiedLabel_->setGraphicsEffect(opacity_);
  copiedLabel_->hide();
  connect(fade_, &QPropertyAnimation::finished, copiedLabel_, &QLabel::hide);
}

void ChatMessageBubble::FinishSetup() {
  FitTextArea();
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, true);
}

QPoint ChatMessageBubble::TextTopRight() const {
  return QPoint(textArea_->x() + textArea_->width(), textArea_->y());
}

void ChatMessageBubble::ShowCopiedNotice(QPoint anchor) {
  copiedLabel_->move(anchor.x() - copiedLabel_->sizeHint().width() - 10, anchor.y());
  fade_->stop();
  opacity_->setOpacity(1.0);
  copiedLabel_->show();
  copiedLabel_->raise();
  fade_->start();
}

void ChatMessageBubble::FitTextArea() {
  const int width = this->width();
  textArea_->setFixedWidth(std::max(0, width - 100));
  WrapText(width);
  // The padding takes the 10 px; a code block's border takes its own two on top, and the
  // height is rounded up, so that the last line is never cut.
  textArea_->setFixedHeight(static_cast<int>(std::ceil(textArea_->document()->size().height())) + 10 +
                            2 * textArea_->frameWidth());
}

int ChatMessageBubble::TextHeight(const QString& text, bool codeBlock, int width,
                                  const QFont& inherited) {
  MessageDocument document;
  // As the text area's font is: what it does not set (the code font's size) comes from above.
  document.setDefaultFont(TextFont(codeBlock).resolve(inherited));
  PrepareDocument(&document);
  document.setTextWidth(TextWidth(width));
  if (codeBlock) {
    document.setHtml(CodeBlockHtml(text));
  } else {
    document.setMarkdown(MessageMarkdown(text), kMarkdownFeatures);
  }
  return static_cast<int>(std::ceil(document.size().height()));
}

bool ChatMessageBubble::IsWrappedForWidth() const {
  return textArea_->document()->textWidth() == TextWidth(width());
}

void ChatMessageBubble::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  textArea_->setStyleSheet(colors->ResolveTokens(
      codeBlock_ ? ".QTextBrowser{ color:@textPrimary; background-color:@panel; border:1px solid "
                   "@border; border-radius:5px; padding:5px; margin:0px; }"
                 : ".QTextBrowser{ color:@textPrimary; background-color:transparent; border:none; }"));
  // Links in the scheme's accent: the Markdown reader colours them with the default link blue,
  // unreadable on the dark surface.
  if (!codeBlock_) TintLinks(textArea_->document(), QColor(colors->Color(PaletteColor::Accent)));
  copiedLabel_->setStyleSheet(colors->ResolveTokens(
      ".QLabel{ color:@textPrimary; background-color:@panel; padding:0px; margin:0px; }"));
}

void ChatMessageBubble::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (codeBlock_) emit OnMessageEnterEventSignal();
}

void ChatMessageBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitTextArea();
}

void ChatMessageBubble::WrapText(int width) {
  const int textWidth = TextWidth(width);
  // Setting the width lays the whole document out again, even at the width it has.
  if (textArea_->lineWrapColumnOrWidth() != textWidth ||
      textArea_->document()->textWidth() != textWidth) {
    textArea_->setLineWrapColumnOrWidth(textWidth);
  }
}
