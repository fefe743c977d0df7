/*
 * Drives AvatarManager against a local picture service and checks what it hands out, requests,
 * stores and logs; the last test calls the reply decoder directly. GetAvatar answers at once, with
 * initials if it has no picture, while a request keyed by address, size bucket and shape may be
 * under way. A usable reply goes into the caches and is announced, a refused body settles on
 * initials, and a network failure is logged and tried again after a delay. Replies and retries
 * need the event loop, so the tests poll with ProcessEventsUntil. The manager is one shared
 * instance, so rules, origin and timings are set before the first GetAvatar of a test.
 */
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "avatar-test-support.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-reply.h"
#include "gui/toolkit/avatar-widget.h"
#include "support/test-env.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::kTransparent;

using toolkittest::AvatarRule;
using toolkittest::AvatarService;
using toolkittest::AvatarTarget;
using toolkittest::Encoded;
using toolkittest::Near;
using toolkittest::PixelOf;
using toolkittest::ProcessEventsUntil;

// Starting from an array value keeps the result a JSON array even for an empty list. The rules
// stay in the order given.
Json::Value Rules(std::initializer_list<Json::Value> rules) {
  Json::Value array(Json::arrayValue);
  for (const Json::Value& rule : rules) array.append(rule);
  return array;
}

// The text stops just before the error number, so it finds the retries of one address whatever
// their cause; tests that care about the cause append the rest of the line.
std::string RetryLine(const QString& email) {
  return "AvatarManager: can't retrieve avatar for " + email.toStdString() + ", qt network error: ";
}

// How often the manager announced a picture of `email`.
class Announcements {
 public:
  // The connection is bound to `context_`, so it ends with this object and the lambda cannot run
  // on a dead `this`. The size in the signal is ignored, so announcements of different sizes all
  // count.
  explicit Announcements(const QString& email) {
    QObject::connect(AvatarManager::Instance(), &AvatarManager::OutImageProfileSignal, &context_,
                     [this, email](const QString& announced, int, const QPixmap&) {
                       count_ += announced == email ? 1 : 0;
                     });
  }
  int Count() const { return count_; }

 private:
  QObject context_;
  int count_ = 0;
};

// The whole target is compared, so a request for the same address in another size bucket is not
// counted.
int RequestsFor(const AvatarService& service, const std::string& target) {
  int count = 0;
  for (const std::string& each : service.Targets()) count += each == target ? 1 : 0;
  return count;
}

