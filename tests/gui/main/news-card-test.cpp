// The what's-new card in a window on a display of the test's own, worked with the real pointer
// (xdotool): collapsed and expanded, hidden during calls, the vote, "Got it", the feature links
// and the release notes; screenshots in both schemes.

#include "gui/main/news-card.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/app/config-manager.h"
#include "gui/main/onboarding.h"
#include "gui/main/status-profile-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/labels.h"
#include "main-test-support.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// Takes the addresses that QDesktopServices would hand to the browser.
class FakeBrowser : public QObject {
  Q_OBJECT

 public:
  FakeBrowser() { QDesktopServices::setUrlHandler("https", this, "Open"); }
  ~FakeBrowser() override { QDesktopServices::unsetUrlHandler("https"); }
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url.toString()); }
};

// Which way the chevron's picture points, read from its opaque pixels: the widest row of a
// downward "v" is at its top, the tallest column of a rightward ">" at its left.
enum class Pointing { Down, Right, Other };
Pointing ChevronPointing(const QLabel* label) {
  const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  auto opaque = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 128; };
  auto spanOfRow = [&](int y) {
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
      if (opaque(x, y)) last = x, first = first < 0 ? x : first;
    }
    return first < 0 ? -1 : last - first;
  };
  auto spanOfColumn = [&](int x) {
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
      if (opaque(x, y)) last = y, first = first < 0 ? y : first;
    }
    return first < 0 ? -1 : last - first;
  };
  std::vector<int> rows, columns;
  for (int y = 0; y < image.height(); ++y) {
    if (spanOfRow(y) >= 0) rows.push_back(spanOfRow(y));
  }
  for (int x = 0; x < image.width(); ++x) {
    if (spanOfColumn(x) >= 0) columns.push_back(spanOfColumn(x));
  }
  if (rows.size() < 2 || columns.size() < 2) return Pointing::Other;
  if (rows.front() > rows.back() + 2 && columns.front() <= columns.back() + 2) return Pointing::Down;
  if (columns.front() > columns.back() + 2 && rows.front() <= rows.back() + 2) return Pointing::Right;
  return Pointing::Other;
}

// A control of the card as a comparison of two cards sees it.
struct Child {
  std::string type;
  QString name;
  bool visible;
  QRect geometry;
  QString text;
  QString sheet;
  bool operator==(const Child&) const = default;
};
void PrintTo(const Child& child, std::ostream* out) {
  const QRect& g = child.geometry;
  *out << child.type << " " << child.name.toStdString() << (child.visible ? " shown " : " hidden ")
       << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " \""
       << child.text.toStdString() << "\" sheet " << child.sheet.size();
}

class NewsCardTest : public maintest::OwnDisplayPresenceTest {
 protected:
  void SetUp() override {
    maintest::OwnDisplayPresenceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    core_.SetReply("update_config_file", testsupport::StatusReply("ok"));
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("Main");
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    card_ = new NewsCard();
    layout->addWidget(card_);
    layout->addStretch();
    window_->move(100, 60);
    window_->resize(420, 640);
    ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
    cardSignals_.RecordEverySignal(card_);
  }
  void TearDown() override {
    window_.reset();
    maintest::OwnDisplayPresenceTest::TearDown();
  }

