// The link store: which elements of a "link_metrics" message make or feed a link, the signal
// per handled element, sides cleared, and the report of a side.

#include "gui/app/link-metrics-store.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "core-link-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"

namespace {

using testsupport::Parse;

class LinkMetricsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is one object for the whole process, so links left by an earlier test have to go
    // first. The signal is connected after that, so updates_ holds what the test itself causes.
    store_ = LinkMetricsStore::Instance();
    store_->ClearSide("host");
    store_->ClearSide("guest");
    connection_ = QObject::connect(store_, &LinkMetricsStore::UpdatedSignal,
                                   [this](const QString& side, const QString& token) {
                                     updates_.push_back((side + "/" + token).toStdString());
                                   });
  }
  // The lambda holds a pointer to this fixture while the store lives on, so a connection left
  // behind would call into a destroyed object at the next update.
  void TearDown() override { QObject::disconnect(connection_); }

  LinkMetricsStore* store_ = nullptr;
  QMetaObject::Connection connection_;
  std::vector<std::string> updates_;
};

TEST_F(LinkMetricsStoreTest, OneStoreForTheProcess) {
  EXPECT_EQ(LinkMetricsStore::Instance(), LinkMetricsStore::Instance());
}

struct AddCase {
  const char* name;
  const char* links;
  // One side/token for each handled element, in message order and with repeats; a skipped element
  // leaves no entry.
  std::vector<std::string> updates;
  // side/token of every link that exists afterwards, with its sample count
  std::vector<std::pair<std::string, int>> links_after;
};

class AddElements : public LinkMetricsStoreTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddElements, HandlesEachElementInOrder) {
  store_->Add(Parse(GetParam().links));
  EXPECT_EQ(updates_, GetParam().updates);
  int links = 0;
  for (const char* side : {"host", "guest"}) {
    links += static_cast<int>(store_->SideReport(side).size());
  }
  for (const auto& [link, count] : GetParam().links_after) {
    const auto slash = link.find('/');
    LinkRecord* record = store_->Find(QString::fromStdString(link.substr(0, slash)),
                                      QString::fromStdString(link.substr(slash + 1)));
    ASSERT_NE(record, nullptr) << link;
    EXPECT_EQ(record->sample_count, count) << link;
  }
  EXPECT_EQ(store_->Find("guest", "missing"), nullptr);
}