// QImage treats pictures of different formats as unequal, so both sides are converted first. The
// comparison is then exact to the pixel and includes the size.
bool SameImage(const QPixmap& a, const QPixmap& b) {
  return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
         b.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Follows one picture all the way: initials first, then the reply in the widget, the file on disk,
// scaled copies from memory, and the file again once memory is cleared.
TEST(AvatarManagerTest, ServedPictureReachesTheWidgetAndTheDiskCache) {
  toolkittest::App();
  AvatarService service;
  const QString email = QStringLiteral("ann.lee@example.com");
  const QColor served(0x20, 0x60, 0xc0);
  const std::string picture =
      service.File("ann.jpg", Encoded(toolkittest::SolidPicture(64, 64, served), "JPEG"));
  ASSERT_TRUE(service.Start(Rules({AvatarRule(AvatarTarget(email, 64), 200, picture)}), {}));
  AvatarManager* manager = AvatarManager::Instance();

  AvatarWidget widget(QSize(64, 64), false);
  widget.SetEmail(email, kTransparent, false);
  // Initials at once, above the letters in the name's colour.
  EXPECT_TRUE(Near(PixelOf(widget.Shown(), 32, 8), AvatarManager::ColorFromName(email), 1));
  // Another size of the same bucket while the reply is out: no second request.
  EXPECT_FALSE(manager->GetAvatar(email, 36, kTransparent, false, {}).isNull());
  // Sizes 36 and 64 both fall into bucket 64 with the same shape, so the two calls share one key
  // and one request.
  EXPECT_TRUE(manager->IsPending(email, 64, false));

  ASSERT_TRUE(service.Server().WaitForRequests(1));
  // The server having seen the request does not mean the reply was handled, so the widget is
  // polled until its centre changes from initials to the served colour.
  EXPECT_TRUE(ProcessEventsUntil([&] { return Near(PixelOf(widget.Shown(), 32, 32), served); }))
      << PixelOf(widget.Shown(), 32, 32).name().toStdString();
  EXPECT_FALSE(manager->IsPending(email, 64, false));
  // Exactly one target proves that the call for size 36 joined the request already out.
  EXPECT_EQ(service.Targets(), std::vector<std::string>{AvatarTarget(email, 64)});

  // The file name is made of the address, the bucket and the shape, here bucket 64 and round.
  const std::string file =
      testsupport::Dirs().data + "/Velnor/CachedData/ann.lee@example.com_64_round.jpeg";
  const QImage cached(QString::fromStdString(file));
  ASSERT_FALSE(cached.isNull()) << file;
  EXPECT_EQ(cached.size(), QSize(64, 64));
  EXPECT_TRUE(Near(cached.pixelColor(0, 0), served));  // stored unshaped

  // Smaller sizes are scaled down from the bucket.
  const QPixmap small = manager->GetAvatar(email, 36, kTransparent, false, {});
  EXPECT_EQ(small.size(), QSize(36, 36));
  EXPECT_TRUE(Near(PixelOf(small, 18, 18), served));

  // After ClearCache the service is asked again; the disk file answers meanwhile.
  manager->ClearCache();
  const QPixmap fromDisk = manager->GetAvatar(email, 64, kTransparent, true, {});
  (void)fromDisk;
  const QPixmap again = manager->GetAvatar(email, 64, kTransparent, false, {});
  // No events are processed between ClearCache and this call, so the served colour cannot come
  // from a new reply; it has to come from the file. The rounding is applied when the picture is
  // handed out.
  EXPECT_TRUE(Near(PixelOf(again, 32, 32), served));
  EXPECT_TRUE(Near(PixelOf(again, 0, 0), kTransparent));  // cut round
  // The count includes the request from before ClearCache, so two means that at least one was sent
  // after it.
  EXPECT_TRUE(service.Server().WaitForRequests(2));
}

// A 404 is a final answer, while a 503 is worth another try. The second address serves as the
// clock: once it has gone through its retries, a wrong retry of the first would have shown up.
TEST(AvatarManagerTest, NotFoundGivesInitialsOnceWithoutRetry) {
  toolkittest::App();
  toolkittest::LogLines log;
  AvatarService service;
  const QString missing = QStringLiteral("nobody@example.com");
  const QString down = QStringLiteral("down@example.com");
  ASSERT_TRUE(service.Start(Rules({AvatarRule(AvatarTarget(missing, 64), 404, {}),
                                   AvatarRule(AvatarTarget(down, 64), 503, {})}),
                            {.retryMs = 200}));
  AvatarManager* manager = AvatarManager::Instance();
  Announcements announced(missing);
  manager->GetAvatar(missing, 64, kTransparent, false, QStringLiteral("Ann Lee"));
  manager->GetAvatar(down, 64, kTransparent, false, {});
  // Two retries of the other address: a retry of the 404 would have been sent by then.
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.With(RetryLine(down)).size() >= 3; }));
  // The server's own record is checked as well as the log, since a retry that logged nothing would
  // otherwise go unnoticed.
  EXPECT_EQ(RequestsFor(service, AvatarTarget(missing, 64)), 1);
  EXPECT_TRUE(log.With(RetryLine(missing)).empty());
  EXPECT_EQ(announced.Count(), 2);  // once per handler
  EXPECT_FALSE(manager->IsPending(missing, 64, false));
  // Later calls answer with the caller's own label, without a request.
  const QPixmap initials = manager->GetAvatar(missing, 64, kTransparent, false, QStringLiteral(" Ann Lee "));
  // The label was passed with blanks around it, and they must not change the picture.
  EXPECT_TRUE(SameImage(initials, AvatarManager::MakeInitialsPixmap(QStringLiteral("Ann Lee"), 64,
                                                                    kTransparent, false)));
  EXPECT_FALSE(manager->IsPending(missing, 64, false));
}

