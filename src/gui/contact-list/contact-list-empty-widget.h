#pragma once

#include "gui/toolkit/themed-widget.h"

class QLabel;

// The page the contacts tab shows while the user has no contact: a welcome, and a link that
// starts an instant meeting.
class ContactListEmptyWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ContactListEmptyWidget(QWidget* parent = nullptr);
  ~ContactListEmptyWidget() override;

  QLabel* LinkLabel() const { return link_; }

 signals:
  void StartInstantMeetingSignal();

 protected slots:
  void ApplyTheme() override;

 private:
  void UpdateLinkText();

  QLabel* title_;
  QLabel* subtitle_;
  QLabel* link_;
  bool linkHovered_ = false;
};