  template <typename T = QWidget>
  T* Part(const char* name) {
    T* part = card_->findChild<T*>(name);
    EXPECT_NE(part, nullptr) << name;
    return part;
  }
  bool Click(QWidget* widget, QPoint at = {}) {
    QApplication::processEvents();  // lays out what changed, so the geometry is current
    if (at.isNull()) at = widget->rect().center();
    return widget->isVisible() && ClickAt(widget->mapToGlobal(at));
  }
  // A release on the header's free space switches between collapsed and expanded. Each way has
  // its own spot: xdotool's synchronous move waits for a motion that a move in place never makes.
  bool ClickHeader(bool expandedAfter) {
    QWidget* header = Part("news_card_header");
    const int x = header->width() - (expandedAfter ? 60 : 80);
    return Click(header, QPoint(x, header->height() / 2)) &&
           ProcessEventsUntil([&] { return card_->Expanded() == expandedAfter; });
  }
  QList<QWidget*> RowWidgets() {
    QList<QWidget*> rows;
    for (QLabel* label : card_->findChildren<QLabel*>()) {
      if (label->parentWidget() == card_) rows.append(label);
    }
    return rows;
  }
  QList<LinkWidget*> FeatureLinks() {
    return card_->findChildren<LinkWidget*>("news_card_feature_link");
  }
  bool AllVisible(const QList<QWidget*>& widgets, bool visible) {
    for (QWidget* widget : widgets) {
      if (widget->isVisible() != visible) return false;
    }
    return !widgets.isEmpty();
  }
  // The card's signals since the last call.
  QStringList CardSignals() {
    QStringList lines = cardSignals_.Lines();
    cardSignals_.Clear();
    return lines;
  }

  std::unique_ptr<QWidget> window_;
  NewsCard* card_ = nullptr;
  testsupport::SignalRecorder cardSignals_;
};

// No acknowledgement: the header alone with the title, the count and a chevron pointing right;
// a release on the header opens the rows and the footer, another closes them.
TEST_F(NewsCardTest, CollapsedAndExpanded) {
  EXPECT_FALSE(card_->isVisible());
  card_->Refresh();
  ASSERT_TRUE(card_->isVisible());
  // Building the rows applies the collapsed state, then the refresh reports it.
  EXPECT_EQ(CardSignals(), QStringList({"Expanded(false)", "Expanded(false)"}));
  EXPECT_EQ(Part<QLabel>("news_card_title")->text(), "New in Velnor 3.7.2");
  EXPECT_EQ(Part<QLabel>("news_card_count")->text(), "4 new features");
  EXPECT_TRUE(Part("news_card_count")->isVisible());
  EXPECT_EQ(ChevronPointing(Part<QLabel>("news_card_chevron")), Pointing::Right);
  const QList<QWidget*> rows = RowWidgets();
  EXPECT_EQ(rows.size(), 12);  // picture, name and description of four rows
  EXPECT_EQ(FeatureLinks().size(), 2);
  EXPECT_TRUE(AllVisible(rows, false));
  EXPECT_FALSE(Part("news_card_got_it")->isVisible());
  EXPECT_FALSE(Part("news_card_all_changes")->isVisible());

  ASSERT_TRUE(ClickHeader(true));
  EXPECT_EQ(CardSignals(), QStringList({"Expanded(true)"}));
  EXPECT_TRUE(AllVisible(rows, true));
  EXPECT_TRUE(Part("news_card_got_it")->isVisible());
  EXPECT_TRUE(Part("news_card_all_changes")->isVisible());
  EXPECT_FALSE(Part("news_card_count")->isVisible());
  EXPECT_FALSE(Part("news_card_feedback_row")->isVisible());  // not a hosted-service client
  EXPECT_EQ(ChevronPointing(Part<QLabel>("news_card_chevron")), Pointing::Down);
  EXPECT_GE(card_->height(), card_->minimumHeight());

  ASSERT_TRUE(ClickHeader(false));
  EXPECT_EQ(CardSignals(), QStringList({"Expanded(false)"}));
  EXPECT_TRUE(AllVisible(rows, false));
  EXPECT_TRUE(Part("news_card_count")->isVisible());
  EXPECT_EQ(ChevronPointing(Part<QLabel>("news_card_chevron")), Pointing::Right);
}

// Only the news of 3.7.1 acknowledged: the two features of 3.7.2.
TEST_F(NewsCardTest, OlderNewsAcknowledged) {
  ConfigManager::Instance()->ApplySetting(Parse(
      R"({"configuration_type":"onboarding","configuration_key":"seen",
          "configuration_value":["news_3.7.1"]})"));
  card_->Refresh();
  EXPECT_EQ(Part<QLabel>("news_card_title")->text(), "New in Velnor 3.7.2");
  EXPECT_EQ(Part<QLabel>("news_card_count")->text(), "2 new features");
  EXPECT_EQ(card_->Entries().size(), 2);
}