// With no server answering, each try fails before there is an HTTP response, and the manager has
// to keep the address alive by itself.
TEST(AvatarManagerTest, RefusedConnectionsRetryOnTheirDelay) {
  toolkittest::App();
  toolkittest::LogLines log;
  toolkittest::UseRefusingOrigin();
  AvatarManager* manager = AvatarManager::Instance();
  manager->SetTimings({.retryMs = 150});
  const QString email = QStringLiteral("ann@example.com");
  const QPixmap first = manager->GetAvatar(email, 64, kTransparent, true, {});
  // Without a label the initials come from the address itself.
  EXPECT_TRUE(SameImage(first, AvatarManager::MakeInitialsPixmap(email, 64, kTransparent, true)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.With(RetryLine(email)).size() >= 3; }));
  for (const std::string& line : log.With(RetryLine(email))) {
    // Error 1 is Qt's ConnectionRefusedError, and the status is 0 because no HTTP response ever
    // came.
    EXPECT_EQ(line, RetryLine(email) + "1, status code: 0, retrying...");
  }
  // Pending between the tries: the retry is the key's one request.
  EXPECT_TRUE(manager->IsPending(email, 64, true));
}

// A ClearCache and new calls during the wait for a retry start no second chain: the requests
// stay at least the retry delay apart.
TEST(AvatarManagerTest, OneRetryChainPerKeyAlsoAfterClearCache) {
  toolkittest::App();
  toolkittest::LogLines log;
  AvatarService service;
  const QString email = QStringLiteral("busy@example.com");
  constexpr int kRetryMs = 300;
  ASSERT_TRUE(service.Start(Rules({AvatarRule(AvatarTarget(email, 64), 503, {})}),
                            {.retryMs = kRetryMs}));
  AvatarManager* manager = AvatarManager::Instance();
  manager->GetAvatar(email, 64, kTransparent, false, {});
  // Stopping at the first failure puts the loop below inside the wait for the retry.
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.With(RetryLine(email)).size() == 1; }));
  // The 403 here is Qt's error number for an unavailable service, not an HTTP status; the HTTP
  // status is the 503 after it.
  EXPECT_EQ(log.With(RetryLine(email)).front(), RetryLine(email) + "403, status code: 503, retrying...");
  // No events run inside this loop, so the retry timer cannot fire between the rounds. Size 40
  // belongs to bucket 64, so each call hits the key that is already waiting.
  for (int i = 0; i < 3; ++i) {
    manager->ClearCache();
    manager->GetAvatar(email, 40, kTransparent, false, {});
    EXPECT_TRUE(manager->IsPending(email, 64, false));
  }
  // Four requests are the first try and three retries, which gives three gaps to measure.
  ASSERT_TRUE(service.Server().WaitForRequests(4));
  const std::vector<Json::Value> requests = service.Server().Requests();
  for (size_t i = 1; i < requests.size(); ++i) {
    // A second chain would put requests between the retries and shorten a gap. With a delay of 300
    // ms a gap of 299 still passes, which leaves room for time stamps in whole milliseconds.
    EXPECT_GE(requests[i]["time_ms"].asInt64() - requests[i - 1]["time_ms"].asInt64(), kRetryMs - 1)
        << "request " << i;
  }
}

