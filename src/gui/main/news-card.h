#pragma once

#include <QList>
#include <QString>

#include "gui/main/news-catalogue.h"
#include "gui/toolkit/themed-widget.h"

class LinkWidget;
class PushButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The collapsible what's-new card above the main window's tab pages: the features that arrived
// since the user last acknowledged the news, a vote for clients of the hosted service, the
// release notes and "Got it". Hidden during calls; "Got it" or the close button acknowledge the
// news of this version for good. The card stays hidden until news come, so its controls are made
// on its first show; until then the setters only keep their state. Main thread only.
class NewsCard : public LazyThemedWidget {
  Q_OBJECT

 public:
  explicit NewsCard(QWidget* parent = nullptr);
  ~NewsCard() override;

  // Shows what is eligible while the user is idle and nothing was dismissed, else hides.
  void Refresh();
  // The vote row is for clients of the hosted service only.
  void SetFeedbackEnabled(bool enabled);
  void SetExpanded(bool expanded);
  void Dismiss();
  void SendFeedback(bool useful);
  void UpdateMinimumHeights();

  // The release notes in the language in use.
  static QString ReleaseNotesUrl();
  // The same for a language code ("en" and "" have no language segment).
  static QString ReleaseNotesUrlFor(const QString& language);

  bool Expanded() const { return expanded_; }
  const NewsList& Entries() const { return entries_; }

 signals:
  void ExpandedSignal(bool expanded);
  void OpenAiAppsSignal();
  void OpenPrivateAppsSignal();
  void OpenCaptionsSignal();

 protected slots:
  void ApplyTheme() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Build() override;
  void BuildHeader();
  void BuildFeedbackRow();
  void BuildFooter(QVBoxLayout* card);
  void SetEntries(const NewsList& entries);
  // The children shown or hidden for the expanded state and the vote.
  void ApplyExpandedState();
  void AddRow(const NewsEntry* entry);
  void EmitAction(NewsAction action);
  void PaintVoteIcon(QPushButton* button, bool hovered);

  QWidget* header_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* count_label_ = nullptr;
  QLabel* chevron_label_ = nullptr;
  PushButton* close_button_ = nullptr;
  QList<QWidget*> row_widgets_;
  QVBoxLayout* rows_layout_ = nullptr;
  QWidget* feedback_row_ = nullptr;
  QLabel* feedback_label_ = nullptr;
  QPushButton* useful_button_ = nullptr;
  QPushButton* not_useful_button_ = nullptr;
  LinkWidget* all_changes_link_ = nullptr;
  PushButton* got_it_button_ = nullptr;
  QList<QLabel*> icon_labels_;
  QList<QLabel*> text_labels_;
  NewsList entries_;
  bool expanded_ = false;
  bool feedback_enabled_ = false;
  bool feedback_sent_ = false;
  bool dismissed_ = false;
};
