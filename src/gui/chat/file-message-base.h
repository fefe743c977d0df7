#pragma once

#include <QString>
#include <QWidget>

class ElidedLabel;
class PushButton;
class QHBoxLayout;
class QLabel;

// The card of one file in a session chat: icon, "File:" and the name, "Size:" and the size, a
// status line that doubles as a progress bar, a row of buttons and an info line. The derived
// cards decide what shows and what the buttons do; here every button starts hidden.
class FileMessageBase : public QWidget {
  Q_OBJECT

 public:
  explicit FileMessageBase(QWidget* parent = nullptr);
  ~FileMessageBase() override;

  static QString FormatFileSize(quint64 bytes);

  // The file's name and size shown, then `state` (none when empty): what the card shows and
  // what its buttons do there.
  void EnterState(const QString& state);
  virtual void ShowState(const QString& state) = 0;
  virtual void BindStateActions(const QString& state) = 0;

  void SetStatusText(const QString& text);
  void SetProgress(const quint64& transferred);
  // The info line of a rejected upload or a failed transfer; other states leave it alone.
  void ShowFailure(const QString& state);
  void UpdateStatusStyle();

  double Progress() const { return progress; }
  const QString& Key() const { return key; }
  QLabel* StatusLabel() const { return statusLabel; }
  QLabel* InfoLabel() const { return infoLabel; }
  ElidedLabel* FileNameLabel() const { return fileNameLabel; }
  QLabel* FileSizeLabel() const { return fileSizeLabel; }
  QWidget* Content() const { return content; }
  PushButton* OpenButton() const { return openButton; }
  PushButton* OpenFolderButton() const { return openFolderButton; }
  PushButton* AcceptButton() const { return acceptButton; }
  PushButton* RejectButton() const { return rejectButton; }
  PushButton* CancelButton() const { return cancelButton; }

 signals:
  void DeleteSignal(const QString& key);

 protected:
  QString key;
  QString file_name;
  QString file_extension;
  QString file_type_mime;
  QString file_status;
  quint64 file_size = 0;
  quint64 file_position = 0;
  double progress = 0;

  QWidget* content;
  QLabel* iconLabel;
  QLabel* fileTitleLabel;
  ElidedLabel* fileNameLabel;
  QLabel* sizeTitleLabel;
  QLabel* fileSizeLabel;
  QLabel* statusLabel;
  PushButton* openButton;
  PushButton* openFolderButton;
  PushButton* acceptButton;
  PushButton* rejectButton;
  PushButton* cancelButton;
  QLabel* infoLabel;
  QHBoxLayout* buttonsLayout;

 private:
  void ApplyTheme();
};
