/*
 * Records a keyboard shortcut from live key presses and edits it as a row with an enable box. A
 * mouse press on the button starts recording, and its release shows the prompt. Each key press
 * then updates the key and modifiers held so far, and the first complete combination that no
 * stored shortcut uses is committed and signalled. A key release, a loss of focus or a second
 * click ends recording without one, and the committed sequence comes back. ShortcutWidget forwards
 * the signals and turns the row to and from its JSON entry.
 */
#include "gui/toolkit/shortcut-editor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"

namespace {

// One check shared by all the buttons; being a local static, it exists by its first use, whatever
// the order of static initialisation.
ShortcutPushButton::KeyLayoutCheck& LayoutCheck() {
  static ShortcutPushButton::KeyLayoutCheck check;
  return check;
}

bool LayoutProduces(int qtKey, unsigned int nativeVirtualKey, unsigned int nativeScanCode) {
  if (LayoutCheck()) return LayoutCheck()(qtKey, nativeVirtualKey, nativeScanCode);
  static bool told = false;
  if (!told) {
    told = true;
    VLOG(kLogInfo) << "ShortcutPushButton: no keyboard layout check, every key accepted";
  }
  return true;
}

bool IsModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
         key == Qt::Key_Alt;
}

// The key may still be 0: holding Ctrl alone gives a partial combination, which is shown but not
// accepted.
QKeySequence Combination(int key, int modifiers) {
  return QKeySequence(QKeyCombination::fromCombined(key | modifiers));
}

// The key of the shortcut of the settings, enabled or not, that already has the combination;
// empty when none has it.
QString UsedBy(const QKeySequence& combination) {
  // A copy, so the iteration below does not depend on the configuration staying unchanged.
  const Json::Value shortcuts = ConfigManager::Instance()->Configuration()["shortcuts"];
  if (!shortcuts.isObject()) return {};
  for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it) {
    const Json::Value& entry = *it;
    const Json::Value text = entry.isObject() ? entry["portable_text"] : Json::Value();
    const QString sequence = text.isString() ? QString::fromStdString(text.asString()) : QString();
    // Parsed sequences are compared, not texts, so differences in spelling such as letter case do
    // not hide a match. A missing or non-string text gives an empty sequence, which matches no
    // complete combination.
    if (QKeySequence::fromString(sequence, QKeySequence::NativeText) == combination) {
      return QString::fromStdString(it.name());
    }
  }
  return {};
}

}  // namespace

void ShortcutPushButton::SetKeyLayoutCheck(KeyLayoutCheck check) { LayoutCheck() = std::move(check); }

ShortcutPushButton::ShortcutPushButton(QWidget* parent)
    : PushButton(PushButton::ButtonType::Plain, parent) {
  // The Plain type refuses focus, but key presses reach only a focused widget.
  setFocusPolicy(Qt::StrongFocus);
  setFixedWidth(200);
}

void ShortcutPushButton::SetKeySequence(const QString& text) {
  shownSequence_ = QKeySequence::fromString(text, QKeySequence::NativeText);
  // Shown and committed start equal, so an abandoned recording returns to this text.
  committedSequence_ = shownSequence_;
  ShowSequence(shownSequence_);
}

QString ShortcutPushButton::PortableText() const {
  return shownSequence_.toString(QKeySequence::PortableText);
}

void ShortcutPushButton::ShowSequence(const QKeySequence& sequence) {
  setText(sequence.toString(QKeySequence::NativeText));
}

void ShortcutPushButton::ShowCommitted() {
  shownSequence_ = committedSequence_;
  ShowSequence(shownSequence_);
}

void ShortcutPushButton::ShowState() {
  if (recording_) {
    setText(tr("Enter shortcut"));
  } else {
    ShowCommitted();
  }
}

// The mouse and key handlers never reach the button's own: it must not emit clicked, and the
// keyboard must not activate it.
void ShortcutPushButton::mousePressEvent(QMouseEvent*) {
  // A second press cancels; the release that follows shows the committed sequence through
  // ShowState.
  if (recording_) {
    recording_ = false;
    return;
  }
  // Kept before the shown one is cleared, for ShowCommitted to bring back.
  committedSequence_ = shownSequence_;
  shownSequence_ = QKeySequence();
  key_ = 0;
  modifiers_ = 0;
  recording_ = true;
  accepted_ = false;
}

void ShortcutPushButton::mouseReleaseEvent(QMouseEvent*) { ShowState(); }

void ShortcutPushButton::focusInEvent(QFocusEvent* event) {
  PushButton::focusInEvent(event);
  ShowState();
}

void ShortcutPushButton::focusOutEvent(QFocusEvent* event) {
  PushButton::focusOutEvent(event);
  // After an accepted combination there is nothing to undo.
  if (!accepted_) ShowCommitted();
  key_ = 0;
  modifiers_ = 0;
  recording_ = false;
  accepted_ = false;
}

