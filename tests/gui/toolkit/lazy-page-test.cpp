#include "gui/toolkit/lazy-page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "gui/toolkit/page-stack.h"
#include "toolkit-test-support.h"

namespace {

class LazyPageTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

// A window of 420 x 600 px with a page stack holding a shown page and a held one whose maker
// counts its calls.
struct Window {
  Window() {
    window.setFixedSize(420, 600);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    stack = new PageStack;
    column->addWidget(stack);
    stack->addWidget(new QLabel("first"));
    held = new LazyPage([this](QWidget* holder) {
      ++made;
      auto* page = new QWidget(holder);
      madeAt = page->size();
      auto* field = new QLineEdit(page);
      (void)field;
      return page;
    });
    stack->addWidget(held);
  }
  QWidget window;
  PageStack* stack = nullptr;
  LazyPage* held = nullptr;
  int made = 0;
  QSize madeAt;
};

// The page is made once, by whichever comes first: the stack showing it, or its owner asking for
// it; made while the window is hidden it shows with its stack, made on screen it shows at once.
TEST_F(LazyPageTest, MadeOnceWhenFirstShownOrAskedFor) {
  const struct {
    const char* name;
    bool windowShown;
    bool askFirst;
  } kCases[] = {{"shown by the stack", true, false},
                {"asked for on screen", true, true},
                {"asked for while hidden", false, true}};
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    Window w;
    if (row.windowShown) {
      w.window.show();
      ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return w.window.isVisible(); }));
    }
    EXPECT_FALSE(w.held->IsMade());
    EXPECT_EQ(w.made, 0);
    QWidget* page = nullptr;
    if (row.askFirst) {
      page = w.held->Page();
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(w.held->Page(), page);
    }
    w.stack->setCurrentWidget(w.held);
    if (!row.windowShown) {
      EXPECT_FALSE(page->isVisible());
      w.window.show();
      ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return w.window.isVisible(); }));
    }
    EXPECT_TRUE(w.held->IsMade());
    page = w.held->Page();
    EXPECT_EQ(w.made, 1);
    EXPECT_EQ(LazyPage::PageOf(w.held), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->findChild<QLineEdit*>()->isVisible());
    // The page fills the stack's area.
    ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return page->size() == w.stack->size(); }))
        << page->size().width() << "x" << page->size().height();
  }
}

// Made inside a holder that has its size, the page takes it before it builds its children; the
// page goes with its holder.
TEST_F(LazyPageTest, ThePageTakesItsHoldersSizeAndGoesWithIt) {
  Window w;
  w.stack->resize(420, 600);
  w.held->resize(420, 600);
  QPointer<QWidget> page = w.held->Page();
  EXPECT_EQ(w.madeAt, QSize(420, 600));
  QLabel plain("not held");
  EXPECT_EQ(LazyPage::PageOf(&plain), &plain);
  delete w.held;
  EXPECT_TRUE(page.isNull());
}

// A maker that reaches its own page while making it, by asking for it or by having its stack
// show it, finds none yet: the page is made once, and is the one the first call returns.
TEST_F(LazyPageTest, AMakerThatReachesItsOwnPageMakesItOnce) {
  const struct {
    const char* name;
    bool showInStack;
  } kCases[] = {{"asks for it", false}, {"has its stack show it", true}};
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    QWidget window;
    window.setFixedSize(420, 600);
    auto* column = new QVBoxLayout(&window);
    auto* stack = new PageStack;
    column->addWidget(stack);
    stack->addWidget(new QLabel("first"));
    int made = 0;
    QWidget* seenWhileMaking = &window;
    LazyPage* held = nullptr;
    held = new LazyPage([&](QWidget* holder) {
      ++made;
      auto* page = new QWidget(holder);
      if (row.showInStack) {
        stack->setCurrentWidget(held);
      } else {
        seenWhileMaking = held->Page();
      }
      return page;
    });
    stack->addWidget(held);
    window.show();
    ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return window.isVisible(); }));
    QWidget* page = held->Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(made, 1);
    if (!row.showInStack) { EXPECT_EQ(seenWhileMaking, nullptr); }
    EXPECT_EQ(held->Page(), page);
    EXPECT_EQ(held->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(stack->currentWidget(), row.showInStack ? held : stack->widget(0));
    if (row.showInStack) {
      ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return page->isVisible(); }));
    }
  }
}

}  // namespace