// A call hides the card; afterwards it comes back as it was, rows not rebuilt; a refresh with an
// unchanged list rebuilds nothing either.
TEST_F(NewsCardTest, HiddenDuringCalls) {
  card_->Refresh();
  ASSERT_TRUE(ClickHeader(true));
  const QList<QWidget*> rows = RowWidgets();
  CardSignals();

  state_->SetSessionId("s-1");
  card_->Refresh();
  EXPECT_FALSE(card_->isVisible());
  EXPECT_EQ(CardSignals(), QStringList({"Expanded(false)"}));

  state_->SetSessionId("");
  card_->Refresh();
  EXPECT_TRUE(card_->isVisible());
  EXPECT_TRUE(card_->Expanded());
  EXPECT_EQ(CardSignals(), QStringList({"Expanded(true)"}));
  EXPECT_EQ(RowWidgets(), rows);
  EXPECT_TRUE(AllVisible(rows, true));

  card_->Refresh();
  EXPECT_EQ(RowWidgets(), rows);
  EXPECT_TRUE(card_->Expanded());
}

// The vote row only for hosted-service clients and only while expanded; the first vote sends
// one statistic with the newest version shown and the thumbs go.
TEST_F(NewsCardTest, Vote) {
  card_->Refresh();
  card_->SetFeedbackEnabled(true);
  EXPECT_FALSE(Part("news_card_feedback_row")->isVisible());
  ASSERT_TRUE(ClickHeader(true));
  EXPECT_TRUE(Part("news_card_feedback_row")->isVisible());
  EXPECT_EQ(Part<QLabel>("news_card_feedback")->text(), "Useful?");

  ASSERT_TRUE(Click(Part("news_card_useful")));
  // The click arrives through the event loop; the message is written from its handler.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !core_.OfType("send_statistics").empty(); }));
  EXPECT_EQ(core_.OfType("send_statistics"),
            std::vector<Json::Value>{Parse(R"({"type":"send_statistics","data":{"type":"feedback",
                "data":{"what":"news","version":"3.7.2","useful":true}}})")});
  EXPECT_TRUE(ProcessEventsUntil([&] { return !Part("news_card_useful")->isVisible(); }));
  EXPECT_FALSE(Part("news_card_not_useful")->isVisible());
  EXPECT_EQ(Part<QLabel>("news_card_feedback")->text(), "Thanks for your feedback");
  card_->SendFeedback(false);
  EXPECT_EQ(core_.OfType("send_statistics").size(), 1u);
  EXPECT_FALSE(logs_.HasPrefix("NewsCard:"));

  card_->SetFeedbackEnabled(false);
  EXPECT_FALSE(Part("news_card_feedback_row")->isVisible());
}

// A vote the core cannot take is thanked for all the same, and logged.
TEST_F(NewsCardTest, VoteWithoutCore) {
  core_.Stop();
  card_->Refresh();
  card_->SetFeedbackEnabled(true);
  card_->SetExpanded(true);
  card_->SendFeedback(false);
  EXPECT_TRUE(logs_.Has("NewsCard: news feedback statistic could not be sent", kLogError));
  EXPECT_EQ(Part<QLabel>("news_card_feedback")->text(), "Thanks for your feedback");
  EXPECT_FALSE(Part("news_card_not_useful")->isVisible());
}

