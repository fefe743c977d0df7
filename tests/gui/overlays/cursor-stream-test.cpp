// The cursors stream without a window: a fake source stands for the pointers and the shares,
// and the messages and looks the stream writes are read as the viewers get them.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "gui/overlays/cursor-stream.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// The rectangle is in desktop pixels, the same space as the points given to PointerMoved: in
// Area(2000, 0, 200, 100) a pointer at x = 2050 is a quarter of the way across.
SharableResourceDescription Area(int left, int top, int width, int height) {
  SharableResourceDescription area;
  area.left = left;
  area.top = top;
  area.width = width;
  area.height = height;
  return area;
}

// Answers from public members, so a test changes what the stream sees by assigning one of them. It
// has no link back to the stream: after such a change the test has to prompt the stream itself,
// with LooksChanged or Flush.
class FakeSource : public CursorStreamSource {
 public:
  std::vector<CursorShare> ExtraCursorShares() const override { return extras; }
  CursorShare MainCursorShare() const override { return main; }
  Json::Value DescribeCursor(const QString& token) const override {
    // A token without an entry is described by a null value, not by an empty object.
    const auto found = cursors.find(token);
    return found == cursors.end() ? Json::Value() : found->second;
  }
  QString ShowNamesCursors() const override { return names; }
  bool PointerTool(const QString& token, QString* tool, QColor* colour) const override {
    const auto found = tools.find(token);
    // Without a tool both outputs stay as the caller left them. With one, the colour is red
    // whatever the token, which the expected looks spell as "#FF0000".
    if (found == tools.end()) return false;
    *tool = found->second;
    *colour = QColor(Qt::red);
    return true;
  }
  std::set<QString> LookTokens() const override { return lookTokens; }

  std::vector<CursorShare> extras;
  CursorShare main;
  std::map<QString, Json::Value> cursors;
  QString names = QStringLiteral("always");
  std::map<QString, QString> tools;
  std::set<QString> lookTokens;
};

class CursorStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The period's timer needs an event loop; no window is made.
    ASSERT_NE(testsupport::OffscreenApp(), nullptr);
    // Round numbers keep the fractions readable: the point (250, 125) becomes 250 / 1000 = 0.25
    // and 125 / 500 = 0.25.
    source_.main.resource = Area(0, 0, 1000, 500);
    // The overlay and its fading are what the main share's "drawing_fades" reports; a share left
    // without an overlay is expected to have no such member at all.
    source_.main.overlay = true;
    source_.main.fades = true;
    source_.cursors["t1"] = Parse(R"({"name":"Ann","color":"#FF0000"})");
    // "0" is our own pointer. Its description says "system", which the stream is expected to
    // replace by a shape id once it has the cursor's picture.
    source_.cursors["0"] = Parse(R"({"name":"Me","system":true})");
    QObject::connect(&stream_, &CursorStream::CursorsSignal,
                     [this](const Json::Value& message) { messages_.push_back(message); });
    QObject::connect(&stream_, &CursorStream::CursorShapeSignal,
                     [this](const QString& token, const Json::Value& shape) {
                       shapes_.emplace_back(token.toStdString(), shape);
                     });
  }
  // The message of the share `id` in what was written ("" for the main share).
  const Json::Value* MessageOf(const std::string& id) const {
    // The main share's message has no "share_id", so the default "" makes it match an empty id.
    // The first match wins, and the pointer leads into messages_: it is valid only until the next
    // message arrives or the vector is cleared.
    for (const Json::Value& message : messages_) {
      if (message.get("share_id", "").asString() == id) return &message;
    }
    return nullptr;
  }

  // Declared before stream_, which is given its address: members are built in this order and
  // destroyed in reverse, so the source outlives the stream.
  FakeSource source_;
  CursorStream stream_{&source_};
  std::vector<Json::Value> messages_;
  std::vector<std::pair<std::string, Json::Value>> shapes_;
};