// A server that accepts the request and then goes quiet must not hold the key forever; the
// transfer timeout turns the silence into an ordinary failure with a retry.
TEST(AvatarManagerTest, StalledReplyTimesOutIntoTheErrorPath) {
  toolkittest::App();
  toolkittest::LogLines log;
  AvatarService service;
  const QString email = QStringLiteral("slow@example.com");
  Json::Value stall = AvatarRule(AvatarTarget(email, 64), 200, {});
  stall["stall"] = true;
  // The timeout of 300 ms is what ends the stalled transfer; the retry follows 200 ms later.
  ASSERT_TRUE(service.Start(Rules({stall}), {.retryMs = 200, .transferTimeoutMs = 300}));
  AvatarManager* manager = AvatarManager::Instance();
  Announcements announced(email);
  manager->GetAvatar(email, 64, kTransparent, false, {});
  ASSERT_TRUE(ProcessEventsUntil([&] { return !log.With(RetryLine(email)).empty(); }));
  // Error 5 is Qt's OperationCanceledError: the timeout aborts the transfer, and no status had
  // arrived by then.
  EXPECT_EQ(log.With(RetryLine(email)).front(), RetryLine(email) + "5, status code: 0, retrying...");
  // A failed try is announced too, although no picture came.
  EXPECT_GE(announced.Count(), 1);
  // The stalled key is asked again.
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return RequestsFor(service, AvatarTarget(email, 64)) >= 2; }, std::chrono::seconds(20)));
}

// A picture whose connection closes halfway is an error, never half a picture.
TEST(AvatarManagerTest, ReplyCutHalfwayTakesTheErrorPath) {
  toolkittest::App();
  toolkittest::LogLines log;
  AvatarService service;
  const QString cut = QStringLiteral("cut@example.com");
  Json::Value halfway = AvatarRule(
      AvatarTarget(cut, 64), 200,
      service.File("cut.png", Encoded(toolkittest::SolidPicture(64, 64, Qt::red), "PNG")));
  // The server starts the reply and closes the connection partway through the body.
  halfway["close_mid_body"] = true;
  ASSERT_TRUE(service.Start(Rules({halfway}), {.retryMs = 200}));
  AvatarManager* manager = AvatarManager::Instance();
  manager->GetAvatar(cut, 64, kTransparent, false, {});
  ASSERT_TRUE(ProcessEventsUntil([&] { return !log.With(RetryLine(cut)).empty(); }));
  // Error 2 is Qt's RemoteHostClosedError. The status is still 200, since the headers had arrived,
  // so the status alone would not reveal the broken transfer.
  EXPECT_EQ(log.With(RetryLine(cut)).front(), RetryLine(cut) + "2, status code: 200, retrying...");
  // No refusal line means the partial body was not judged as a picture; the transport error was
  // handled first.
  EXPECT_TRUE(log.With("AvatarManager: avatar reply for " + cut.toStdString()).empty());
  EXPECT_TRUE(SameImage(manager->GetAvatar(cut, 64, kTransparent, false, {}),
                        AvatarManager::MakeInitialsPixmap(cut, 64, kTransparent, false)));
}

// Bodies that are not a small JPEG or PNG are refused undecoded: initials, no retry.
TEST(AvatarManagerTest, BodiesThatAreNoSmallPictureAreNeverDecoded) {
  toolkittest::App();
  toolkittest::LogLines log;
  AvatarService service;
  const QImage red = toolkittest::SolidPicture(64, 64, Qt::red);
  std::string big = Encoded(red, "PNG");
  // The picture at the front stays valid, so only the size of the body can be the reason for
  // refusing it.
  big.resize(3 * 1024 * 1024, '\0');  // a valid picture, then padding
  // One flat colour compresses to a small file, so this body passes the size limit and is stopped
  // by its dimensions instead.
  const std::string huge = Encoded(toolkittest::SolidPicture(3000, 3000, Qt::red), "PNG");
  // Half of this one is later served as a complete reply. Unlike a connection cut halfway, the
  // transfer succeeds, so the fault shows only in decoding and brings no retry.
  const std::string png = Encoded(red, "PNG");
  const struct {
    QString email;
    std::string body;
    std::string verdict;
  } cases[] = {
      {"big@example.com", big, "too large"},
      {"huge@example.com", huge, "too many pixels"},
      {"html@example.com", "<html><body>Sign in</body></html>", "not JPEG or PNG"},
      {"gif@example.com", Encoded(red, "GIF"), "not JPEG or PNG"},
      {"bmp@example.com", Encoded(red, "BMP"), "not JPEG or PNG"},
      {"cut@example.com", png.substr(0, png.size() / 2), "undecodable"},
  };
  Json::Value rules(Json::arrayValue);
  for (const auto& each : cases) {
    rules.append(AvatarRule(AvatarTarget(each.email, 64), 200,
                            service.File(each.email.toStdString(), each.body)));
  }
  ASSERT_TRUE(service.Start(rules, {.retryMs = 100}));
  AvatarManager* manager = AvatarManager::Instance();
  for (const auto& each : cases) manager->GetAvatar(each.email, 64, kTransparent, true, {});
  for (const auto& each : cases) {
    SCOPED_TRACE(each.email.toStdString());
    const std::string line = "AvatarManager: avatar reply for " + each.email.toStdString() +
                             " refused: " + each.verdict;
    // Waiting for a count of exactly one also fails if the same refusal is logged twice before the
    // check.
    EXPECT_TRUE(ProcessEventsUntil([&] { return log.Count(line) == 1; }));
    EXPECT_TRUE(log.With(RetryLine(each.email)).empty());
    EXPECT_FALSE(manager->IsPending(each.email, 64, true));
    EXPECT_TRUE(SameImage(manager->GetAvatar(each.email, 64, kTransparent, true, {}),
                          AvatarManager::MakeInitialsPixmap(each.email, 64, kTransparent, true)));
  }
  // One request per case shows that a refusal is remembered: the second GetAvatar above answered
  // without asking again.
  EXPECT_EQ(service.Targets().size(), std::size(cases));
}

