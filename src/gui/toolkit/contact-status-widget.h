#pragma once

#include <QString>

#include "gui/toolkit/themed-widget.h"

class QHBoxLayout;
class QLabel;

// A one-line badge: an envelope and "Invited" while a contact request is open, otherwise the
// caller's text as it is (plain text: it may come from a peer).
class ContactStatusWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ContactStatusWidget(QWidget* parent = nullptr);
  ~ContactStatusWidget() override;

  void SetStatus(const QString& status);

  // What the badge shows (tests and the gallery look at it).
  QString Text() const;
  bool ShowsEnvelope() const { return showsEnvelope_; }

 protected slots:
  void ApplyTheme() override;

 private:
  void RenderEnvelope();

  QLabel* iconLabel_ = nullptr;
  QLabel* textLabel_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  bool showsEnvelope_ = false;
  bool statusSet_ = false;
};
