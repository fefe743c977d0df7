/*
 * Keeps a text document in step with a list of caption lines and paints it. The rule that holds it
 * together is that block i shows line i: Collapsed removes what would split a block, SetLines
 * makes the number of blocks fit, and WriteBlock fills one block by its index. Measuring and
 * painting share the one document, so each sets the text width it needs first.
 */
#include "gui/captions/caption-lines-view.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// What a line's text looks like once laid out as markup would lay it out: runs of white space
// become one space, and nothing in it can start another block.
QString Collapsed(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool space = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool white = u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' ||
                       u == QChar::ParagraphSeparator || u == QChar::LineSeparator;
    if (white) {
      space = true;
      continue;
    }
    // A pending space is written just before the next visible character, which drops leading and
    // trailing white space: "  a \n b " becomes "a b".
    if (space && !out.isEmpty()) out.append(QLatin1Char(' '));
    space = false;
    // The document's own frame marks are not text.
    out.append(u == 0xfdd0 || u == 0xfdd1 || u == 0xfdef || u == 0 ? QChar(QChar::ReplacementCharacter)
                                                                   : c);
  }
  return out;
}

}  // namespace

CaptionLinesView::CaptionLinesView(QWidget* parent) : QWidget(parent) {
  // Otherwise each rewrite of a partial caption would add to the undo history.
  document_.setUndoRedoEnabled(false);
  document_.setDocumentMargin(0);
  document_.setDefaultFont(font());
  QTextOption option = document_.defaultTextOption();
  option.setWrapMode(QTextOption::WordWrap);
  document_.setDefaultTextOption(option);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CaptionLinesView::WriteBlock(int index, const QString& speaker, const QString& text) {
  QTextCursor cursor(document_.findBlockByNumber(index));
  // With the old content selected, the first insertText replaces it and leaves the block itself in
  // place.
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.insertText(Collapsed(speaker), bold);
  // The speaker and the text stay apart: a space that never breaks, then one that may.
  QString rest = QStringLiteral("\u00a0 ") + Collapsed(text);
  // The empty format ends the bold, which would otherwise carry on into the text.
  cursor.insertText(rest, QTextCharFormat());
}

bool CaptionLinesView::SetLines(const QList<QPair<QString, QString>>& lines) {
  if (lines == lines_) return false;
  QTextCursor edit(&document_);
  edit.beginEditBlock();
  if (lines.size() == lines_.size()) {
    // A line rewritten in place: only its block changes.
    for (int i = 0; i < lines.size(); ++i) {
      if (lines[i] != lines_[i]) WriteBlock(i, lines[i].first, lines[i].second);
    }
  } else {
    edit.select(QTextCursor::Document);
    edit.removeSelectedText();
    // Removing the text leaves one block, which may still carry the old formats, so they are
    // reset.
    edit.setBlockFormat(QTextBlockFormat());
    edit.setCharFormat(QTextCharFormat());
    // Starts at 1 because that one block remains: three lines need two more. An empty list leaves
    // a single blank block.
    for (int i = 1; i < lines.size(); ++i) edit.insertBlock(QTextBlockFormat(), QTextCharFormat());
    for (int i = 0; i < lines.size(); ++i) WriteBlock(i, lines[i].first, lines[i].second);
  }
  edit.endEditBlock();
  lines_ = lines;
  update();
  return true;
}

void CaptionLinesView::SetColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

int CaptionLinesView::heightForWidth(int width) const {
  // Clamped because Qt takes a text width of -1 as no wrapping at all.
  document_.setTextWidth(std::max(width, 0));
  return static_cast<int>(std::ceil(document_.size().height()));
}

QSize CaptionLinesView::sizeHint() const {
  // The ideal width is read first, at the last layout's width; heightForWidth then lays the
  // document out anew.
  return {static_cast<int>(std::ceil(document_.idealWidth())), heightForWidth(width())};
}

QSize CaptionLinesView::minimumSizeHint() const {
  return {0, 0};
}

void CaptionLinesView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) document_.setDefaultFont(font());
  QWidget::changeEvent(event);
}

void CaptionLinesView::paintEvent(QPaintEvent*) {
  // heightForWidth may have left the document at another width.
  document_.setTextWidth(width());
  QPainter painter(this);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // The blocks hold no colour of their own, so a new colour needs a repaint but no new layout.
  context.palette.setColor(QPalette::Text, color_);
  context.clip = rect();
  document_.documentLayout()->draw(&painter, context);
}
