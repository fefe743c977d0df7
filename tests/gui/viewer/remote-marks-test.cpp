// The session's cursors messages read without a window: the boundary cases of the peer's JSON,
// and the sharing notices' gate.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app/cursor-shape-cache.h"
#include "gui/viewer/remote-marks.h"
#include "gui/viewer/sharing-notices.h"
#include "support/json.h"

namespace {

// Flattens the cursors into one string so that a table row can compare count, order and values at
// once. std::to_string prints six decimals, hence "0.300000"; only an inactive cursor or one with
// a picture gets an extra word.
std::string Cursors(const RemoteMarks& marks) {
  std::string out;
  for (const RemoteCursor& c : marks.cursors) {
    out += c.token.toStdString() + "@" + std::to_string(c.x) + "," + std::to_string(c.y) +
           (c.active ? "" : " inactive") + (c.image.isNull() ? "" : " picture") + ";";
  }
  return out;
}

// Works as Cursors does, for drawing points. A clear entry has no position, so it prints zeros.
std::string Drawing(const RemoteMarks& marks) {
  std::string out;
  for (const DrawingPoint& p : marks.drawing) {
    out += p.op.toStdString() + " " + std::to_string(p.x) + "," + std::to_string(p.y) + " w" +
           std::to_string(p.width) + ";";
  }
  return out;
}

// Bad entries are dropped one by one without losing the rest: of three spotlights the one lacking
// y goes, leaving 2. Stroke points are divided by 10000 (5000 becomes 0.5) and widths by 10 (30
// becomes 3.0). An odd last number, here 7, has no partner and is ignored; a pair holding a string
// is skipped while the next pair, 2 and 3, is kept. A point without a width gets 0.
TEST(RemoteMarksTable, APeersCursorsMessageIsReadOnceWithItsBoundaries) {
  const struct {
    const char* name;
    const char* msg;
    const char* token;
    const char* cursors;
    size_t spotlights;
    const char* drawing;
    bool fades;
    const char* names;
    const char* shareId;
  } rows[] = {
      {"no token: nothing", R"({"cursors":[{"token":"a","x":1,"y":2}]})", "", "", 0, "", true,
       "", ""},
      {"not an object", R"([1,2])", "", "", 0, "", true, "", ""},
      {"one's own cursor is left out",
       R"({"session_token":"0","you":"me","cursors":[{"token":"me","x":0.1,"y":0.2},
           {"token":"b","x":0.3,"y":0.4,"active":false}]})",
       "0", "b@0.300000,0.400000 inactive;", 0, "", true, "display_cursors", ""},
      {"points need numbers",
       R"({"session_token":"7","cursors":[{"token":"a","x":"1","y":2},{"token":"c","y":1},5],
           "spotlights":[{"x":0.5,"y":0.5,"btn":3},{"x":0.5},{"x":0.1,"y":0.1}]})",
       "7", "", 2, "", true, "display_cursors", ""},
      {"strokes in pairs, widths where given",
       R"({"session_token":"7","drawing_fades":false,"names":"hide_names",
           "drawing":[{"op":"draw","points":[5000,2500,10000,0,7],"widths":[30]},
                      {"op":"clear"},{"op":"draw","points":["x",1,2,3]},4]})",
       "7",
       "", 0,
       "draw 0.500000,0.250000 w3.000000;draw 1.000000,0.000000 w0.000000;"
       "clear 0.000000,0.000000 w0.000000;draw 0.000200,0.000300 w0.000000;",
       false, "hide_names", ""},
      {"a further screen", R"({"session_token":"7","share_id":"s-2"})", "7", "", 0, "", true,
       "display_cursors", "s-2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new cache for each row keeps shapes from passing between cases.
    CursorShapeCache shapes;
    const RemoteMarks marks = ReadRemoteMarks(testsupport::Parse(row.msg), shapes);
    EXPECT_EQ(marks.token, row.token);
    EXPECT_EQ(Cursors(marks), row.cursors);
    EXPECT_EQ(marks.spotlights.size(), row.spotlights);
    EXPECT_EQ(Drawing(marks), row.drawing);
    // Without a token the message counts as unread, so the remaining fields are not compared; the
    // rows give them placeholder values.
    if (marks.token.empty()) continue;
    EXPECT_EQ(marks.drawingFades, row.fades);
    EXPECT_EQ(marks.names.toStdString(), row.names);
    EXPECT_EQ(marks.shareId.toStdString(), row.shareId);
  }
}

