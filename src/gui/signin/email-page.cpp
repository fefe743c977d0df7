#include "gui/signin/email-page.h"

#include <vector>

#include "gui/signin/page-helpers.h"

EmailPage::EmailPage(const char* className, QWidget* parent)
    : ThemedWidget(parent), className_(className) {
  back_ = MakeLink(QString(), QString(), true);
  title_ = MakeTitle(QString());
  explanation_ = MakeText(QString());
  email_ = new LargeLineEdit;
  continue_ = new PushButton(tr("Continue"), PushButton::Accent);
  connect(back_, &LinkWidget::Clicked, this, &EmailPage::BackSignal);
}

void EmailPage::Arrange(std::initializer_list<std::pair<QWidget*, int>> fields) {
  std::vector<std::pair<QWidget*, int>> rows = {
      {back_, 28}, {title_, 24}, {explanation_, 26}, {email_, fields.size() == 0 ? 24 : 12}};
  rows.insert(rows.end(), fields.begin(), fields.end());
  rows.emplace_back(continue_, 0);
  FillColumn(MakeColumn(this), rows);
}

std::optional<QString> EmailPage::ReadEmail() { return ReadEmailField(this, email_); }

void EmailPage::ApplyTheme() {
  SetPageSheet(this, className_);
  title_->setStyleSheet(PrimaryLabelSheet());
  explanation_->setStyleSheet(PrimaryLabelSheet());
}
