/*
 * Implements a styled line edit that drops its focus on an outside press, and a row of one-digit
 * fields that acts as a single code input. The line edit listens to the whole application, but
 * only while it has the focus. In the code input, keys pass through eventFilter first; accepted
 * typing then arrives in Typed, while pasting goes to PasteCode. Both finish in Announce, which
 * reads the code back from the fields, as no other copy of it is kept.
 */
#include "gui/toolkit/text-fields.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpression>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"

LargeLineEdit::LargeLineEdit(QWidget* parent) : QLineEdit(parent) {
  VLOG(kLogVerbose) << "LargeLineEdit: create";
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setCursor(Qt::IBeamCursor);
  setFixedHeight(36);
  setFont(FontManager::RegularFont(15));
  shadow_ = new QGraphicsDropShadowEffect(this);
  setGraphicsEffect(shadow_);
  // ApplyStyle hands shadow_ on, so the effect is created before the subscription.
  ColorManager::Subscribe(this, [this] { ApplyStyle(); }, true);
}

LargeLineEdit::~LargeLineEdit() {
  qApp->removeEventFilter(this);
  VLOG(kLogVerbose) << "LargeLineEdit: destroy";
}

// Border and padding add up to 9 px in each state: 1 + 8 normally, 2 + 7 with the accent frame. A
// read-only field keeps 1 + 8 and the plain border even when focused.
void LargeLineEdit::ApplyStyle() {
  ColorManager* colors = ColorManager::Instance();
  // The focus frame grows by the pixel the padding loses: the text does not move.
  const QString focus =
      isReadOnly()
          ? QStringLiteral(".LargeLineEdit:focus { border:1px solid @border; padding-left:8px; "
                           "padding-right:8px; }")
          : QStringLiteral(".LargeLineEdit:focus { border:2px solid @accent; padding-left:7px; "
                           "padding-right:7px; }");
  const QString sheet =
      QStringLiteral(".LargeLineEdit { background-color:@surface; color:@textPrimary; "
                     "border:1px solid @border; border-radius:6px; outline:none; "
                     "padding-left:8px; padding-right:8px; }") +
      focus +
      QStringLiteral(".LargeLineEdit:disabled { background-color:@panel; color:@textSecondary; "
                     "border:1px solid @accentDisabled; }");
  setStyleSheet(colors->ResolveTokens(sheet));
  StyleFieldForScheme(this, shadow_);
}

void LargeLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A press elsewhere goes to another object, so only a filter on the application sees it.
  // Installing it on focus in and removing it on focus out spares the unfocused fields from
  // looking at every event.
  qApp->installEventFilter(this);
}

void LargeLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  qApp->removeEventFilter(this);
}

void LargeLineEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // The read-only state is baked into the sheet's focus rule, so a change of it needs a new sheet.
  if (event->type() == QEvent::ReadOnlyChange) ApplyStyle();
}

bool LargeLineEdit::eventFilter(QObject* watched, QEvent* event) {
  if (hasFocus() && PressIsOutside(this, event)) clearFocus();
  // The base class's answer is passed on, so the press that ends the focus is not consumed here.
  return QLineEdit::eventFilter(watched, event);
}

ConfirmationCodeInput::ConfirmationCodeInput(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "ConfirmationCodeInput: create";
  auto* layout = new QHBoxLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addStretch(0);
  for (int i = 0; i < kLength; ++i) {
    auto* field = new QLineEdit();
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(1);
    field->setFixedSize(44, 52);
    field->setFont(FontManager::SemiBoldFont(24));
    // Pasting goes through the keyboard only, where the digits are checked.
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->installEventFilter(this);
    // textEdited reports the user's edits only, not setText() or clear(). That is why Clear stays
    // silent and PasteCode can fill the fields without a Typed call for each; code that changes a
    // field itself has to emit the signals itself.
    connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { Typed(i, text); });
    fields_.append(field);
    layout->addWidget(field);
  }
  layout->addStretch(0);
  setLayout(layout);
  ColorManager::Subscribe(this, [this] { ApplyStyle(); }, true);
}

ConfirmationCodeInput::~ConfirmationCodeInput() {
  VLOG(kLogVerbose) << "ConfirmationCodeInput: destroy";
}