// An address that could name a path elsewhere keeps its pictures in memory only; a file planted
// where it would lead is never read.
TEST(AvatarManagerTest, AnAddressWithASlashNeverReachesTheDisk) {
  toolkittest::App();
  AvatarService service;
  const QColor served(0x30, 0xa0, 0x50);
  const std::string picture =
      service.File("picture.jpg", Encoded(toolkittest::SolidPicture(64, 64, served), "JPEG"));
  // The addresses cover a slash, a backslash, a colon and a step to the parent folder.
  const QString emails[] = {"a/b@example.com", "c\\d@example.com", "e:f@example.com",
                            "../g@example.com"};
  Json::Value rules(Json::arrayValue);
  for (const QString& email : emails) rules.append(AvatarRule(AvatarTarget(email, 64), 200, picture));
  ASSERT_TRUE(service.Start(rules, {}));
  const std::filesystem::path cache = testsupport::Dirs().data + "/Velnor/CachedData";
  std::filesystem::create_directories(cache / "a");
  // The first address, put unchanged into the usual file name, would lead into the folder `a`.
  // That folder is created and filled, so a manager that built such a path would find a readable
  // picture there.
  const QString planted = QString::fromStdString((cache / "a/b@example.com_64_round.jpeg").string());
  // Magenta is neither the served green nor the colour of the initials check, so reading this file
  // would be seen.
  ASSERT_TRUE(toolkittest::SolidPicture(64, 64, Qt::magenta).save(planted, "JPEG"));

  AvatarManager* manager = AvatarManager::Instance();
  int stored = 0;
  QObject context;
  QObject::connect(manager, &AvatarManager::OutImageProfileSignal, &context,
                   [&](const QString&, int, const QPixmap&) { ++stored; });
  for (const QString& email : emails) {
    const QPixmap first = manager->GetAvatar(email, 64, kTransparent, false, {});
    // The first answer has to be initials; the planted picture would appear here if the disk were
    // consulted.
    EXPECT_TRUE(SameImage(first, AvatarManager::MakeInitialsPixmap(email, 64, kTransparent, false)))
        << email.toStdString();
  }
  // The signal is counted for all addresses together, one announcement for each.
  ASSERT_TRUE(ProcessEventsUntil([&] { return stored == static_cast<int>(std::size(emails)); }));
  for (const QString& email : emails) {
    // With all replies in, the served colour must come from memory, because nothing may have been
    // written to disk.
    EXPECT_TRUE(Near(PixelOf(manager->GetAvatar(email, 64, kTransparent, false, {}), 32, 32), served))
        << email.toStdString();
  }
  std::set<std::string> files;
  // The whole data folder is searched, not just the cache: the address starting with `../` would
  // land one level above it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::Dirs().data)) {
    if (entry.is_regular_file()) files.insert(entry.path().string());
  }
  // The planted file must be the only one, so neither a picture nor a stray temporary file was
  // left behind.
  EXPECT_EQ(files, std::set<std::string>{planted.toStdString()});
}

