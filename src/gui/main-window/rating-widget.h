#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QList>
#include <QString>

#include <json/value.h>

#include "gui/toolkit/themed-widget.h"

class EmojiRatingWidget;
class LinkWidget;
class PushButton;
class QCheckBox;
class QLabel;
class QStackedWidget;
class QTimer;
class TextEdit;

// The page the main window brings up after a session: five faces, six boxes for what went wrong,
// a message, and "Submit" (a statistic to the core, a report to the server), "Show less often"
// and "Skip". It watches the end of sessions itself and asks to be shown when the offer rule of
// the configuration's "rating" section allows it. Main thread only; its core requests are
// blocking round trips on the Service pipe.
class RatingWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  // The offer rule's clock (seconds since the Unix epoch) and random numbers (uniform 32 bits).
  using Clock = std::function<int64_t()>;
  using Random = std::function<uint32_t()>;
  static constexpr int kDismissAfterMs = 180000;

  explicit RatingWidget(QWidget* parent = nullptr);
  ~RatingWidget() override;

  // Tests put their own clock and generator here; empty restores the real ones.
  void SetClock(Clock clock);
  void SetRandom(Random random);
  // The page's own time-out: a single shot that dismisses the page as "Skip" does; a face click
  // stops it. Nothing starts it unless asked.
  QTimer* DismissTimer() const { return dismissTimer_; }
  void StartDismissTimer();

  bool ShouldShowRating();
  void Init();
  void Show();
  Json::Value BuildRatingReport() const;
  Json::Value NetworkReport() const;
  Json::Value ReadSystemLoad() const;
  void OnApplicationClosed();
  // Makes the page's controls, once; every accessor below and the first show call it.
  // The running session's duration text, as the core last reported it.
  void KeepSessionDuration(const QString& duration) { session_duration_ = duration.toStdString(); }

  // The rule itself, from the "rating" section, the time and a draw made only when needed.
  static bool OfferRule(const Json::Value& rating, int64_t now, const Random& draw);
  // The configuration as the report carries it: no passwords, tokens as short tails, no
  // invitation list or file paths.
  static Json::Value ReportConfiguration(const Json::Value& configuration);

  EmojiRatingWidget* Faces() const { return Built(faces_); }
  const QList<QCheckBox*>& IssueBoxes() const {
    EnsureBuilt();
    return issueBoxes_;
  }
  TextEdit* MessageField() const { return Built(messageField_); }
  PushButton* SubmitButton() const { return Built(submitButton_); }
  PushButton* ShowLessButton() const { return Built(showLessButton_); }
  LinkWidget* SkipLink() const { return Built(skipLink_); }
  LinkWidget* FeedbackLink() const { return Built(feedbackLink_); }
  QStackedWidget* PageStack() const { return Built(pageStack_); }
  QWidget* IssuesPage() const { return Built(issuesPage_); }
  QWidget* ThanksPage() const { return Built(thanksPage_); }
  QLabel* IssuesHeading() const { return Built(issuesHeading_); }
  bool IsGuest() const { return is_guest_; }
  const std::string& SessionId() const { return session_id_; }

 signals:
  void OutRatingIsSentSignal(QString rating_is_sent);
  void OutConnectionStatusSignal(QString status, Json::Value data);
  void OutShowLessRatingOftenDialogSignal();
  void OutSessionTerminatedSignal();
  void ShowSignal();
  void CloseSignal();

 public slots:
  void InConnectionStatus(const QString& status, const Json::Value& data);
  void StarClicked(const QString& title, int index, int count);
  void RatingReport();
  void ShowLessOftenRating();
  void Rejected();
  void UserListListCountChanged();
  void InCallStatusChanged(const Json::Value& status);
  void SwapSessionFromHost(bool swap_session_from_host);

 protected slots:
  void ApplyTheme() override;

 private:
  void Build() override;
  void BuildLayout();
  void ApplyNoteSheet();
  QWidget* BuildIssuesPage();
  QWidget* BuildThanksPage();
  QWidget* BuildButtonRow();
  void ConnectParts();
  void OpenFeedbackSite();
  void SessionTerminated();
  void ViewerSessionEnded(const Json::Value& status);
  void HostedSessionEnded();
  Json::Value Issues() const;
  std::string MessageText() const;
  void SendStatistic();

  EmojiRatingWidget* faces_ = nullptr;
  QList<QCheckBox*> issueBoxes_;
  TextEdit* messageField_ = nullptr;
  LinkWidget* feedbackLink_ = nullptr;
  PushButton* submitButton_ = nullptr;
  PushButton* showLessButton_ = nullptr;
  LinkWidget* skipLink_ = nullptr;
  QWidget* issuesPage_ = nullptr;
  QWidget* thanksPage_ = nullptr;
  QStackedWidget* pageStack_ = nullptr;
  QLabel* issuesHeading_ = nullptr;
  QLabel* attachmentNote_ = nullptr;
  QTimer* dismissTimer_ = nullptr;

  int rating_index_ = -1;
  int rating_count_ = -1;
  QString rating_text_;
  bool is_guest_ = false;
  std::string session_id_;
  std::string session_duration_;
  bool had_participants_ = false;
  bool application_closed_ = false;
  bool swap_from_host_ = false;
  Json::Value system_load_;

  Clock clock_;
  Random random_;
};