// An element is handled if its side and token are both non-empty text. The sample is optional and
// raises the count only if it is an object, even an empty one. In SeveralLinksInOrder host/b comes
// first and last, which makes four updates but three links, with a count of 2 for host/b. The
// lambda at the end puts the name into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddElements,
    ::testing::Values(
        AddCase{"NotAnArrayObject", R"({"side":"guest","session_token":"0","sample":{}})", {}, {}},
        AddCase{"NotAnArrayText", R"("links")", {}, {}},
        AddCase{"NotAnArrayNull", R"(null)", {}, {}},
        AddCase{"EmptyArray", R"([])", {}, {}},
        AddCase{"OneSample",
                R"([{"side":"guest","session_token":"0","sample":{"rtt_ms":20}}])",
                {"guest/0"}, {{"guest/0", 1}}},
        AddCase{"WithoutSampleCreatesTheLink", R"([{"side":"guest","session_token":"0"}])",
                {"guest/0"}, {{"guest/0", 0}}},
        AddCase{"SampleNotAnObject",
                R"([{"side":"host","session_token":"7","sample":[1]}])", {"host/7"},
                {{"host/7", 0}}},
        AddCase{"SkipsEmptyOrMissingNames",
                R"([{"side":"","session_token":"1","sample":{}},
                    {"session_token":"1","sample":{}},
                    {"side":"host","session_token":"","sample":{}},
                    {"side":"host","sample":{}},
                    {"side":"host","session_token":"2","sample":{}}])",
                {"host/2"}, {{"host/2", 1}}},
        AddCase{"SkipsNamesOfTheWrongType",
                R"([{"side":1,"session_token":"1","sample":{}},
                    {"side":"host","session_token":5,"sample":{}}])",
                {}, {}},
        AddCase{"SkipsElementsThatAreNotObjects",
                R"([3,"guest",null,[{"side":"guest"}],
                    {"side":"guest","session_token":"0","sample":{}}])",
                {"guest/0"}, {{"guest/0", 1}}},
        AddCase{"SeveralLinksInOrder",
                R"([{"side":"host","session_token":"b","sample":{}},
                    {"side":"host","session_token":"a","sample":{}},
                    {"side":"guest","session_token":"0","sample":{}},
                    {"side":"host","session_token":"b","sample":{}}])",
                {"host/b", "host/a", "guest/0", "host/b"},
                {{"host/a", 1}, {"host/b", 2}, {"guest/0", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkMetricsStoreTest, SideReportByTokenLeavingOutLinksWithoutReport) {
  store_->Add(Parse(R"([{"side":"host","session_token":"b","sample":{"rtt_ms":30}},
                        {"side":"host","session_token":"a","sample":{"rtt_ms":10}},
                        {"side":"host","session_token":"c"},
                        {"side":"guest","session_token":"0","sample":{"rtt_ms":99}}])"));
  const Json::Value report = store_->SideReport("host");
  // The link c exists but has had no sample, so it is left out, and the guest link belongs to the
  // other side. Although b was added first, the members come out sorted by token.
  EXPECT_EQ(report.getMemberNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(report["a"], store_->Find("host", "a")->Report());
  EXPECT_EQ(report["b"]["rtt_ms"]["max"], 30);
}

TEST_F(LinkMetricsStoreTest, SideReportOfAnUnknownOrClearedSideIsAnEmptyObject) {
  for (const char* side : {"never", "Host", ""}) {
    const Json::Value report = store_->SideReport(side);
    // Both checks are needed, because a null Json::Value has size 0 as well but is not an object.
    EXPECT_TRUE(report.isObject()) << side;
    EXPECT_EQ(report.size(), 0u) << side;
  }
  store_->Add(Parse(R"([{"side":"host","session_token":"a","sample":{"rtt_ms":10}}])"));
  store_->ClearSide("host");
  const Json::Value cleared = store_->SideReport("host");
  EXPECT_TRUE(cleared.isObject());
  EXPECT_EQ(cleared.size(), 0u);
  // The link itself is gone, not just its report.
  EXPECT_EQ(store_->Find("host", "a"), nullptr);
}

TEST_F(LinkMetricsStoreTest, ClearSideLeavesTheOtherSide) {
  store_->Add(Parse(R"([{"side":"host","session_token":"a","sample":{}},
                        {"side":"guest","session_token":"0","sample":{}}])"));
  store_->ClearSide("guest");
  EXPECT_EQ(store_->Find("guest", "0"), nullptr);
  ASSERT_NE(store_->Find("host", "a"), nullptr);
  // A new session on the side starts its links afresh.
  store_->Add(Parse(R"([{"side":"guest","session_token":"0","sample":{}}])"));
  // The count is 1 and not 2, so nothing of the cleared link is carried over under the same token.
  EXPECT_EQ(store_->Find("guest", "0")->sample_count, 1);
}

TEST_F(LinkMetricsStoreTest, SidesAndTokensAreCaseSensitive) {
  store_->Add(Parse(R"([{"side":"guest","session_token":"A","sample":{}},
                        {"side":"guest","session_token":"a","sample":{}}])"));
  // Two different records show that A and a are separate links and not one that was fed twice.
  EXPECT_NE(store_->Find("guest", "A"), store_->Find("guest", "a"));
  EXPECT_EQ(store_->Find("Guest", "a"), nullptr);
}

// Links under fresh tokens without end keep a side to its bound: the longest silent link
// makes room, with a log line; the links still reporting stay.
TEST_F(LinkMetricsStoreTest, FreshLinksWithoutEndKeepASideBounded) {
  testsupport::LogCapture logs;
  for (int i = 0; i < 5000; ++i) {
    // The raw string stops after the letter t and the number is joined on, so round 7 sends the
    // tokens t7 and kept. The link kept gets a sample in each of the 5000 rounds and so does not
    // become the longest silent one, while t0 is heard once and has to make room early.
    store_->Add(Parse(R"([{"side":"host","session_token":"t)" + std::to_string(i) +
                      R"(","sample":{}},{"side":"host","session_token":"kept","sample":{}}])"));
  }
  EXPECT_LE(store_->SideReport("host").size(), LinkMetricsStore::kMaxLinksPerSide);
  EXPECT_NE(store_->Find("host", "kept"), nullptr);
  EXPECT_NE(store_->Find("host", "t4999"), nullptr);
  EXPECT_EQ(store_->Find("host", "t0"), nullptr);
  // Told at the first and at every thousandth, not once per link.
  EXPECT_EQ(logs.CountContaining("LinkMetricsStore: forgot the longest silent link of side host"),
            5);
  // The five lines come at 1, 1000, 2000, 3000 and 4000 forgotten links. The loop sends 5001
  // different tokens, so these numbers hold for a bound that leaves at least 4000 and fewer than
  // 5000 of them forgotten; a much larger kMaxLinksPerSide needs more rounds or other counts here.
  EXPECT_TRUE(logs.HasContaining("links at most (1 forgotten so far)"));
  EXPECT_TRUE(logs.HasContaining("links at most (4000 forgotten so far)"));
}

// Only the two roles name a side: no stream of new side names can grow the store.
TEST_F(LinkMetricsStoreTest, SidesOtherThanHostAndGuestAreRefused) {
  testsupport::LogCapture logs;
  for (int i = 0; i < 100; ++i) {
    store_->Add(Parse(R"([{"side":"s)" + std::to_string(i) + R"(","session_token":"a","sample":{}}])"));
  }
  EXPECT_EQ(store_->Find("s0", "a"), nullptr);
  EXPECT_EQ(store_->Find("s99", "a"), nullptr);
  // A refused element leaves neither a link nor a signal, so receivers do not hear of a side that
  // SideReport knows nothing about.
  EXPECT_TRUE(updates_.empty());
  // Told once for the hundred, with the count, not once per link.
  EXPECT_EQ(logs.CountContaining("LinkMetricsStore: refused a link of an unknown side"), 1);
}

}  // namespace

namespace {

// First use may come from any thread: one store, living where its readers are.
TEST(LinkMetricsStoreInstanceTest, FirstUseFromManyThreadsMakesOneStoreOnTheMainThread) {
  const corelinktest::ScopedApplication app;
  // Sized before the threads start and not grown afterwards, so each thread can write its own slot
  // without a lock. The joins below come before the slots are read.
  std::vector<LinkMetricsStore*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = LinkMetricsStore::Instance(); });
  for (std::thread& thread : threads) thread.join();
  for (LinkMetricsStore* store : seen) EXPECT_EQ(store, LinkMetricsStore::Instance());
  // A QObject belongs at first to the thread that makes it, so a store first made on a worker has
  // to be moved to the application's thread. Otherwise queued calls to it would wait for a thread
  // that has already ended.
  EXPECT_EQ(LinkMetricsStore::Instance()->thread(), QCoreApplication::instance()->thread());
}

}  // namespace