TEST_F(CursorStreamTest, NothingIsStreamedUntilTheViewersAskAndTheTimerWritesThePeriod) {
  // Differs from the point sent after the request: had this one been written, x would read 0.5
  // instead of 0.25.
  stream_.PointerMoved("t1", QPointF(500, 250));
  stream_.Flush();
  EXPECT_TRUE(messages_.empty()) << "the pointers stay in the shared screen";

  QSignalSpy composed(&stream_, &CursorStream::ComposedChangedSignal);
  stream_.RequestComposed(true);
  ASSERT_EQ(composed.count(), 1);
  EXPECT_TRUE(composed.at(0).at(0).toBool());
  EXPECT_TRUE(stream_.Composed());
  stream_.PointerMoved("t1", QPointF(250, 125));
  // The period's timer writes without being asked.
  QSignalSpy written(&stream_, &CursorStream::CursorsSignal);
  // Runs the event loop until the first message, for at most five seconds. No Flush is called, so
  // the message can come only from the timer, and the count of one below also covers everything
  // since the request.
  ASSERT_TRUE(written.wait(5000));
  ASSERT_EQ(messages_.size(), 1u);
  const Json::Value& message = messages_[0];
  EXPECT_FALSE(message.isMember("share_id"));
  EXPECT_EQ(message["names"].asString(), "always");
  ASSERT_EQ(message["cursors"].size(), 1u);
  EXPECT_EQ(message["cursors"][0]["token"].asString(), "t1");
  EXPECT_DOUBLE_EQ(message["cursors"][0]["x"].asDouble(), 0.25);
  EXPECT_DOUBLE_EQ(message["cursors"][0]["y"].asDouble(), 0.25);
  EXPECT_EQ(message["cursors"][0]["name"].asString(), "Ann");
  EXPECT_TRUE(message["drawing_fades"].asBool());
}

TEST_F(CursorStreamTest, EachShareGetsThePointersAndClicksInsideItInItsOwnCoordinates) {
  CursorShare extra;
  extra.id = "w1";
  // Starts at x = 2000, outside the main share's 0 to 1000, so a pointer over this window tells
  // the two shares' rules apart.
  extra.resource = Area(2000, 0, 200, 100);
  extra.size = QSize(200, 100);
  source_.extras = {extra};
  stream_.RequestComposed(true);
  messages_.clear();
  stream_.PointerMoved("t1", QPointF(2050, 25));
  stream_.PointerMoved("0", QPointF(100, 100));
  // (2100 - 2000) / 200 gives the 0.5 expected below, while the pointer at 2050 gives 0.25.
  stream_.SpotlightAdded(1, 2100, 50);
  stream_.Flush();
  const Json::Value* w1 = MessageOf("w1");
  ASSERT_NE(w1, nullptr);
  EXPECT_EQ((*w1)["width"].asInt(), 200);
  ASSERT_EQ((*w1)["cursors"].size(), 1u) << "only the pointer inside the window";
  EXPECT_DOUBLE_EQ((*w1)["cursors"][0]["x"].asDouble(), 0.25);
  ASSERT_EQ((*w1)["spotlights"].size(), 1u);
  EXPECT_DOUBLE_EQ((*w1)["spotlights"][0]["x"].asDouble(), 0.5);
  EXPECT_FALSE(w1->isMember("drawing_fades")) << "no overlay over it";
  // The main share covers the whole desktop: both pointers, and the click.
  const Json::Value* main = MessageOf("");
  ASSERT_NE(main, nullptr);
  // The pointer at x = 2050 lies beyond the main share's 1000 pixels and is still expected here:
  // unlike an extra share, the main one does not leave out pointers beyond its rectangle.
  EXPECT_EQ((*main)["cursors"].size(), 2u);
  EXPECT_EQ((*main)["spotlights"].size(), 1u);
  // The clicks are of one period only.
  messages_.clear();
  // The pointers have not left, so this period still has a message; only the click is gone from
  // it.
  stream_.Flush();
  ASSERT_NE(MessageOf(""), nullptr);
  EXPECT_FALSE(MessageOf("")->isMember("spotlights"));
}

TEST_F(CursorStreamTest, TheLocalCursorsPictureGoesOnceAndThenByItsId) {
  stream_.RequestComposed(true);
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::black);
  // The 7 comes back as the shape's id and the 2.0 as the scale of the cursor that refers to it.
  stream_.LocalCursorChanged(picture, 1, 2, 7, 2.0);
  stream_.PointerMoved("0", QPointF(10, 10));
  messages_.clear();
  stream_.Flush();
  // The second period has to refer to shape 7 without carrying the picture, which the viewers hold
  // since the first.
  stream_.Flush();
  ASSERT_EQ(messages_.size(), 2u);
  ASSERT_EQ(messages_[0]["shapes"].size(), 1u);
  EXPECT_EQ(messages_[0]["shapes"][0]["id"].asInt(), 7);
  EXPECT_FALSE(messages_[1].isMember("shapes"));
  for (const Json::Value& message : messages_) {
    ASSERT_EQ(message["cursors"].size(), 1u);
    EXPECT_EQ(message["cursors"][0]["shape"].asInt(), 7);
    EXPECT_DOUBLE_EQ(message["cursors"][0]["scale"].asDouble(), 2.0);
    // The source still describes "0" as the system cursor; with a shape to show, that mark is left
    // out.
    EXPECT_FALSE(message["cursors"][0].isMember("system"));
  }
  // Asked again, the viewers get the picture again.
  stream_.RequestComposed(true);
  // Emptied after the renewed request, so the picture counted below is in the message of the next
  // Flush.
  messages_.clear();
  stream_.Flush();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0]["shapes"].size(), 1u);
}

