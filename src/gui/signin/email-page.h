#pragma once

#include <initializer_list>
#include <optional>
#include <utility>

#include <QString>

#include "gui/signin/headed-page.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"

// A headed page built around one e-mail field and the Continue button. The derived page adds
// any fields of its own after the address and says what Continue does.
class EmailPage : public HeadedPage {
  Q_OBJECT

 public:
  LargeLineEdit* EmailField() const { return email_; }
  PushButton* ContinueButton() const { return continue_; }

 protected:
  EmailPage(const char* className, QWidget* parent);

  // Lays the column out, with `fields` (and the spacing after each) between the address and
  // the Continue button.
  void Arrange(std::initializer_list<std::pair<QWidget*, int>> fields = {});
  // The address typed, trimmed and in lower case; none after the page's warning box when the
  // text is no e-mail address.
  std::optional<QString> ReadEmail();

  LargeLineEdit* email_;
  PushButton* continue_;
};