// "Got it" and the close button acknowledge this version for good: the card goes at once and
// stays away through calls and refreshes.
TEST_F(NewsCardTest, Dismissal) {
  for (const char* button : {"news_card_got_it", "news_card_close"}) {
    SCOPED_TRACE(button);
    ConfigManager::DeleteInstance();
    core_.Clear();
    auto* card = new NewsCard();
    window_->layout()->replaceWidget(card_, card);
    delete card_;
    card_ = card;
    cardSignals_.RecordEverySignal(card_);
    card_->Refresh();
    ASSERT_TRUE(ClickHeader(true));
    CardSignals();

    ASSERT_TRUE(Click(Part(button)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !card_->isVisible(); }));
    EXPECT_EQ(CardSignals(), QStringList({"Expanded(false)"}));
    const std::vector<Json::Value> saved = core_.OfType("update_config_file");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["config_file"]["onboarding"]["seen"], Parse(R"(["news_3.7.2"])"));
    EXPECT_TRUE(Onboarding::IsSeen("news_3.7.2"));

    state_->SetSessionId("s");
    card_->Refresh();
    state_->SetSessionId("");
    card_->Refresh();
    EXPECT_FALSE(card_->isVisible());
    EXPECT_EQ(core_.OfType("update_config_file").size(), 1u);
  }
}

// A feature link emits its own signal and nothing else happens: the card stays, nothing is
// acknowledged.
TEST_F(NewsCardTest, FeatureLinks) {
  card_->Refresh();
  ASSERT_TRUE(ClickHeader(true));
  const QList<LinkWidget*> links = FeatureLinks();
  ASSERT_EQ(links.size(), 2);
  const QStringList expected = {"OpenCaptions()", "OpenAiApps()"};
  for (int i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(expected[i].toStdString());
    CardSignals();
    ASSERT_TRUE(Click(links[i]->findChildren<QLabel*>().last()));
    ASSERT_TRUE(cardSignals_.WaitForCount(1));
    EXPECT_EQ(CardSignals(), QStringList({expected[i]}));
    EXPECT_TRUE(card_->isVisible());
  }
  EXPECT_TRUE(core_.OfType("update_config_file").empty());
  EXPECT_FALSE(Onboarding::IsSeen("news_3.7.2"));
}

// "See all changes" opens the release notes below the documentation's base address; a language
// other than English adds its code.
TEST_F(NewsCardTest, ReleaseNotes) {
  FakeBrowser browser;
  setenv("VELNOR_DOCS_BASE_URL", "https://docs.example.test/latest/", 1);
  card_->Refresh();
  ASSERT_TRUE(ClickHeader(true));
  QWidget* link = Part("news_card_all_changes");
  ASSERT_TRUE(Click(link->findChildren<QLabel*>().last()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !browser.opened.isEmpty(); }));
  EXPECT_EQ(browser.opened, QStringList({"https://docs.example.test/latest/releases/velnor-app/"}));

  const struct {
    const char* base;
    const char* language;
    const char* address;
  } kCases[] = {
      {"https://docs.example.test/latest/", "", "https://docs.example.test/latest/releases/velnor-app/"},
      {"https://docs.example.test/latest/", "en", "https://docs.example.test/latest/releases/velnor-app/"},
      {"https://docs.example.test/latest/", "de", "https://docs.example.test/latest/de/releases/velnor-app/"},
      {"https://docs.example.test/latest/", "EN", "https://docs.example.test/latest/EN/releases/velnor-app/"},
      {"https://docs.example.test/latest", "fr", "https://docs.example.test/latest/fr/releases/velnor-app/"},
      {"http://docs.example.test/latest/", "de", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.language);
    setenv("VELNOR_DOCS_BASE_URL", c.base, 1);
    EXPECT_EQ(NewsCard::ReleaseNotesUrlFor(c.language).toStdString(), c.address);
  }
  unsetenv("VELNOR_DOCS_BASE_URL");
}

// The card as the user sees it, collapsed and expanded with the vote, in light and dark.
TEST_F(NewsCardTest, Screenshots) {
  card_->Refresh();
  card_->SetFeedbackEnabled(true);
  for (const auto& [scheme, name] : {std::pair{ColorManager::kLight, "light"},
                                     std::pair{ColorManager::kDark, "dark"}}) {
    SCOPED_TRACE(name);
    ColorManager::Instance()->SetScheme(scheme);
    for (bool expanded : {false, true}) {
      card_->SetExpanded(expanded);
      ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
      const QRect area(card_->mapToGlobal(QPoint(0, 0)), card_->size());
      const QImage shot = testsupport::ScreenShot(area.adjusted(0, 0, 0, 20));
      ASSERT_FALSE(shot.isNull());
      testsupport::SaveScreenshot(
          shot, std::string("news-card-") + (expanded ? "expanded-" : "collapsed-") + name);
      // The card's surface fills its corner in the scheme's colour.
      EXPECT_EQ(QColor(shot.pixel(3, 3)).name(),
                ColorManager::Instance()->Color(Surface)) << expanded;
    }
  }
}

