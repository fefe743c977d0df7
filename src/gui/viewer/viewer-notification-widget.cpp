/*
 * Lays a spinner beside two stacked labels on a coloured panel that fills the widget. Wording and
 * visibility are set apart: SetTexts fits the widget to its contents, SetActive shows or hides it
 * together with the spinner, and neither calls the other. The constructor ends with ApplyTheme,
 * which needs the panel and both labels to exist.
 */
#include "gui/viewer/viewer-notification-widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"

NCNotificationWidget::NCNotificationWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NCNotificationWidget: create";
  panel = new QWidget(this);
  spinner = new SpinnerWidget(panel);
  spinner->setFixedSize(24, 24);
  // Notices come from the core and may carry peer names: never rich text.
  title_label = new QLabel(panel);
  title_label->setTextFormat(Qt::PlainText);
  title_label->setFont(FontManager::SemiBoldFont(22));
  text_label = new QLabel(panel);
  text_label->setTextFormat(Qt::PlainText);
  text_label->setFont(FontManager::RegularFont(14));

  auto* texts = new QVBoxLayout();
  texts->setAlignment(Qt::AlignTop);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  texts->addWidget(title_label);
  texts->addSpacing(3);
  texts->addWidget(text_label);

  auto* row = new QHBoxLayout(panel);
  row->setAlignment(Qt::AlignLeft);
  row->setContentsMargins(10, 10, 10, 10);
  row->addWidget(spinner, 0, Qt::AlignTop);
  row->addLayout(texts);
  panel->setContentsMargins(0, 0, 0, 0);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  ApplyTheme();
}

NCNotificationWidget::~NCNotificationWidget() {
  VLOG(kLogVerbose) << "NCNotificationWidget: destroy";
}

void NCNotificationWidget::SetTexts(const QString& title, const QString& text) {
  title_label->setText(title);
  text_label->setText(text);
  // Works from the inside out: each size builds on what lies within, so the panel can fit only
  // once the labels have their new size, and the widget only after the panel.
  for (QWidget* widget : {static_cast<QWidget*>(title_label), static_cast<QWidget*>(text_label),
                          panel, static_cast<QWidget*>(this)}) {
    widget->adjustSize();
  }
}

void NCNotificationWidget::SetActive(bool active) {
  if (active) {
    spinner->Start();
    show();
  } else {
    spinner->Stop();
    hide();
  }
}

void NCNotificationWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // The selector with a dot matches the plain QWidget only, so the labels and the spinner do not
  // take the panel's background. The left corners stay square.
  panel->setStyleSheet(colors->ResolveTokens(
      ".QWidget { background-color:@panel; border-top-right-radius:4px; "
      "border-bottom-right-radius:4px; }"));
  title_label->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:transparent; color:@accent; }"));
  text_label->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:transparent; color:@textPrimary; }"));
}