void ShortcutPushButton::keyPressEvent(QKeyEvent* event) {
  if (!recording_) return;
  VLOG(kLogVerbose) << "ShortcutWidget: key press event, modifiers  "
                    << static_cast<int>(event->modifiers().toInt()) << ", native modifiers "
                    << event->nativeModifiers() << ", native scan code "
                    << event->nativeScanCode() << " and native virtual key "
                    << event->nativeVirtualKey();
  if (event->modifiers() != Qt::NoModifier) {
    // The keypad flag is dropped, so a digit from the keypad gives the same combination as one
    // from the main row.
    modifiers_ = static_cast<int>(event->modifiers().toInt()) & ~Qt::KeypadModifier;
  }
  const int key = event->key();
  // A modifier, or a key the layout check turns down, leaves the key held so far as it is.
  if (key != Qt::Key_unknown && !IsModifierKey(key) &&
      LayoutProduces(key, event->nativeVirtualKey(), event->nativeScanCode())) {
    key_ = key;
  }
  const QKeySequence combination = Combination(key_, modifiers_);
  ShowSequence(combination);

  const bool functionKey = key_ >= Qt::Key_F1 && key_ <= Qt::Key_F35;
  // A combination needs a key and, unless it is F1 to F35, a modifier: F5 and Ctrl+K go on, K
  // alone is shown but not taken.
  if (key_ == 0 || key_ == Qt::Key_unknown || (modifiers_ == 0 && !functionKey)) return;
  // Refused; the release or a focus loss brings back the committed one. The row's owner says
  // why, once per combination held.
  if (const QString owner = UsedBy(combination); !owner.isEmpty()) {
    if (!event->isAutoRepeat()) {
      emit ShortcutTakenSignal(combination.toString(QKeySequence::NativeText), owner);
    }
    // Recording stays on, so another key pressed before any release can still make a free
    // combination.
    return;
  }

  accepted_ = true;
  shownSequence_ = combination;
  committedSequence_ = shownSequence_;
  key_ = 0;
  modifiers_ = 0;
  // Repeats of the key still held are now ignored at the top of this method.
  recording_ = false;
  // Emitted last, so a slot that reads PortableText gets the new combination.
  emit ShortcutChangeSignal();
}

void ShortcutPushButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->modifiers() != Qt::NoModifier) {
    modifiers_ &= ~static_cast<int>(event->modifiers().toInt());
  }
  if (!IsModifierKey(event->key()) && event->key() == key_) key_ = 0;
  // accepted_ stays true after a success until the next press or focus loss, so letting the keys
  // go keeps the new text.
  if (!accepted_) ShowCommitted();
  recording_ = false;
}

// ---- Row ------------------------------------------------------------------------------------

ShortcutWidget::ShortcutWidget(QWidget* parent) : QWidget(parent) {
  recorder_ = new ShortcutPushButton(this);
  enableBox_ = new QCheckBox(this);
  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignRight);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(recorder_);
  layout->addWidget(enableBox_);
  connect(recorder_, &ShortcutPushButton::ShortcutChangeSignal, this,
          &ShortcutWidget::ShortcutChangeSignal);
  connect(recorder_, &ShortcutPushButton::ShortcutTakenSignal, this,
          &ShortcutWidget::ShortcutTakenSignal);
  // clicked, unlike toggled, does not fire for setChecked, so SetShortcut does not report a
  // change.
  connect(enableBox_, &QCheckBox::clicked, this, &ShortcutWidget::EnableShortcut);
}

void ShortcutWidget::SetShortcut(const Json::Value& entry) {
  // The whole entry is kept, so members this row does not edit survive into GetShortcut.
  entry_ = entry;
  const Json::Value text = entry.isObject() ? entry["portable_text"] : Json::Value();
  const Json::Value enabled = entry.isObject() ? entry["enabled"] : Json::Value();
  // An entry without a boolean "enabled" counts as enabled.
  const bool on = enabled.isBool() ? enabled.asBool() : true;
  recorder_->SetKeySequence(text.isString() ? QString::fromStdString(text.asString()) : QString());
  recorder_->setEnabled(on);
  enableBox_->setChecked(on);
}

// Writes the row's state into the kept entry and returns a reference to it; later calls change
// that same value, so copy it to keep it.
const Json::Value& ShortcutWidget::GetShortcut() {
  // A null entry becomes an object here; a value of another type cannot take members.
  if (!entry_.isObject() && !entry_.isNull()) entry_ = Json::Value(Json::objectValue);
  entry_["portable_text"] = recorder_->PortableText().toStdString();
  entry_["enabled"] = enableBox_->isChecked();
  return entry_;
}

void ShortcutWidget::EnableShortcut() {
  // Switching off leaves the recorder's combination in place, and GetShortcut still stores it.
  recorder_->setEnabled(enableBox_->isChecked());
  emit ShortcutChangeSignal();
}