// A hidden card makes no controls: the setters keep their state, the queries answer from it, and
// what the window calls while the user is in a call or after "Got it" builds nothing.
TEST_F(NewsCardTest, NothingMadeWhileHidden) {
  const struct {
    const char* name;
    std::function<void(NewsCard*)> step;
    QStringList signalsSent;
  } kSteps[] = {
      {"constructed", [](NewsCard*) {}, {}},
      {"vote enabled", [](NewsCard* card) { card->SetFeedbackEnabled(true); }, {}},
      {"expanded", [](NewsCard* card) { card->SetExpanded(true); }, {"Expanded(true)"}},
      {"collapsed", [](NewsCard* card) { card->SetExpanded(false); }, {"Expanded(false)"}},
      {"vote without news", [](NewsCard* card) { card->SendFeedback(true); }, {}},
      {"heights", [](NewsCard* card) { card->UpdateMinimumHeights(); }, {}},
      {"resized", [](NewsCard* card) { card->resize(300, 200); }, {}},
      {"scheme changed", [](NewsCard*) { ColorManager::Instance()->SetScheme(ColorManager::kDark); }, {}},
      {"refreshed during a call",
       [this](NewsCard* card) {
         state_->SetSessionId("s-1");
         card->Refresh();
         state_->SetSessionId("");
       },
       {"Expanded(false)"}},
      {"dismissed", [](NewsCard* card) { card->Dismiss(); }, {"Expanded(false)"}},
      {"refreshed after dismissal", [](NewsCard* card) { card->Refresh(); }, {"Expanded(false)"}},
  };
  auto* card = new NewsCard();
  window_->layout()->replaceWidget(card_, card);
  delete card_;
  card_ = card;
  cardSignals_.RecordEverySignal(card_);
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.step(card_);
    QApplication::processEvents();
    EXPECT_TRUE(card_->findChildren<QWidget*>().isEmpty());
    EXPECT_FALSE(card_->isVisible());
    EXPECT_EQ(CardSignals(), step.signalsSent);
  }
  EXPECT_FALSE(card_->Expanded());
  EXPECT_TRUE(card_->Entries().isEmpty());
  EXPECT_TRUE(core_.OfType("send_statistics").empty());
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