// A gap ends the code: fields 1, 2, empty, 4 give "12". The result therefore has kLength
// characters only when every field is filled.
QString ConfirmationCodeInput::Code() const {
  QString code;
  for (QLineEdit* field : fields_) {
    if (field->text().isEmpty()) break;
    code += field->text();
  }
  return code;
}

void ConfirmationCodeInput::Clear() {
  for (QLineEdit* field : fields_) field->clear();
  SetError(false);
  FocusField(0);
}

void ConfirmationCodeInput::SetError(bool error) {
  if (error == error_) return;
  error_ = error;
  ApplyStyle();
}

void ConfirmationCodeInput::SetDisabled(bool disabled) {
  for (QLineEdit* field : fields_) field->setDisabled(disabled);
}

// Fills from the first field, whichever one has the focus. "12-34" becomes 1234: four fields are
// set, the last two emptied, and the focus goes to index 4, the next to fill. With eight digits
// the last two are dropped and the focus goes to index 5.
void ConfirmationCodeInput::PasteCode(const QString& text) {
  static const QRegularExpression nonDigit(QStringLiteral("\\D"));
  const QString digits = QString(text).remove(nonDigit);
  if (digits.isEmpty()) return;
  SetError(false);
  const int n = std::min<int>(static_cast<int>(digits.size()), kLength);
  for (int j = 0; j < kLength; ++j) fields_[j]->setText(j < n ? QString(digits[j]) : QString());
  FocusField(n < kLength ? n : kLength - 1);
  Announce();
}

void ConfirmationCodeInput::FocusField(int index) {
  if (index < 0 || index >= kLength) return;
  fields_[index]->setFocus(Qt::OtherFocusReason);
  // A field holds one character at most, so its digit must be selected for the next one typed to
  // replace it.
  fields_[index]->selectAll();
}

void ConfirmationCodeInput::ApplyStyle() {
  const QString border = error_ ? QStringLiteral("@error") : QStringLiteral("@border");
  const QString focus = error_ ? QStringLiteral("@error") : QStringLiteral("@accent");
  const QString sheet =
      QStringLiteral(".QLineEdit { background-color:@surface; color:@textPrimary; border:1px solid ") +
      border + QStringLiteral("; border-radius:6px; outline:none; }.QLineEdit:focus { border:2px solid ") +
      focus +
      QStringLiteral("; }.QLineEdit:disabled { background-color:@panel; color:@textSecondary; "
                     "border:1px solid @accentDisabled; }");
  setStyleSheet(ColorManager::Instance()->ResolveTokens(sheet));
}

void ConfirmationCodeInput::Typed(int index, const QString& text) {
  if (error_) SetError(false);
  // After the last field the index is 6, which FocusField ignores, so the focus stays. An emptied
  // field keeps the focus too.
  if (!text.isEmpty()) FocusField(index + 1);
  Announce();
}

// CodeChanged goes out before CodeCompleted. Overtyping a digit of a full code announces the
// completion again.
void ConfirmationCodeInput::Announce() {
  const QString code = Code();
  emit CodeChanged(code);
  if (code.size() == kLength) emit CodeCompleted(code);
}

bool ConfirmationCodeInput::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  const int index = field ? static_cast<int>(fields_.indexOf(field)) : -1;
  if (event->type() != QEvent::KeyPress || index < 0) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->matches(QKeySequence::Paste)) {
    PasteCode(QGuiApplication::clipboard()->text());
    return true;
  }
  switch (key->key()) {
    case Qt::Key_Backspace:
      // In an empty field Backspace deletes the digit to the left and moves there. clear()
      // triggers no textEdited, hence the explicit signal. A filled field handles the key itself
      // and reports through Typed.
      if (field->text().isEmpty() && index > 0) {
        fields_[index - 1]->clear();
        FocusField(index - 1);
        emit CodeChanged(Code());
        return true;
      }
      return false;
    case Qt::Key_Left:
      // At either end FocusField ignores the index, yet the arrow key is still consumed.
      FocusField(index - 1);
      return true;
    case Qt::Key_Right:
      FocusField(index + 1);
      return true;
    default:
      break;
  }
  const QString text = key->text();
  // Keys without text, such as Home or Shift alone, pass on to the field; so does Tab, whose text
  // counts as space.
  if (!text.isEmpty() && !text[0].isDigit() && !text[0].isSpace()) return true;
  return false;
}