TEST_F(CursorStreamTest, AnEmptyPeriodIsWrittenOnceAfterPointersLeave) {
  stream_.RequestComposed(true);
  stream_.PointerMoved("t1", QPointF(10, 10));
  messages_.clear();
  stream_.Flush();
  stream_.ForgetPeer("t1");
  stream_.Flush();
  stream_.Flush();
  // Three periods make two messages: one with the pointer, one with an empty list that tells the
  // viewers to drop it, and none for the third, where nothing has changed.
  ASSERT_EQ(messages_.size(), 2u) << "the viewers drop the pointer, then nothing more";
  EXPECT_EQ(messages_[1]["cursors"].size(), 0u);
}

TEST_F(CursorStreamTest, StrokesGoOutWhileComposedAndTheViewersClearThemWhenItEnds) {
  stream_.DrawingOperated("t1", "draw", QPointF(0.5, 0.5), 2, Qt::red);
  stream_.Flush();
  EXPECT_TRUE(messages_.empty()) << "strokes stay in the shared screen";
  stream_.RequestComposed(true);
  stream_.MainOverlaySizeChanged(QSize(1000, 500));
  stream_.DrawingOperated("t1", "draw", QPointF(0.5, 0.5), 2, Qt::red);
  stream_.DrawingOperated("t1", "draw", QPointF(0.6, 0.5), 2, Qt::red);
  // The source does not list "w1" yet. The operation is kept under the share's id and goes out
  // once the share is there at the next Flush.
  stream_.ExtraDrawingOperated("w1", 100, "t1", "erase", QPointF(0.1, 0.1), 4, Qt::red);
  CursorShare extra;
  extra.id = "w1";
  extra.resource = Area(2000, 0, 200, 100);
  source_.extras = {extra};
  messages_.clear();
  stream_.Flush();
  ASSERT_NE(MessageOf(""), nullptr);
  // A reference into messages_, so it must not be used after the vector is cleared further down.
  const Json::Value& drawing = (*MessageOf(""))["drawing"];
  ASSERT_EQ(drawing.size(), 1u) << "one stroke";
  // Points are x, y pairs in ten-thousandths of the picture: 0.6 becomes 6000. Both samples share
  // one element because token and operation are the same.
  EXPECT_EQ(drawing[0]["points"], Parse("[5000,5000,6000,5000]"));
  EXPECT_EQ(drawing[0]["color"].asString(), "#FF0000");
  ASSERT_NE(MessageOf("w1"), nullptr);
  EXPECT_EQ((*MessageOf("w1"))["drawing"][0]["op"].asString(), "erase");
  // Ended: the main share's viewers drop what they drew, at once.
  QSignalSpy composed(&stream_, &CursorStream::ComposedChangedSignal);
  // Emptied before the request ends, because the clearing is written inside RequestComposed(false)
  // itself, without a Flush.
  messages_.clear();
  stream_.RequestComposed(false);
  EXPECT_FALSE(composed.at(0).at(0).toBool());
  ASSERT_NE(MessageOf(""), nullptr);
  EXPECT_EQ((*MessageOf(""))["drawing"], Parse(R"([{"op":"clear_all"}])"));
  // An extra share's clearing waits for the next period.
  stream_.ClearExtraDrawing("w1");
  messages_.clear();
  // Composing is already off here, and the extra share's clearing still has to go out.
  stream_.Flush();
  ASSERT_NE(MessageOf("w1"), nullptr);
  EXPECT_EQ((*MessageOf("w1"))["drawing"], Parse(R"([{"op":"clear_all"}])"));
}