// Without a service the manager still has to give usable pictures, and it must not send or queue
// anything.
TEST(AvatarManagerTest, WithoutAnOriginOnlyInitialsAndOneLogLine) {
  toolkittest::App();
  toolkittest::LogLines log;
  setenv("VELNOR_AVATAR_BASE_URL", "", 1);
  AvatarManager* manager = AvatarManager::Instance();
  for (int i = 0; i < 2; ++i) {
    const QPixmap shown = manager->GetAvatar(QStringLiteral("ann@example.com"), 64, kTransparent,
                                             false, QStringLiteral("Ann"));
    // The label is preferred to the address for the initials.
    EXPECT_TRUE(SameImage(
        shown, AvatarManager::MakeInitialsPixmap(QStringLiteral("Ann"), 64, kTransparent, false)));
  }
  EXPECT_FALSE(manager->IsPending(QStringLiteral("ann@example.com"), 64, false));
  // Two calls and one line: the notice must not repeat for each avatar shown.
  EXPECT_EQ(log.Count("AvatarManager: no avatar service configured, showing initials only"), 1);
}

// The variable is read again at each call, since the result follows the value set in each round.
// Blanks around it and a closing slash are dropped and a port is kept; plain http, a file URL and
// an address with a query are not accepted.
TEST(AvatarManagerTest, ServiceOriginTable) {
  const struct {
    const char* value;
    QString origin;
  } cases[] = {
      {"https://avatars.example.com", "https://avatars.example.com"},
      {"https://avatars.example.com/", "https://avatars.example.com"},
      {" https://127.0.0.1:8443 ", "https://127.0.0.1:8443"},
      {"http://avatars.example.com", ""},
      {"file:///etc", ""},
      {"https://avatars.example.com/?s=1", ""},
      {"", ""},
  };
  for (const auto& each : cases) {
    setenv("VELNOR_AVATAR_BASE_URL", each.value, 1);
    EXPECT_EQ(AvatarManager::ServiceOrigin(), each.origin) << each.value;
  }
}