TEST(RemoteMarksTable, AShapeReferencedByIdIsLookedUpAfterTheMessagesOwnShapes) {
  // A 1x1 PNG.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  // Cursor "a" uses a shape that arrives in this same message, so shapes must be stored before
  // cursors are resolved. Cursor "b" names the unknown id 10 and must still appear, just without a
  // picture.
  const Json::Value msg = testsupport::Parse(
      R"({"session_token":"4","shapes":[{"id":9,"image":")" + png +
      R"(","hotspot_x":0,"hotspot_y":0}],"cursors":[{"token":"a","x":0,"y":0,"shape":9},
          {"token":"b","x":0,"y":0,"shape":10}]})");
  // One cache serves all three messages of this test; the later checks depend on what the first
  // message left in it.
  CursorShapeCache shapes;
  const RemoteMarks marks = ReadRemoteMarks(msg, shapes);
  EXPECT_EQ(Cursors(marks), "a@0.000000,0.000000 picture;b@0.000000,0.000000;");
  // Kept for the sender: a later message names it by id alone.
  const RemoteMarks later = ReadRemoteMarks(
      testsupport::Parse(R"({"session_token":"4","cursors":[{"token":"a","x":0,"y":0,"shape":9}]})"),
      shapes);
  EXPECT_EQ(Cursors(later), "a@0.000000,0.000000 picture;");
  // Another sender's ids are its own.
  const RemoteMarks other = ReadRemoteMarks(
      testsupport::Parse(R"({"session_token":"5","cursors":[{"token":"a","x":0,"y":0,"shape":9}]})"),
      shapes);
  // Id 9 is in the cache, but under sender "4". Looking it up by id alone would give sender "5" a
  // picture that belongs to someone else.
  EXPECT_EQ(Cursors(other), "a@0.000000,0.000000;");
}

// Presenters are matched by token while they share, but a return is recognised by name: in the
// last two rows Ann comes back under token "2".
TEST(SharingNoticesTable, NoNoticeEarlyNorForANameThatJustStopped) {
  using Names = QMap<QString, QString>;
  struct Step {
    Names names;
    // Milliseconds. The 10 s run from the step that finds the name gone: 31000 - 22000 = 9000
    // stays silent, while 32000 - 22000 = 10000 announces, so the limit itself already counts as
    // over. Measured from the last sighting at 20000, the first case would be 11 s and would
    // announce.
    qint64 at;
    // False in the first seconds of a session. A presenter seen then is still remembered, so a
    // later step with true does not announce it.
    bool oldEnough;
    QStringList announced;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } rows[] = {
      {"once per presenter",
       {{{{"1", "Ann"}}, 20000, true, {"1"}}, {{{"1", "Ann"}}, 21000, true, {}}}},
      {"none in the first seconds, and not later either",
       {{{{"1", "Ann"}}, 1000, false, {}}, {{{"1", "Ann"}}, 20000, true, {}}}},
      {"a name comes later",
       {{{{"1", ""}}, 20000, true, {}}, {{{"1", "Ann"}}, 21000, true, {"1"}}}},
      {"stopped and back within 10 s",
       {{{{"1", "Ann"}}, 20000, true, {"1"}},
        {{}, 22000, true, {}},
        {{{"2", "Ann"}}, 31000, true, {}}}},
      {"stopped and back after 10 s",
       {{{{"1", "Ann"}}, 20000, true, {"1"}},
        {{}, 22000, true, {}},
        {{{"2", "Ann"}}, 32000, true, {"2"}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The object remembers what it was told, so each row needs its own, and the steps of a row
    // must run in order.
    SharingNotices notices;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      const Step& step = row.steps[i];
      EXPECT_EQ(notices.NewPresenters(step.names, step.at, step.oldEnough), step.announced) << i;
    }
  }
  SharingNotices screens;
  // A screen without a title is held back, not counted as announced: "1/a" is reported by the next
  // call, once it is called "Notes", while "1/b" is not repeated.
  EXPECT_EQ(screens.NewExtraScreens({{"1/a", ""}, {"1/b", "Slides"}}, true), QStringList{"1/b"});
  EXPECT_EQ(screens.NewExtraScreens({{"1/a", "Notes"}, {"1/b", "Slides"}}, true),
            QStringList{"1/a"});
  // Gone and shown again: announced again.
  EXPECT_EQ(screens.NewExtraScreens({}, true), QStringList{});
  // Extra screens have no waiting time: the call takes no clock, and one empty call is enough for
  // "1/b" to be announced again.
  EXPECT_EQ(screens.NewExtraScreens({{"1/b", "Slides"}}, true), QStringList{"1/b"});
  // Early: counted as shown, never announced.
  SharingNotices early;
  EXPECT_EQ(early.NewExtraScreens({{"1/a", "Notes"}}, false), QStringList{});
  EXPECT_EQ(early.NewExtraScreens({{"1/a", "Notes"}}, true), QStringList{});
}

}  // namespace
