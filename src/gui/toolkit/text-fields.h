#pragma once

#include <QLineEdit>
#include <QList>
#include <QWidget>

class QGraphicsDropShadowEffect;

// The single-line input of the forms: 36 px high, accent frame while focused, a soft shadow,
// and it gives up the focus when the user presses a mouse button anywhere else.
class LargeLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit LargeLineEdit(QWidget* parent = nullptr);
  ~LargeLineEdit() override;

  // For the active scheme and the read-only state.
  void ApplyStyle();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QGraphicsDropShadowEffect* shadow_ = nullptr;
};

// Six one-digit fields for the code the server mails: the focus moves along as digits are
// typed, deleted or pasted; anything but digits is refused.
class ConfirmationCodeInput : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLength = 6;

  explicit ConfirmationCodeInput(QWidget* parent = nullptr);
  ~ConfirmationCodeInput() override;

  // The fields' texts from the left up to the first empty one.
  QString Code() const;
  // Empties the fields, ends the error state and focuses the first field; emits nothing.
  void Clear();
  void SetError(bool error);
  bool HasError() const { return error_; }
  void SetDisabled(bool disabled);
  // Spreads the digits of the text over the fields; a text without digits changes nothing.
  void PasteCode(const QString& text);
  // Focuses the field and selects its digit; an index outside 0..5 is ignored.
  void FocusField(int index);
  void ApplyStyle();
  QLineEdit* Field(int index) const { return fields_.value(index); }

 signals:
  void CodeChanged(const QString& code);
  void CodeCompleted(const QString& code);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Typed(int index, const QString& text);
  void Announce();

  QList<QLineEdit*> fields_;
  bool error_ = false;
};
