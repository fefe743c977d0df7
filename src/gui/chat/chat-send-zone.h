#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <json/value.h>

class QAbstractButton;
class QPushButton;
class TextEdit;

// The message editor under every chat's message list: the text field, the code-block switch,
// the emoji-picker button and the file button. It sends nothing itself; its container turns
// the signals into chat messages or file transfers. Shortcodes such as ":smile:" become emoji
// as they are typed, except in code-block mode.
class ChatSendZone : public QWidget {
  Q_OBJECT

 public:
  explicit ChatSendZone(QWidget* parent = nullptr);
  ~ChatSendZone() override;

  static constexpr int kMaxMessageLength = 16384;  // UTF-16 code units
  static constexpr int kEditHeight = 96;

  void SetInputEnabled(bool enabled);
  // Empties the text field (mode and hover state unchanged).
  void ClearText();
  // The private chat sends no files: its editor has no file button.
  void SetFileButtonVisible(bool visible);

  // A session chat's record of one sent message: {data, code_block}.
  static Json::Value MessageRecord(const QString& message, bool code_block);
  // A session chat panel's column: a line, the message list taking the height, a line, the
  // editor.
  static void LayOutPanel(QWidget* panel, QWidget* list, ChatSendZone* editor);

 signals:
  void SendMessageSignal(QString message, bool code_block);
  void SendFilesSignal(QStringList files_path);
  void OpenEmojiPickerSignal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void SendChatMessage();
  void SelectFiles();
  void CodeBlockButtonToggled(bool checked);
  void OnMessageTextChanged();
  void OnEmojiButtonClicked();

 private:
  void ApplyTheme();
  void UpdateButtonIcon(QAbstractButton* button, const QString& resourcePath, bool hovered);
  QString IconPath(QObject* button) const;
  bool* HoverFlag(QObject* button);

  QWidget* container_ = nullptr;
  TextEdit* messageEdit_ = nullptr;
  QPushButton* codeBlockButton_ = nullptr;
  QPushButton* emojiButton_ = nullptr;
  QPushButton* fileButton_ = nullptr;
  bool codeBlockHovered_ = false;
  bool emojiHovered_ = false;
  bool fileHovered_ = false;
};
