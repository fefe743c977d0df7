// The participants store and the two cursor-shape caches, case by case as the sessions feed
// them, with records of wrong member types.
#include <gtest/gtest.h>

#include <thread>

#include "gui/app/cursor-shape-cache.h"
#include "gui/app/participants-store.h"
#include "support/json.h"

namespace {

using testsupport::Parse;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Packs three fields into one text, so "||host" means no privileges, no colour and the host flag
// set. The name is not part of it; the tests read it through Presenters.
std::string Info(const ParticipantsStore::ParticipantInfo& info) {
  return info.privileges + "|" + info.color + "|" + (info.host ? "host" : "guest");
}

TEST(ParticipantsStoreTest, AnUpdateWithOnlyTheUuidKeepsNameAndHostAndEmptiesTheRest) {
  ParticipantsStore store;
  store.Update(Parse(R"({"uuid":"u1","session_token":"t1","name":"Ann","privileges":"user",
                         "color":"#ff0000","host":true,"presenter":true})"));
  // An absent member means one of two things. Token, privileges and colour are emptied, while
  // name, host and presenter keep their values.
  store.Update(Parse(R"({"uuid":"u1"})"));
  ParticipantsStore::ParticipantInfo info;
  EXPECT_FALSE(store.FindBySessionToken("t1", info));
  // The record has lost its token, so a look-up by token can no longer reach it; the host flag
  // still can.
  ASSERT_TRUE(store.FindHost(info));
  EXPECT_EQ(Info(info), "||host");
  // The name stayed: once a token is back, the presenter shows with it (were it not the host).
  store.Update(Parse(R"({"uuid":"u1","session_token":"t1","host":false})"));
  // Taking the host flag away brings the record into the list. Its presence there also shows that
  // the presenter flag outlived two updates that did not mention it.
  EXPECT_EQ(store.Presenters(), (Pairs{{"t1", "Ann"}}));
}

TEST(ParticipantsStoreTest, RecordsThatChangeNothing) {
  ParticipantsStore store;
  store.Update(Parse(R"({"uuid":"u1","session_token":"t1","privileges":"user"})"));
  // The uuid is absent, empty, null or an array, or the record is no object at all. Where a record
  // has privileges they are "spectator", so one taken by mistake would show up against the stored
  // "user".
  for (const char* record : {R"({"session_token":"t1","privileges":"spectator"})",
                             R"({"uuid":"","session_token":"t1","privileges":"spectator"})",
                             R"({"uuid":null,"privileges":"spectator"})",
                             R"({"uuid":["u1"],"privileges":"spectator"})", R"([1,2])",
                             R"("u1")", R"(null)"}) {
    store.Update(Parse(record));
    ParticipantsStore::ParticipantInfo info;
    ASSERT_TRUE(store.FindBySessionToken("t1", info)) << record;
    EXPECT_EQ(info.privileges, "user") << record;
  }
}

// Members of a type the field cannot take read as absent; numbers and booleans read as text.
TEST(ParticipantsStoreTest, MemberTypes) {
  ParticipantsStore store;
  // Read as text, the uuid is "7", the token "12" and the privileges "true". The array gives no
  // colour and the number 1 sets the host flag, which makes "true||host".
  store.Update(Parse(R"({"uuid":7,"session_token":12,"name":"Bo","privileges":true,
                         "color":["red"],"host":1,"presenter":true})"));
  ParticipantsStore::ParticipantInfo info;
  ASSERT_TRUE(store.FindBySessionToken("12", info));
  EXPECT_EQ(Info(info), "true||host");
  // The uuid "7" as text meets the record stored under the number 7. The object as name and the
  // array as presenter count as absent, so "Bo" and the presenter flag stay; the privileges are
  // not given and are emptied.
  store.Update(Parse(R"({"uuid":"7","session_token":"12","name":{"x":1},"host":"no",
                         "presenter":[true]})"));
  ASSERT_TRUE(store.FindBySessionToken("12", info));
  EXPECT_EQ(Info(info), "||host");  // host kept: "no" is no boolean
  // Null is not the same as absent for the host flag: it clears it, so the record now appears
  // among the presenters.
  store.Update(Parse(R"({"uuid":"7","session_token":"12","host":null})"));
  EXPECT_EQ(store.Presenters(), (Pairs{{"12", "Bo"}}));
}

TEST(ParticipantsStoreTest, PresentersLeaveOutTheLocalUserAndTheHost) {
  ParticipantsStore store;
  // The flag may arrive before the participant's record. It is remembered under the uuid and holds
  // when the update that brings token and name does not mention it.
  store.SetPresenter("u3", true);
  EXPECT_TRUE(store.Presenters().empty());  // no token yet
  ParticipantsStore::ParticipantInfo info;
  EXPECT_FALSE(store.FindHost(info));
  store.Update(Parse(R"({"uuid":"u3","session_token":"t3","name":"Cy"})"));
  store.Update(Parse(R"({"uuid":"u1","session_token":"t1","name":"Al","presenter":true})"));
  store.Update(Parse(R"({"uuid":"u2","session_token":"t2","name":"Be","presenter":true,
                         "host":true})"));
  store.Update(Parse(R"({"uuid":"u0","session_token":"t0","name":"Me","presenter":true})"));
  store.SetLocalUuid("u0");
  // An empty uuid marks nobody.
  store.SetPresenter("", true);
  // Of four presenters two remain: u2 is the host and u0 the local user. The list does not follow
  // the order of arrival, since u3 was set first and still comes last.
  EXPECT_EQ(store.Presenters(), (Pairs{{"t1", "Al"}, {"t3", "Cy"}}));
  store.SetPresenter("u1", false);
  EXPECT_EQ(store.Presenters(), (Pairs{{"t3", "Cy"}}));
}

TEST(ParticipantsStoreTest, TheSmallerUuidWinsASharedToken) {
  ParticipantsStore store;
  store.Update(Parse(R"({"uuid":"b","session_token":"t","privileges":"user"})"));
  // The smaller uuid is added second, so the result cannot come from the order of the updates.
  store.Update(Parse(R"({"uuid":"a","session_token":"t","privileges":"spectator"})"));
  ParticipantsStore::ParticipantInfo info;
  // A marker to show that a failed look-up leaves the caller's record as it was.
  info.color = "untouched";
  EXPECT_FALSE(store.FindBySessionToken("", info));
  EXPECT_FALSE(store.FindBySessionToken("other", info));
  EXPECT_EQ(info.color, "untouched");
  ASSERT_TRUE(store.FindBySessionToken("t", info));
  EXPECT_EQ(info.privileges, "spectator");
}

TEST(ParticipantsStoreTest, Privileges) {
  struct Case {
    const char* privileges;
    bool user;
  };
  // The comparison is exact: a capital letter or a trailing space is enough to lose the
  // privileges, and an unknown text has none.
  for (const Case& c : {Case{"administrator", true}, Case{"super_user", true}, Case{"user", true},
                        Case{"spectator", false}, Case{"User", false}, Case{"", false},
                        Case{"user ", false}}) {
    EXPECT_EQ(ParticipantsStore::HasUserPrivileges(c.privileges), c.user) << c.privileges;
  }
}

TEST(ParticipantsStoreTest, ResetAndClear) {
  ParticipantsStore store;
  store.SetLocalUuid("me");
  store.Update(Parse(R"({"uuid":"u1","session_token":"t1","presenter":true})"));
  // Reset takes an array. Given a single object it still empties the store, but does not add that
  // object.
  store.Reset(Parse(R"({"uuid":"u2","session_token":"t2","presenter":true})"));
  EXPECT_TRUE(store.Presenters().empty());
  // The elements are taken one by one, and the 5, which is no record, does not stop the others.
  store.Reset(Parse(R"([{"uuid":"me","session_token":"t0","presenter":true},
                        {"uuid":"u2","session_token":"t2","presenter":true}, 5])"));
  EXPECT_EQ(store.Presenters(), (Pairs{{"t2", ""}}));  // "me" is still the local user
  // Clear forgets the local uuid as well, which Reset keeps. The same record that was hidden above
  // is therefore listed now.
  store.Clear();
  store.Update(Parse(R"({"uuid":"me","session_token":"t0","presenter":true})"));
  EXPECT_EQ(store.Presenters(), (Pairs{{"t0", ""}}));
}

// Readers and writers on several threads: every look-up sees whole records.
TEST(ParticipantsStoreTest, SharedBetweenThreads) {
  ParticipantsStore store;
  // The reader notes a failure here and the test checks it once after the joins.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 3; ++writer) {
    threads.emplace_back([&store, writer] {
      for (int i = 0; i < 2000; ++i) {
        // Each writer has 50 uuids of its own: 0 to 49 for the first, 10000 to 10049 for the
        // second. The reader asks for 0 to 49, so its look-ups by token meet the first writer's
        // records.
        const std::string n = std::to_string(writer * 10000 + i % 50);
        Json::Value user;
        // Token, privileges and colour carry the same number, so a record mixed from two updates
        // can be recognised.
        user["uuid"] = "u" + n;
        user["session_token"] = "t" + n;
        user["privileges"] = "p" + n;
        user["color"] = "c" + n;
        user["presenter"] = true;
        store.Update(user);
        // Happens at 0, 500, 1000 and 1500 in each writer and empties the store for the others
        // too, so records vanish while the reader looks.
        if (i % 500 == 0) store.Reset(Json::Value(Json::arrayValue));
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 4000; ++i) {
      ParticipantsStore::ParticipantInfo info;
      const std::string n = std::to_string(i % 50);
      // Finding nothing is a valid outcome here, because of the resets; what is found has to be
      // whole.
      if (store.FindBySessionToken("t" + n, info) &&
          (info.privileges != "p" + n || info.color != "c" + n)) {
        torn = true;
      }
      for (const auto& [token, name] : store.Presenters()) {
        if (token.empty()) torn = true;
      }
    }
  });
  // The threads refer to the store and the flag by reference, so they have to end before either
  // goes away. Destroying a thread that was not joined would also end the process.
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(torn);
}

// A null image leaves out the hotspots too, which gives the short form for a picture the receiver
// should already have. The scale is always written.
Json::Value Shape(int id, const char* image, double scale) {
  Json::Value shape;
  shape["id"] = id;
  if (image) {
    shape["image"] = image;
    shape["hotspot_x"] = 3;
    shape["hotspot_y"] = 4;
  }
  shape["scale"] = scale;
  return shape;
}

TEST(CursorShapeCacheTest, APictureTravelsOnceAndIsCompletedLater) {
  CursorShapeCache cache;
  // The id serves the look-up and is not part of the result.
  const Json::Value first = cache.Resolve("s", Shape(7, "PNG7", 1.5));
  EXPECT_EQ(first, Parse(R"({"image":"PNG7","hotspot_x":3,"hotspot_y":4,"scale":1.5})"))
      << first.toStyledString();
  // Picture and hotspots come from the store, the scale from the message at hand: 2 and not the
  // earlier 1.5. The expected text says 2.0 because JsonCpp tells an integer from a real number
  // when it compares.
  EXPECT_EQ(cache.Resolve("s", Shape(7, nullptr, 2)),
            Parse(R"({"image":"PNG7","hotspot_x":3,"hotspot_y":4,"scale":2.0})"));
  // Without a scale the result carries a null one; another sender knows nothing of it.
  Json::Value bare;
  bare["id"] = 7;
  EXPECT_EQ(cache.Resolve("s", bare),
            Parse(R"({"image":"PNG7","hotspot_x":3,"hotspot_y":4,"scale":null})"));
  // Ids count per sender, so the 7 of "s" is unknown under "other".
  EXPECT_TRUE(cache.Resolve("other", Shape(7, nullptr, 1)).isNull());
  // Missing hotspots are kept as null.
  EXPECT_EQ(cache.Resolve("s", Parse(R"({"id":8,"image":"PNG8"})")),
            Parse(R"({"image":"PNG8","hotspot_x":null,"hotspot_y":null,"scale":null})"));
}

TEST(CursorShapeCacheTest, ShapesThatResolveToNothing) {
  CursorShapeCache cache;
  // Id 1 is stored first because several shapes below come close to it. The text "1" and the
  // number 1.5 must not find it, and 4294967297 is 2^32 + 1, which would become 1 if cut to 32
  // bits and would replace "PNG1" with "X".
  cache.Resolve("s", Shape(1, "PNG1", 1));
  for (const char* shape :
       {R"({"id":2})", R"({"id":"1"})", R"({"id":1.5})", R"({"id":4294967297,"image":"X"})",
        R"({"image":"X"})", R"([1])", R"(null)", R"({"id":2,"image":5})"}) {
    EXPECT_TRUE(cache.Resolve("s", Parse(shape)).isNull()) << shape;
  }
  // None of them changed what was stored.
  EXPECT_EQ(cache.Resolve("s", Parse(R"({"id":1})"))["image"], "PNG1");
}

TEST(CursorShapeCacheTest, AtMost256ShapesPerSender) {
  CursorShapeCache cache;
  // The ids 0 to 255 fill the sender's 256 places, so the id 1000 after them is the first without
  // one.
  for (int id = 0; id < 256; ++id) cache.Resolve("s", Shape(id, "P", 1));
  const Json::Value extra = cache.Resolve("s", Shape(1000, "P1000", 1));
  EXPECT_EQ(extra["image"], "P1000");  // used for the message that carries it
  EXPECT_TRUE(cache.Resolve("s", Shape(1000, nullptr, 1)).isNull());
  cache.Resolve("s", Shape(5, "NEW5", 1));  // a stored id may still be replaced
  EXPECT_EQ(cache.Resolve("s", Shape(5, nullptr, 1))["image"], "NEW5");
  cache.Resolve("t", Shape(1000, "T", 1));  // the limit is per sender
  EXPECT_EQ(cache.Resolve("t", Shape(1000, nullptr, 1))["image"], "T");
}

TEST(CursorShapeCacheTest, RemoveAndClear) {
  CursorShapeCache cache;
  cache.Resolve("a", Shape(1, "A", 1));
  cache.Resolve("b", Shape(1, "B", 1));
  // Removing an unknown sender changes nothing, and removing "a" leaves the same id stored for
  // "b".
  cache.Remove("never seen");
  cache.Remove("a");
  EXPECT_TRUE(cache.Resolve("a", Shape(1, nullptr, 1)).isNull());
  EXPECT_EQ(cache.Resolve("b", Shape(1, nullptr, 1))["image"], "B");
  cache.Clear();
  EXPECT_TRUE(cache.Resolve("b", Shape(1, nullptr, 1)).isNull());
}

TEST(SentCursorShapesTest, PerParticipant) {
  // The marks are kept per pair of participant and shape. With x holding 1 and y holding 2, the
  // crossed questions have to be answered with no. Removing someone who has no marks is allowed.
  SentCursorShapes sent;
  EXPECT_FALSE(sent.WasSent("x", 1));
  sent.Remove("x");
  sent.MarkSent("x", 1);
  sent.MarkSent("y", 2);
  EXPECT_TRUE(sent.WasSent("x", 1));
  EXPECT_FALSE(sent.WasSent("x", 2));
  EXPECT_FALSE(sent.WasSent("y", 1));
  sent.Remove("x");
  EXPECT_FALSE(sent.WasSent("x", 1));
  EXPECT_TRUE(sent.WasSent("y", 2));
  sent.Clear();
  EXPECT_FALSE(sent.WasSent("y", 2));
}

}  // namespace
