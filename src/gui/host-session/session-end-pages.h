#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLabel;
class QPushButton;

// The page shown after a session recording was saved. For now it only says so and closes; the
// button that opens the records folder is not there yet.
class SessionRecordFinishedTabWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SessionRecordFinishedTabWidget(QWidget* parent = nullptr);
  ~SessionRecordFinishedTabWidget() override;

  void SetRecordsFolder(const QString& folder) { recordsFolder_ = folder; }
  const QString& RecordsFolder() const { return recordsFolder_; }
  QPushButton* CloseButton() const { return closeButton_; }

 signals:
  void Back();

 private:
  QPushButton* closeButton_;
  QString recordsFolder_;
};

// The page shown when the transcript of the ended session could be saved. For now it tells the
// number of lines and can only be left: saving needs the captions manager's transcripts.
class SessionTranscriptTabWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SessionTranscriptTabWidget(QWidget* parent = nullptr);
  ~SessionTranscriptTabWidget() override;

  void SetLineCount(int lines);
  QString Message() const;
  QPushButton* DiscardButton() const { return discardButton_; }

 signals:
  void Back();

 private:
  QLabel* message_;
  QPushButton* discardButton_;
};
