#pragma once

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QLabel;

// The page shown after a session with live captions ended: how many lines were transcribed,
// and the choice to save the transcript or let it go. After a save it tells how that went and
// offers the transcripts folder.
class SessionTranscriptTabWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  enum class State { kOffering, kSaved, kNotSaved };

  explicit SessionTranscriptTabWidget(QWidget* parent = nullptr);
  ~SessionTranscriptTabWidget() override;

  // Offers the transcript of the ended session, `lines` long.
  void SetLineCount(int lines);

  State CurrentState() const { return state_; }
  QString Message() const;
  PushButton* SaveButton() const { return Built(save_); }
  PushButton* DiscardButton() const { return Built(discard_); }
  PushButton* OpenFolderButton() const { return Built(openFolder_); }
  PushButton* CloseButton() const { return Built(close_); }

 signals:
  void Back();

 public slots:
  void OnSaveClicked();

 protected slots:
  void ApplyTheme() override;

 private slots:
  void OpenFolder();

 private:
  void Enter(State state, int lines = 0);
  void Build() override;
  void ShowState();

  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  PushButton* save_ = nullptr;
  PushButton* discard_ = nullptr;
  PushButton* openFolder_ = nullptr;
  PushButton* close_ = nullptr;
  State state_ = State::kOffering;
  int lines_ = 0;
};
