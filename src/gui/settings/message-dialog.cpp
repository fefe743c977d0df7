/*
 * Builds a message window whose answer is the index of the pressed button. The caller adds buttons
 * with AddButton and uses the returned indexes to name the default and the Escape button. A press,
 * or Escape when it has a button, goes through Click, which records the index and ends the dialog.
 * An optional details panel stays closed until the user opens it.
 */
#include "gui/settings/message-dialog.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

namespace {

// Plain text format shows a message exactly as given; Qt would otherwise guess, and could treat
// text that looks like HTML as markup.
QLabel* PlainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

}  // namespace

// Adds 40 px to the text width, but never goes below 96: a text 50 wide gives 96, one 80 wide
// gives 120. The button's own font is measured, so the font must be set before this is called.
int MessageDialog::ButtonMinimumWidth(const QWidget* button, const QString& text) {
  return std::max(96, button->fontMetrics().horizontalAdvance(text) + 40);
}

MessageDialog::MessageDialog(const QString& title, const QString& heading, const QString& text,
                             QWidget* parent)
    : ThemedDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Modal to the window it asks for, not to the whole program.
  if (parent) setWindowModality(Qt::WindowModal);
  setWindowIcon(ResourceIcon(QStringLiteral(":/icons/logo")));
  setWindowTitle(title);
  // Only the width is fixed; the height follows the wrapped text and the details panel.
  setFixedWidth(480);
  setContentsMargins(0, 0, 0, 0);

  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("final_widget"));
  heading_ = PlainLabel(heading, FontManager::BoldFont(15), content_);
  // ApplyTheme checks this hidden state to choose the colour of the text below.
  heading_->setVisible(!heading.isEmpty());
  text_ = PlainLabel(text, FontManager::RegularFont(14), content_);
  details_ = new QPlainTextEdit(content_);
  details_->setReadOnly(true);
  details_->setFixedHeight(140);
  details_->hide();
  detailsButton_ = new PushButton(tr("Show details"), PushButton::Neutral, content_);
  detailsButton_->setFixedHeight(32);
  // As wide as the longer of its two texts, so that it keeps its width when its text changes.
  detailsButton_->setMinimumWidth(std::max(ButtonMinimumWidth(detailsButton_, tr("Hide details")),
                                           ButtonMinimumWidth(detailsButton_, tr("Show details"))));
  detailsButton_->setAutoDefault(false);
  detailsButton_->hide();
  connect(detailsButton_, &QPushButton::clicked, this, &MessageDialog::ToggleDetails);

  // The stretch keeps the details button at the left, while AddButton appends the answers after
  // it, at the right, in the order they are added.
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(detailsButton_);
  row->addStretch();
  buttonRow_ = row;

  auto* layout = new QVBoxLayout(content_);
  layout->setSpacing(12);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(heading_);
  layout->addWidget(text_);
  layout->addWidget(details_);
  layout->addSpacing(8);
  layout->addLayout(row);

  auto* outer = new QVBoxLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content_);
  ApplyTheme();
}

MessageDialog::~MessageDialog() = default;

int MessageDialog::AddButton(const QString& text, bool accent) {
  auto* button = new PushButton(text, accent ? PushButton::Accent : PushButton::Neutral, content_);
  button->setFixedHeight(32);
  button->setMinimumWidth(ButtonMinimumWidth(button, text));
  // With auto-default off, Enter picks no answer unless SetDefaultButton names one.
  button->setAutoDefault(false);
  // Taken before the append, so it equals the button's place in buttons_: 0 for the first, 1 for
  // the second.
  const int index = static_cast<int>(buttons_.size());
  connect(button, &QPushButton::clicked, this, [this, index] { Click(index); });
  buttons_.append(button);
  buttonRow_->addWidget(button);
  return index;
}

void MessageDialog::SetDefaultButton(int index) {
  // An index without a button is ignored.
  if (QPushButton* button = Button(index)) button->setDefault(true);
}

void MessageDialog::SetEscapeButton(int index) {
  // Stored unchecked, so it may be set before its button exists; keyPressEvent checks it when
  // Escape is pressed.
  escape_ = index;
}

void MessageDialog::SetDetails(const QString& details) {
  details_->setPlainText(details);
  detailsButton_->setVisible(!details.isEmpty());
}

QPushButton* MessageDialog::Button(int index) const {
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

QPushButton* MessageDialog::DetailsButton() const {
  return detailsButton_;
}

void MessageDialog::Click(int index) {
  // Set before accept(), because accept() ends the dialog and whoever waits for that may read the
  // index at once. Every button accepts, so the QDialog result does not tell the answers apart.
  clicked_ = index;
  accept();
}

void MessageDialog::ToggleDetails() {
  const bool show = !details_->isVisible();
  details_->setVisible(show);
  detailsButton_->setText(show ? tr("Hide details") : tr("Show details"));
  // Lets the window grow or shrink by the height of the panel.
  adjustSize();
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    ThemedDialog::keyPressEvent(event);
    return;
  }
  // QDialog would reject on Escape. Here the key is used up instead: it presses the Escape button,
  // or does nothing and leaves the dialog open if there is none.
  event->accept();
  if (Button(escape_)) Click(escape_);
}

void MessageDialog::showEvent(QShowEvent* event) {
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
  // Centred at the show and not in the constructor, since buttons and other content set in between
  // can change the size.
  Utils::CenterOnPrimaryScreen(this);
}

// The heading is tested with isHidden() because the constructor calls this before the window is
// shown, when isVisible() would be false even for a heading that has text.
void MessageDialog::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens(QStringLiteral(
      "QDialog { background-color:@surface; } "
      "QWidget#final_widget { border-top:1px solid @border; background-color:@surface; }")));
  heading_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }")));
  // Under a heading the text is the secondary line.
  text_->setStyleSheet(colors->ResolveTokens(
      heading_->isHidden()
          ? QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }")
          : QStringLiteral(".QLabel { color:@textSecondary; background-color:transparent; }")));
  details_->setStyleSheet(colors->ResolveTokens(QStringLiteral(
      "QPlainTextEdit { color:@textPrimary; background-color:@panel; border:1px solid @border; "
      "border-radius:4px; }")));
}