// At most two letters come out, from the first and the last word, in upper case. An address counts
// up to its @, split at the dot. The hyphen does not split, so "jean-paul de la tour" gives JT,
// while digits do, so "r2d2" alone gives R and D.
TEST(AvatarManagerTest, InitialsTable) {
  const struct {
    QString text;
    QString initials;
  } cases[] = {
      {"john.doe@example.com", "JD"}, {"Ann Lee", "AL"},        {"Ann", "A"},
      {"a@b@example.com", ""},        {"  émile zola  ", "ÉZ"}, {"", ""},
      {"@example.com", ""},           {"jean-paul de la tour", "JT"}, {"42 r2d2", "RD"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(AvatarManager::InitialsOf(each.text), each.initials) << each.text.toStdString();
  }
}

TEST(AvatarManagerTest, ColourHashBucketAndKeyTables) {
  // The hash is 31 * h + c over the characters: 97 * 961 + 98 * 31 + 99 = 96354.
  EXPECT_EQ(AvatarManager::NameHash(QStringLiteral("abc")), 96354u);
  const QColor abc = AvatarManager::ColorFromName(QStringLiteral("abc"));
  // The hue is the hash modulo 360: 96354 - 267 * 360 = 234. QColor stores its parts rounded,
  // hence the tolerances.
  EXPECT_NEAR(abc.hslHueF() * 360, 234, 0.01);
  EXPECT_NEAR(abc.hslSaturationF(), 0.54, 0.001);
  EXPECT_NEAR(abc.lightnessF(), 0.54, 0.001);
  // 31 * h + c wraps: "zzzzzzzz" overflows 32 bits and is negated when negative.
  EXPECT_EQ(AvatarManager::NameHash(QStringLiteral("zzzzzzzz")), 1910022912u);

  // Sizes round up to a power of two between 64 and 2048. Anything larger is capped at 2048, and a
  // negative size gets the largest bucket as well.
  const std::pair<int, int> buckets[] = {{0, 64},     {1, 64},      {36, 64},     {64, 64},
                                         {65, 128},   {128, 128},   {129, 256},   {512, 512},
                                         {1024, 1024}, {1025, 2048}, {9999, 2048}, {-1, 2048}};
  for (const auto& [size, bucket] : buckets) EXPECT_EQ(AvatarManager::SizeBucket(size), bucket) << size;

  // The key holds address, bucket and shape, so round and squared pictures of one address are
  // requested separately.
  EXPECT_EQ(AvatarManager::RequestKey(QStringLiteral("a@b.c"), 64, true), "a@b.c|64|1");
  EXPECT_EQ(AvatarManager::RequestKey(QStringLiteral("a@b.c"), 128, false), "a@b.c|128|0");

  const std::pair<QString, bool> names[] = {
      {"ann@example.com", true}, {"a/b@x", false}, {"a\\b@x", false}, {"a:b@x", false},
      {"a*b@x", false},          {"a?b@x", false}, {"a\"b@x", false}, {"a<b@x", false},
      {"a>b@x", false},          {"a|b@x", false}, {QString("a\nb@x"), false}, {"", false}};
  // An address refused here lives in memory only. Besides the path separators, the list covers
  // wildcards, quotes, angle brackets, the pipe and a line break.
  for (const auto& [email, can] : names) {
    EXPECT_EQ(AvatarManager::CanFormFileName(email), can) << email.toStdString();
  }
}

TEST(AvatarManagerTest, InitialsPictures) {
  toolkittest::App();
  // Size 0 gives a null pixmap, so callers have to be ready for one.
  EXPECT_TRUE(AvatarManager::MakeInitialsPixmap(QStringLiteral("Ann"), 0, kTransparent, false).isNull());
  // The letters are two fifths of the picture's size: 16 pixels for 40.
  EXPECT_EQ(AvatarManager::InitialsFont(40).pixelSize(), 16);
  // No e-mail and no name: the V of "VELNOR" on that word's colour, squared to the corner.
  setenv("VELNOR_AVATAR_BASE_URL", "", 1);
  const QPixmap velnor = AvatarManager::Instance()->GetAvatar({}, 40, kTransparent, true, {});
  EXPECT_TRUE(SameImage(velnor, AvatarManager::MakeInitialsPixmap(QStringLiteral("VELNOR"), 40,
                                                                  kTransparent, true)));
  // A squared picture is filled to its corner, where a round one would be transparent.
  EXPECT_TRUE(Near(PixelOf(velnor, 0, 0), AvatarManager::ColorFromName(QStringLiteral("VELNOR")), 1));
  // Round with a background: the corner stays transparent, the edge shows the background.
  const QPixmap round = AvatarManager::MakeInitialsPixmap(QStringLiteral("Ann"), 40, Qt::blue, false);
  EXPECT_EQ(PixelOf(round, 0, 0).alpha(), 0);
  EXPECT_EQ(round.devicePixelRatio(), 1.0);
  EXPECT_EQ(round.size(), QSize(40, 40));
  // Small pictures asked for again come back as they were made: each name, size, shape and
  // background its own (a square hides its background), whatever was asked for in between.
  struct Ask {
    QString name;
    int size;
    QColor background;
    bool squared;
  };
  std::vector<Ask> asks;
  for (const QString& name : {QStringLiteral("Ann"), QStringLiteral("Bob")}) {
    // Sizes 40 and 41 share a bucket, so a store of initials keyed by bucket would hand out the
    // wrong size here.
    for (const int size : {40, 41}) {
      for (const QColor& background : {kTransparent, QColor(Qt::blue)}) {
        for (const bool squared : {false, true}) asks.push_back({name, size, background, squared});
      }
    }
  }
  std::vector<QPixmap> first;
  for (const Ask& ask : asks) {
    // All sixteen combinations are made once before any is asked for again.
    first.push_back(AvatarManager::MakeInitialsPixmap(ask.name, ask.size, ask.background, ask.squared));
  }
  // Going backwards puts other requests between the two askings of nearly every picture. The test
  // comes before the decrement, so the body sees 15 down to 0 and the unsigned index does not wrap
  // inside it.
  for (size_t i = asks.size(); i-- > 0;) {
    const Ask& ask = asks[i];
    EXPECT_TRUE(SameImage(first[i], AvatarManager::MakeInitialsPixmap(ask.name, ask.size,
                                                                       ask.background, ask.squared)))
        << i;
    for (size_t j = 0; j < i; ++j) {
      // A squared picture covers its background whole.
      const bool covered = ask.squared && asks[j].squared && ask.name == asks[j].name &&
                           ask.size == asks[j].size;
      // Both directions are checked: two asks must differ unless both are squared with the same
      // name and size. Asks 1 and 3, Ann at 40 squared on transparent and on blue, match; asks 0
      // and 2, the round ones, do not.
      EXPECT_EQ(SameImage(first[i], first[j]), covered) << i << " " << j;
    }
  }
}

// The checks run from cheap to costly cases: body size, signature, dimensions, then decoding. The
// dimension limit holds for each side, not the area: 2048 by 2048 passes, while 2049 by 1 is
// refused although it has far fewer pixels.
TEST(AvatarReplyTest, OnlySmallJpegAndPngBodiesAreDecoded) {
  toolkittest::App();
  const QImage blue = toolkittest::SolidPicture(32, 16, Qt::blue);
  // The whole file, its first 8 bytes and its first half are all used below. The signature alone
  // is enough to count as PNG, so the two cut versions fail only as undecodable.
  const std::string png = Encoded(blue, "PNG");
  const struct {
    const char* what;
    std::string body;
    AvatarReplyVerdict verdict;
  } cases[] = {
      {"png", png, AvatarReplyVerdict::kImage},
      {"jpeg", Encoded(blue, "JPEG"), AvatarReplyVerdict::kImage},
      {"2048 square", Encoded(toolkittest::SolidPicture(2048, 2048, Qt::blue), "PNG"),
       AvatarReplyVerdict::kImage},
      {"2049 wide", Encoded(toolkittest::SolidPicture(2049, 1, Qt::blue), "PNG"),
       AvatarReplyVerdict::kTooManyPixels},
      {"2049 high", Encoded(toolkittest::SolidPicture(1, 2049, Qt::blue), "JPEG"),
       AvatarReplyVerdict::kTooManyPixels},
      {"over 2 MiB", png + std::string(2 * 1024 * 1024, '\0'), AvatarReplyVerdict::kTooLarge},
      {"empty", "", AvatarReplyVerdict::kNotJpegOrPng},
      {"html", "<!DOCTYPE html><html></html>", AvatarReplyVerdict::kNotJpegOrPng},
      {"gif", Encoded(blue, "GIF"), AvatarReplyVerdict::kNotJpegOrPng},
      {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='9999' height='9999'/>",
       AvatarReplyVerdict::kNotJpegOrPng},
      {"png signature only", png.substr(0, 8), AvatarReplyVerdict::kUndecodable},
      {"half a png", png.substr(0, png.size() / 2), AvatarReplyVerdict::kUndecodable},
      {"jpeg signature only", "\xFF\xD8\xFF", AvatarReplyVerdict::kUndecodable},
  };
  for (const auto& each : cases) {
    QImage image;
    EXPECT_EQ(DecodeAvatarReply(QByteArray::fromStdString(each.body), &image), each.verdict)
        << each.what;
    // The output image is filled only for the kImage verdict; after any other it is still null, so
    // no partial picture can reach a caller.
    EXPECT_EQ(image.isNull(), each.verdict != AvatarReplyVerdict::kImage) << each.what;
  }
}

}  // namespace
