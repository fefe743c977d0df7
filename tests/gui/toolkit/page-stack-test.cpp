#include "gui/toolkit/page-stack.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "toolkit-test-support.h"

namespace {

// A word-wrapped text that counts how often a layout measures it.
class CountedLabel : public QLabel {
 public:
  explicit CountedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
  }
  int heightForWidth(int width) const override {
    ++measured;
    return QLabel::heightForWidth(width);
  }
  QSize minimumSizeHint() const override {
    ++measured;
    return QLabel::minimumSizeHint();
  }
  mutable int measured = 0;
};

// A page with one word-wrapped text of `paragraphs` lines' worth.
QWidget* Page(QWidget* stack, int paragraphs, CountedLabel** label) {
  auto* page = new QWidget(stack);
  auto* column = new QVBoxLayout(page);
  *label = new CountedLabel(
      QString("A sentence long enough to wrap at the window's width, again and again. ")
          .repeated(paragraphs),
      page);
  column->addWidget(*label);
  return page;
}

class PageStackTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

// Only the page shown is measured and gives the stack its sizes; Qt's own stack measures the
// hidden pages' texts on every layout pass.
TEST_F(PageStackTest, OnlyThePageShownIsMeasured) {
  const struct {
    const char* name;
    bool pageStack;
    bool hiddenMeasured;
  } kCases[] = {{"QStackedWidget", false, true}, {"PageStack", true, false}};
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    QWidget window;
    window.setFixedSize(300, 400);
    auto* column = new QVBoxLayout(&window);
    QStackedWidget* stack = row.pageStack ? new PageStack : new QStackedWidget;
    column->addWidget(stack);
    CountedLabel* shortText = nullptr;
    CountedLabel* longText = nullptr;
    stack->addWidget(Page(stack, 1, &shortText));
    stack->addWidget(Page(stack, 40, &longText));
    window.show();
    ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_GT(shortText->measured, 0);
    EXPECT_EQ(longText->measured > 0, row.hiddenMeasured) << longText->measured;
    if (!row.pageStack) continue;
    // The page shown gives the sizes, and another page shown gives its own.
    EXPECT_FALSE(stack->hasHeightForWidth());
    EXPECT_EQ(stack->minimumSizeHint(), shortText->parentWidget()->minimumSizeHint());
    stack->setCurrentIndex(1);
    QCoreApplication::processEvents();
    EXPECT_GT(longText->measured, 0);
    EXPECT_EQ(stack->minimumSizeHint(), longText->parentWidget()->minimumSizeHint());
    EXPECT_EQ(stack->sizeHint(), longText->parentWidget()->sizeHint());
    EXPECT_GT(stack->sizeHint().height(), shortText->parentWidget()->sizeHint().height());
  }
}

// A page made inside a stack that has its size takes that size at once, before it is first shown
// and laid out; in a stack without a size of its own it keeps Qt's default.
TEST_F(PageStackTest, APageMadeInsideASizedStackTakesItsSize) {
  const struct {
    const char* name;
    bool sized;
    QSize page;
  } kCases[] = {{"sized", true, QSize(420, 600)}, {"not sized", false, QSize(100, 30)}};
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    PageStack stack;
    if (row.sized) stack.resize(420, 600);
    auto* page = new QWidget(&stack);
    EXPECT_EQ(page->size(), row.page);
  }
}

}  // namespace
