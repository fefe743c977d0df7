#pragma once

#include "gui/toolkit/themed-widget.h"

class PushButton;
class QLabel;

// The main window's notice for a client version that the server refuses: it asks for an update
// and, for accounts on the hosted service, offers the "Update" button.
class RejectedVersionTabWidget : public LazyThemedWidget {
  Q_OBJECT

 public:
  explicit RejectedVersionTabWidget(QWidget* parent = nullptr);
  ~RejectedVersionTabWidget() override;

  bool IsSaas() const { return saas_; }
  QLabel* Text() const { return Built(text_); }
  PushButton* UpdateButton() const { return Built(update_); }

 signals:
  void OnUpdateClickedSignal();

 public slots:
  // The wording and the button for a hosted account (true) or one whose administrator updates.
  void InIsSaas(bool saas);
  void OnUpdateClicked();

 protected slots:
  void ApplyTheme() override;

 private:
  void Build() override;
  void ShowWording();

  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  PushButton* update_ = nullptr;
  bool saas_ = false;
  bool wordingSet_ = false;
};
