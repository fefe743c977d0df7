#pragma once

#include <QObject>

class ContactTabWidget;
class PanelSelectorWidget;
class QStackedWidget;
class QTimer;
class QWidget;
class RatingWidget;
class SessionTabWidget;
class SessionTranscriptTabWidget;

// The signed-in page's tabs: which one shows, the page to return to, the badges that say what
// waits in the tab out of sight, and the hand-over between the transcript page and the rating
// page that both come up at a session's end.
class TabNavigation : public QObject {
  Q_OBJECT

 public:
  struct Pages {
    QStackedWidget* tabs;
    ContactTabWidget* contacts;
    SessionTabWidget* session;
    QWidget* recordFinished;
    SessionTranscriptTabWidget* transcript;
    RatingWidget* rating;
    PanelSelectorWidget* selector;
  };

  // The timers are the window's: they go with it.
  TabNavigation(QWidget* window, const Pages& pages);

  void ShowContactTabWidget();
  void ShowSessionTabWidget();
  void RefreshNotificationBadge(bool is_user_click);
  void ReturnToPreviousTab();
  void ShowSessionTranscript(int lines);
  void SessionTranscriptClosed();
  void RatingShow();
  void ShowRatingPage();
  void InShowSessionRecordingFinished();

 signals:
  // The window comes to the front, showing what is current.
  void ShowApplicationSignal();
  void OutRatingDisplayedSignal();

 private:
  QWidget* window_;
  Pages pages_;
  QWidget* previousTab_ = nullptr;
  // While it runs, requests for the contacts tab are ignored: the rating page just came up.
  QTimer* showContactTabTimer_;
  // The rating page's half-second delay ("rating_show_timer"): requests within it show it once.
  QTimer* ratingShowTimer_;
  bool ratingAfterTranscript_ = false;
};
