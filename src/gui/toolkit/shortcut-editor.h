#pragma once

#include <functional>

#include <QKeySequence>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "gui/toolkit/push-button.h"

class QCheckBox;

// Records one global shortcut: a click starts recording, and the next combination of a modifier
// and another key (or a function key alone) that the keyboard layout produces and that no
// shortcut of the "shortcuts" settings uses becomes the shortcut. Anything else brings the
// previous one back; a combination that a shortcut already has is reported as taken.
class ShortcutPushButton : public PushButton {
  Q_OBJECT

 public:
  // Whether the keyboard layout produces `qtKey` for the event's native codes (on X11 the keysym
  // and the keycode).
  using KeyLayoutCheck =
      std::function<bool(int qtKey, unsigned int nativeVirtualKey, unsigned int nativeScanCode)>;
  // The layout's mapper lives above the widget kit: its owner sets the check. Until then, or
  // after an empty one, every key passes (said once in the log).
  static void SetKeyLayoutCheck(KeyLayoutCheck check);

  explicit ShortcutPushButton(QWidget* parent = nullptr);

  // The sequence in Qt's native text, as the shortcut manager reads it.
  void SetKeySequence(const QString& text);
  QString PortableText() const;
  bool IsRecording() const { return recording_; }

 signals:
  void ShortcutChangeSignal();
  // `combination` (native text) was refused: the shortcut `key` of the settings has it.
  void ShortcutTakenSignal(const QString& combination, const QString& key);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowSequence(const QKeySequence& sequence);
  void ShowCommitted();
  // Mouse release and focus in.
  void ShowState();

  bool recording_ = false;
  bool accepted_ = false;
  int key_ = 0;
  int modifiers_ = 0;
  QKeySequence committedSequence_;
  QKeySequence shownSequence_;
};

// One row of the shortcuts page: the recorder and the check box that switches the shortcut on
// or off. It reads and writes "portable_text" and "enabled" of the entry and keeps every other
// member as it was given.
class ShortcutWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutWidget(QWidget* parent = nullptr);

  void SetShortcut(const Json::Value& entry);
  const Json::Value& GetShortcut();

  ShortcutPushButton* Recorder() const { return recorder_; }
  QCheckBox* EnableBox() const { return enableBox_; }

 signals:
  void ShortcutChangeSignal();
  void ShortcutTakenSignal(const QString& combination, const QString& key);

 private slots:
  void EnableShortcut();

 private:
  ShortcutPushButton* recorder_ = nullptr;
  QCheckBox* enableBox_ = nullptr;
  Json::Value entry_;
};
