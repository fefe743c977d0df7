#include "gui/signin/email-page.h"

#include <vector>

#include "gui/signin/page-helpers.h"

EmailPage::EmailPage(const char* className, QWidget* parent) : HeadedPage(className, parent) {
  email_ = new LargeLineEdit;
  continue_ = new PushButton(tr("Continue"), PushButton::Accent);
}

void EmailPage::Arrange(std::initializer_list<std::pair<QWidget*, int>> fields) {
  // The address sits closer to fields of the same form than to the button.
  std::vector<std::pair<QWidget*, int>> rows = {{email_, fields.size() == 0 ? 24 : 12}};
  rows.insert(rows.end(), fields.begin(), fields.end());
  rows.emplace_back(continue_, 0);
  FillColumn(Column(), rows);
}

std::optional<QString> EmailPage::ReadEmail() { return ReadEmailField(this, email_); }
