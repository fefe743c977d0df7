#pragma once

#include <QLabel>

#include "gui/toolkit/labels.h"
#include "gui/toolkit/themed-widget.h"

class QVBoxLayout;

// A sign-in page that opens with a link back, a centred title and an explanation in the pages'
// column. The derived page sets their texts and adds the rest.
class HeadedPage : public ThemedWidget {
  Q_OBJECT

 public:
  const QLabel* Title() const { return title_; }
  const QLabel* Explanation() const { return explanation_; }

 signals:
  void BackSignal();

 protected:
  // `className`: the derived class, named by its style sheet's rule.
  HeadedPage(const char* className, QWidget* parent);

  // The page's column with the link, the title and the explanation (followed by
  // `explanationSpacing` pixels); the rest is the derived page's.
  QVBoxLayout* Column(int explanationSpacing = 26);

 protected slots:
  // The page's rule, and the primary text colour on the title and the explanation.
  void ApplyTheme() override;

 protected:
  LinkWidget* back_;
  QLabel* title_;
  QLabel* explanation_;

 private:
  const char* className_;
};