// What the window sets on a card before its first show is what the card shows: each sequence of
// calls made on a card not made yet, then the refresh that shows it, gives the same controls,
// texts, signals and pixels as the same calls on a card made beforehand, in both schemes, with
// the scheme changed before and after the show.
TEST_F(NewsCardTest, StateKeptBeforeTheFirstShowIsShown) {
  ASSERT_TRUE(MoveTo(QPoint(5, 5)));  // nothing hovered
  const struct {
    const char* name;
    std::function<void(NewsCard*)> calls;
  } kCases[] = {
      {"refreshed", [](NewsCard* card) { card->Refresh(); }},
      {"expanded",
       [](NewsCard* card) {
         card->SetExpanded(true);
         card->Refresh();
       }},
      {"vote, collapsed",
       [](NewsCard* card) {
         card->SetFeedbackEnabled(true);
         card->Refresh();
       }},
      {"vote, expanded",
       [](NewsCard* card) {
         card->SetFeedbackEnabled(true);
         card->SetExpanded(true);
         card->Refresh();
       }},
      {"vote withdrawn, expanded then collapsed then expanded",
       [](NewsCard* card) {
         card->SetExpanded(true);
         card->SetFeedbackEnabled(true);
         card->SetExpanded(false);
         card->SetFeedbackEnabled(false);
         card->SetExpanded(true);
         card->Refresh();
       }},
      {"refreshed during a call, then after it",
       [this](NewsCard* card) {
         card->SetExpanded(true);
         state_->SetSessionId("s-1");
         card->Refresh();
         state_->SetSessionId("");
         card->Refresh();
       }},
      {"shown without a refresh",
       [](NewsCard* card) {
         card->SetFeedbackEnabled(true);
         card->SetExpanded(true);
         card->show();
       }},
      {"voted after the show",
       [](NewsCard* card) {
         card->SetFeedbackEnabled(true);
         card->SetExpanded(true);
         card->Refresh();
         card->SendFeedback(true);
       }},
  };
  struct Look {
    std::vector<Child> children;
    QImage picture;
  };
  const auto lookNow = [](NewsCard* card) {
    Look seen;
    QList<QWidget*> widgets = card->findChildren<QWidget*>();
    widgets.prepend(card);
    for (QWidget* child : widgets) {
      const auto* label = qobject_cast<QLabel*>(child);
      // Where a hidden control would stand is nobody's concern.
      seen.children.push_back({child->metaObject()->className(), child->objectName(),
                               child->isVisible(), child->isVisible() ? child->geometry() : QRect(),
                               label ? label->text() : QString(), child->styleSheet()});
    }
    seen.picture = card->grab().toImage();
    return seen;
  };
  // A hidden vote button relays the card's layout and then the window's, a pass of the event
  // loop each: the card is looked at once it holds still.
  const auto look = [&](NewsCard* card) {
    Look seen = lookNow(card);
    for (int pass = 0; pass < 10; ++pass) {
      QApplication::processEvents();
      Look again = lookNow(card);
      if (again.children == seen.children && again.picture == seen.picture) break;
      seen = again;
    }
    return seen;
  };
  for (const auto& c : kCases) {
    for (const auto scheme : {ColorManager::kLight, ColorManager::kDark}) {
      const auto other = scheme == ColorManager::kLight ? ColorManager::kDark : ColorManager::kLight;
      SCOPED_TRACE(testing::Message() << c.name << ", scheme " << scheme);
      std::vector<Look> before, after;
      std::vector<QStringList> sent;
      for (const bool madeFirst : {true, false}) {
        ColorManager::Instance()->SetScheme(other);
        core_.Clear();
        auto* card = new NewsCard();
        window_->layout()->replaceWidget(card_, card);
        delete card_;
        card_ = card;
        cardSignals_.RecordEverySignal(card_);
        if (madeFirst) card_->EnsureBuilt();
        EXPECT_EQ(card_->findChildren<QWidget*>().isEmpty(), !madeFirst);
        ColorManager::Instance()->SetScheme(scheme);
        c.calls(card_);
        EXPECT_TRUE(card_->isVisible());
        before.push_back(look(card_));
        ColorManager::Instance()->SetScheme(other);
        after.push_back(look(card_));
        sent.push_back(CardSignals());
        sent.back().append(QString::number(core_.OfType("send_statistics").size()));
      }
      EXPECT_EQ(sent[1], sent[0]);
      for (auto* looks : {&before, &after}) {
        SCOPED_TRACE(looks == &before ? "in the scheme of the calls" : "in the other scheme");
        const std::vector<Child>& whole = looks->at(0).children;
        const std::vector<Child>& late = looks->at(1).children;
        ASSERT_GT(whole.size(), 10u);
        ASSERT_EQ(late.size(), whole.size());
        for (size_t i = 0; i < late.size(); ++i) {
          SCOPED_TRACE(testing::Message() << i << " " << whole[i].type << " " << whole[i].name.toStdString());
          EXPECT_EQ(late[i], whole[i]);
        }
        EXPECT_FALSE(looks->at(0).picture.isNull());
        EXPECT_TRUE(looks->at(1).picture == looks->at(0).picture);
      }
      // Each scheme shows its own surface: the comparison above saw the scheme change.
      EXPECT_NE(before[1].picture.pixel(3, 3), after[1].picture.pixel(3, 3));
    }
  }
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace

#include "news-card-test.moc"
