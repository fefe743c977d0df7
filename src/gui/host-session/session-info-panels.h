#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QLayout;

// The end-of-session pages' column: title, message, then the buttons' row, from the top.
void LayOutPanelColumn(QWidget* panel, QWidget* title, QWidget* message, QLayout* buttons);

class PushButton;
class QLabel;
class SpinnerWidget;

// The page shown after a session recording was saved: where the records are, and a button that
// opens that folder. Either button leaves the page.
class SessionRecordFinishedTabWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  explicit SessionRecordFinishedTabWidget(QWidget* parent = nullptr);
  ~SessionRecordFinishedTabWidget() override;

  // The owner keeps it up to date from the configuration; the panel never reads it itself.
  void SetRecordsFolder(const QString& folder) { recordsFolder_ = folder; }
  const QString& RecordsFolder() const { return recordsFolder_; }

  PushButton* OpenFolderButton() const { return Built(openFolderButton_); }
  PushButton* CloseButton() const { return Built(closeButton_); }

 signals:
  void Back();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OpenFolder();

 private:
  void Build() override;

  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  PushButton* openFolderButton_ = nullptr;
  PushButton* closeButton_ = nullptr;
  QString recordsFolder_;
};

// A session tab page while a session started from a call waits for its first participant. It
// only informs: the "More" picture shows where the invite menu is, and is not a button.
class SessionStartedWithCallWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  ~SessionStartedWithCallWidget() override;

  QString Headline() const;
  SpinnerWidget* Spinner() const { return Built(spinner_); }
  PushButton* MoreIconButton() const { return Built(moreIconButton_); }

 protected:
  // The page's texts, translated in the concrete class's own context.
  struct Texts {
    QString headline;
    QString waiting;
    QString invite;
    QString contactList;
  };
  // `name` is the concrete class's name, for its log lines.
  SessionStartedWithCallWidget(const char* name, const Texts& texts, QWidget* parent);

 protected slots:
  void ApplyTheme() override;

 private:
  void Build() override;

  const char* name_;
  Texts texts_;
  QLabel* headline_ = nullptr;
  SpinnerWidget* spinner_ = nullptr;
  PushButton* moreIconButton_ = nullptr;
};

class SessionStartedWithMSTeamsWidget : public SessionStartedWithCallWidget {
  Q_OBJECT

 public:
  explicit SessionStartedWithMSTeamsWidget(QWidget* parent = nullptr);

 private:
  static Texts MakeTexts();
};

class SessionStartedWithSlackWidget : public SessionStartedWithCallWidget {
  Q_OBJECT

 public:
  explicit SessionStartedWithSlackWidget(QWidget* parent = nullptr);

 private:
  static Texts MakeTexts();
};