TEST_F(CursorStreamTest, EachViewerIsToldItsPointersLookOnlyWhenItChanges) {
  source_.lookTokens = {"t1", "t2", "0"};
  source_.tools = {{"t1", "pen"}, {"0", "pen"}};  // t2 has no pointer of its own
  stream_.MainOverlaySizeChanged(QSize(800, 600));
  stream_.LooksChanged();
  // Of the three tokens only t1 is told: PointerTool answers false for t2, and "0" is our own
  // pointer, with no viewer behind it to tell.
  ASSERT_EQ(shapes_.size(), 1u) << "not composed: the tool is not told";
  EXPECT_EQ(shapes_[0].first, "t1");
  EXPECT_TRUE(shapes_[0].second.isNull());
  shapes_.clear();
  stream_.RequestComposed(true);
  // The request alone makes the stream look again, without LooksChanged: the null look from before
  // turns into the pen, with the overlay size set earlier.
  ASSERT_EQ(shapes_.size(), 1u);
  EXPECT_EQ(shapes_[0].second, Parse(R"({"tool":"pen","color":"#FF0000","width":800,"height":600})"));
  shapes_.clear();
  stream_.LooksChanged();
  EXPECT_TRUE(shapes_.empty()) << "unchanged";
  // A new overlay size tells every look again.
  stream_.MainOverlaySizeChanged(QSize(400, 300));
  // Width and height are part of the look, so a new size makes it differ from the last one told
  // although the tool is the same.
  ASSERT_EQ(shapes_.size(), 1u);
  EXPECT_EQ(shapes_[0].second["width"].asInt(), 400);
}

TEST_F(CursorStreamTest, TheSteeringPeerGetsOurCursorsPictureOnceAndLosesItWhenTheTokenMoves) {
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::black);
  // The picture is known before the token moves, so the peer can be sent it as soon as it gets the
  // token.
  stream_.LocalCursorChanged(picture, 0, 0, 3, 1.0);
  stream_.InputTokenMoved("t1");
  ASSERT_EQ(shapes_.size(), 1u);
  EXPECT_EQ(shapes_[0].first, "t1");
  EXPECT_EQ(shapes_[0].second["id"].asInt(), 3);
  const Json::Value first = shapes_[0].second;
  // The same picture again: only its id.
  stream_.LocalCursorChanged(picture, 0, 0, 3, 1.0);
  // A repeated picture is still announced, but the peer already holds id 3 and gets only the id
  // and the scale.
  ASSERT_EQ(shapes_.size(), 2u);
  EXPECT_EQ(shapes_[1].second, Parse(R"({"id":3,"scale":1.0})"));
  EXPECT_GT(first.size(), shapes_[1].second.size());
  // The token comes back to us: the peer's pointer is its own again.
  stream_.InputTokenMoved("0");
  ASSERT_EQ(shapes_.size(), 3u);
  // The message goes to the peer that lost the token, not to the new owner; the null look gives it
  // back its own pointer.
  EXPECT_EQ(shapes_[2].first, "t1");
  EXPECT_TRUE(shapes_[2].second.isNull());
}

// AppendDrawingOperation is static and works on the list it is handed, so these cases need neither
// a stream nor an application.
TEST(DrawingOperationTest, AStrokeGoesOnInItsLastElementDroppingPointsCloserThanAPixel) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QPointF>> operations;  // (op, position), token t1
    int width_px;
    const char* expected;
  };
  // With a picture 100 pixels wide, a step of 0.005 both ways is about 0.7 pixels and is dropped,
  // while 0.02 is 2 pixels and is kept. Pen width 2 is written as 20. An eraser after a pen opens
  // a new element even at the same point and has no widths; "stop" keeps just its token.
  const std::vector<Case> cases = {
      {"one point", {{"draw", QPointF(0.5, 0.25)}}, 100,
       R"([{"op":"draw","token":"t1","color":"#FF0000","points":[5000,2500],"widths":[20]}])"},
      {"closer than a pixel", {{"draw", QPointF(0.5, 0.5)}, {"draw", QPointF(0.505, 0.505)}}, 100,
       R"([{"op":"draw","token":"t1","color":"#FF0000","points":[5000,5000],"widths":[20]}])"},
      {"a pixel away", {{"draw", QPointF(0.5, 0.5)}, {"draw", QPointF(0.52, 0.5)}}, 100,
       R"([{"op":"draw","token":"t1","color":"#FF0000","points":[5000,5000,5200,5000],
            "widths":[20,20]}])"},
      {"an eraser after a pen", {{"draw", QPointF(0, 0)}, {"erase", QPointF(0, 0)}}, 100,
       R"([{"op":"draw","token":"t1","color":"#FF0000","points":[0,0],"widths":[20]},
           {"op":"erase","token":"t1","color":"#FF0000","points":[0,0]}])"},
      {"another operation", {{"stop", QPointF(0, 0)}}, 100, R"([{"op":"stop","token":"t1"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One list per case, kept across its operations: the last element in it decides whether a
    // stroke goes on or a new element starts.
    Json::Value operations;
    for (const auto& [op, position] : c.operations) {
      CursorStream::AppendDrawingOperation(&operations, c.width_px, "t1", op, position, Qt::red, 2);
    }
    EXPECT_EQ(operations, Parse(c.expected));
  }
}

}  // namespace
