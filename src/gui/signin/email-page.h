#pragma once

#include <initializer_list>
#include <optional>
#include <utility>

#include <QLabel>
#include <QString>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"
#include "gui/toolkit/themed-widget.h"

// A page built around one e-mail field: a link back, a title, an explanation, the field and the
// Continue button in the pages' column. The derived page sets the texts, adds any fields of its
// own after the address and says what Continue does.
class EmailPage : public ThemedWidget {
  Q_OBJECT

 public:
  LargeLineEdit* EmailField() const { return email_; }
  const QLabel* Title() const { return title_; }
  const QLabel* Explanation() const { return explanation_; }
  PushButton* ContinueButton() const { return continue_; }

 signals:
  void BackSignal();

 protected:
  // `className`: the derived class, named by its style sheet's rule.
  EmailPage(const char* className, QWidget* parent);

  // Lays the column out, with `fields` (and the spacing after each) between the address and
  // the Continue button.
  void Arrange(std::initializer_list<std::pair<QWidget*, int>> fields = {});
  // The address typed, trimmed and in lower case; none after the page's warning box when the
  // text is no e-mail address.
  std::optional<QString> ReadEmail();

 protected slots:
  void ApplyTheme() override;

 protected:
  LinkWidget* back_;
  QLabel* title_;
  QLabel* explanation_;
  LargeLineEdit* email_;
  PushButton* continue_;

 private:
  const char* className_;
};
