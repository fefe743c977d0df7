// The avatar pictures kept once drawn: a picture found again is the one drawing gives, each part
// of its key makes another picture, the bound holds, and nothing is painted into an image of no
// size.

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPixmap>

#include "avatar-test-support.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-picture-cache.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "toolkit-test-support.h"

namespace avatarpicturestest {
namespace {

void NoService() { setenv("VELNOR_AVATAR_BASE_URL", "", 1); }

QImage Pixels(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The Qt messages logged while `step` runs.
std::vector<std::string> Messages(const std::function<void()>& step) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> messages;
  seen = &messages;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        seen->push_back(text.toStdString());
      });
  step();
  qInstallMessageHandler(previous);
  seen = nullptr;
  return messages;
}

struct Drawn {
  const char* what;
  std::function<QPixmap()> draw;
};

// Pictures of every kind the avatars show, each drawn through the cache.
std::vector<Drawn> Kinds() {
  static const QPixmap photo = QPixmap::fromImage(toolkittest::RowPicture(120, 120));
  AvatarLook dot;
  dot.presence = true;
  dot.status = 1;
  AvatarLook washed;
  washed.presence = true;
  AvatarLook rounded;
  rounded.cornerRadius = 10;
  AvatarLook top;
  top.topRadius = 12;
  top.topInset = 4;
  return {
      {"initials round", [] { return AvatarManager::MakeInitialsPixmap("Ann Lee", 36, Qt::transparent, false); }},
      {"initials squared", [] { return AvatarManager::MakeInitialsPixmap("Ann Lee", 228, Qt::transparent, true); }},
      {"initials on a colour", [] { return AvatarManager::MakeInitialsPixmap("Bo", 48, QColor(10, 20, 30), false); }},
      {"presence dot", [=] {
         return DrawAvatar(AvatarManager::MakeInitialsPixmap("Ann Lee", 36, Qt::transparent, false), dot, QSize(36, 36), 1.0, false);
       }},
      {"washed out", [=] {
         return DrawAvatar(AvatarManager::MakeInitialsPixmap("Ann Lee", 36, Qt::transparent, false), washed, QSize(36, 36), 1.0, false);
       }},
      {"tile crop", [=] {
         return DrawAvatar(AvatarManager::MakeInitialsPixmap("Ann Lee", 228, Qt::transparent, true), rounded, QSize(228, 171), 1.0, false);
       }},
      {"tile crop stretched", [=] { return DrawAvatar(photo, rounded, QSize(60, 45), 1.0, true); }},
      {"top crop at ratio 2", [=] { return DrawAvatar(photo, top, QSize(40, 30), 2.0, true); }},
  };
}

TEST(AvatarPictureCacheTest, APictureFoundAgainIsTheOneDrawingGives) {
  toolkittest::App();
  NoService();
  for (const int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    toolkittest::ResetScheme(scheme);
    for (const Drawn& kind : Kinds()) {
      AvatarPictureCache::Clear();
      const QPixmap drawn = kind.draw();
      ASSERT_FALSE(drawn.isNull()) << kind.what;
      const QPixmap found = kind.draw();
      // The same picture, not drawn again...
      EXPECT_EQ(found.cacheKey(), drawn.cacheKey()) << kind.what;
      // ...and what a drawing from nothing gives, pixel for pixel, at the same ratio.
      AvatarPictureCache::Clear();
      const QPixmap fresh = kind.draw();
      EXPECT_NE(fresh.cacheKey(), drawn.cacheKey()) << kind.what;
      EXPECT_EQ(Pixels(found), Pixels(fresh)) << kind.what;
      EXPECT_EQ(found.devicePixelRatio(), fresh.devicePixelRatio()) << kind.what;
    }
  }
  toolkittest::ResetScheme(ColorManager::kLight);
}

TEST(AvatarPictureCacheTest, EveryPartOfTheKeyMakesAnotherPicture) {
  toolkittest::App();
  NoService();
  toolkittest::ResetScheme(ColorManager::kLight);
  AvatarPictureCache::Clear();
  const auto initials = [](const QString& text, int size, const QColor& background, bool squared) {
    return AvatarManager::MakeInitialsPixmap(text, size, background, squared);
  };
  const QPixmap base = initials("Ann Lee", 36, Qt::transparent, false);
  for (const QPixmap& other :
       {initials("Ann Leo", 36, Qt::transparent, false), initials("Ann Lee", 40, Qt::transparent, false),
        initials("Ann Lee", 36, QColor(255, 0, 0), false), initials("Ann Lee", 36, Qt::transparent, true)}) {
    EXPECT_NE(other.cacheKey(), base.cacheKey());
  }
  // The same text on another background shows it where the circle leaves the corners.
  EXPECT_NE(Pixels(initials("Ann Lee", 36, QColor(255, 0, 0), false)), Pixels(base));

  AvatarLook dot;
  dot.presence = true;
  dot.status = 1;
  const QPixmap shown = DrawAvatar(base, dot, QSize(36, 36), 1.0, false);
  AvatarLook busy = dot;
  busy.status = 2;
  AvatarLook ringed = dot;
  ringed.ringColor = QColor(0, 0, 255);
  AvatarLook plain;
  const QPixmap others[] = {
      DrawAvatar(base, busy, QSize(36, 36), 1.0, false),
      DrawAvatar(base, ringed, QSize(36, 36), 1.0, false),
      DrawAvatar(base, plain, QSize(36, 36), 1.0, false),
      DrawAvatar(base, dot, QSize(18, 18), 1.0, false),  // shown at ratio 2
      DrawAvatar(initials("Ann Leo", 36, Qt::transparent, false), dot, QSize(36, 36), 1.0, false),
  };
  for (const QPixmap& other : others) EXPECT_NE(other.cacheKey(), shown.cacheKey());
  EXPECT_NE(Pixels(others[0]), Pixels(shown));
  EXPECT_NE(Pixels(others[1]), Pixels(shown));
  EXPECT_EQ(others[3].devicePixelRatio(), 2.0);

  // The ring takes the surface's colour when it has none of its own: another scheme, another
  // ring; the washed-out grey follows the scheme too.
  AvatarLook washed;
  washed.presence = true;
  const QPixmap light_ring = DrawAvatar(base, dot, QSize(36, 36), 1.0, false);
  const QPixmap light_wash = DrawAvatar(base, washed, QSize(36, 36), 1.0, false);
  toolkittest::ResetScheme(ColorManager::kDark);
  EXPECT_NE(Pixels(DrawAvatar(base, dot, QSize(36, 36), 1.0, false)), Pixels(light_ring));
  EXPECT_NE(Pixels(DrawAvatar(base, washed, QSize(36, 36), 1.0, false)), Pixels(light_wash));
  toolkittest::ResetScheme(ColorManager::kLight);
  EXPECT_EQ(DrawAvatar(base, dot, QSize(36, 36), 1.0, false).cacheKey(), light_ring.cacheKey());

  // A stretched crop is drawn at the pixels shown, so the ratio is part of it.
  AvatarLook rounded;
  rounded.cornerRadius = 10;
  const QPixmap photo = QPixmap::fromImage(toolkittest::RowPicture(240, 240));
  const QPixmap at1 = DrawAvatar(photo, rounded, QSize(60, 45), 1.0, true);
  const QPixmap at2 = DrawAvatar(photo, rounded, QSize(60, 45), 2.0, true);
  EXPECT_EQ(at1.size(), QSize(60, 45));
  EXPECT_EQ(at2.size(), QSize(120, 90));
  // A picture changed in place is another picture.
  QPixmap edited = photo;
  edited.fill(Qt::green);
  EXPECT_NE(Pixels(DrawAvatar(edited, rounded, QSize(60, 45), 1.0, true)), Pixels(at1));
}

TEST(AvatarPictureCacheTest, PastTheBoundTheLeastRecentlyUsedGo) {
  toolkittest::App();
  NoService();
  AvatarPictureCache::Clear();
  // 36 x 36 ARGB: 5,184 bytes a picture; room for three.
  AvatarPictureCache::SetLimit(3 * 36 * 36 * 4);
  const QPixmap first = AvatarManager::MakeInitialsPixmap("One", 36, Qt::transparent, false);
  AvatarManager::MakeInitialsPixmap("Two", 36, Qt::transparent, false);
  AvatarManager::MakeInitialsPixmap("Three", 36, Qt::transparent, false);
  // "One" used again: "Two" is now the oldest and goes for "Four".
  EXPECT_EQ(AvatarManager::MakeInitialsPixmap("One", 36, Qt::transparent, false).cacheKey(),
            first.cacheKey());
  const QPixmap two = AvatarManager::MakeInitialsPixmap("Two", 36, Qt::transparent, false);
  const QPixmap three = AvatarManager::MakeInitialsPixmap("Three", 36, Qt::transparent, false);
  AvatarManager::MakeInitialsPixmap("Four", 36, Qt::transparent, false);
  EXPECT_EQ(AvatarPictureCache::Count(), 3);
  EXPECT_LE(AvatarPictureCache::Bytes(), 3 * 36 * 36 * 4);
  EXPECT_EQ(AvatarManager::MakeInitialsPixmap("Three", 36, Qt::transparent, false).cacheKey(),
            three.cacheKey());
  EXPECT_NE(AvatarManager::MakeInitialsPixmap("One", 36, Qt::transparent, false).cacheKey(),
            first.cacheKey());
  // One picture larger than the bound is still kept until the next.
  AvatarManager::MakeInitialsPixmap("Large", 400, Qt::transparent, true);
  EXPECT_EQ(AvatarPictureCache::Count(), 1);
  AvatarPictureCache::SetLimit(AvatarPictureCache::kDefaultLimitBytes);
  (void)two;
}

// A tile squeezed to a line: its crop has no pixel row. Nothing is drawn and no painter is
// started on an empty image.
TEST(AvatarPictureCacheTest, NoPaintIntoAnImageOfNoSize) {
  toolkittest::App();
  NoService();
  AvatarPictureCache::Clear();
  AvatarLook rounded;
  rounded.cornerRadius = 10;
  const QPixmap small = QPixmap::fromImage(toolkittest::RowPicture(8, 8));
  const QPixmap large = QPixmap::fromImage(toolkittest::RowPicture(64, 64));
  struct Case {
    QPixmap picture;
    QSize size;
    bool stretched;
  };
  const Case cases[] = {
      {large, QSize(40, 0), false}, {large, QSize(40, 0), true}, {small, QSize(40, 1), false},
      {small, QSize(40, 1), true},  {large, QSize(0, 0), true},
  };
  for (const Case& each : cases) {
    QPixmap shown;
    const auto messages = Messages([&] {
      shown = DrawAvatar(each.picture, rounded, each.size, 1.0, each.stretched);
    });
    EXPECT_TRUE(shown.isNull()) << each.size.width() << "x" << each.size.height();
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
  // Initials of one and two pixels: no font size to give, and none given.
  for (const int size : {1, 2}) {
    QPixmap made;
    const auto logged = Messages([&] {
      made = AvatarManager::MakeInitialsPixmap("Ann Lee", size, Qt::transparent, true);
    });
    EXPECT_EQ(made.size(), QSize(size, size));
    EXPECT_TRUE(logged.empty()) << logged.front();
  }
  // The tile's way there: drawn at a size, then squeezed below a pixel row.
  AvatarWidget widget(QSize(40, 30), false);
  widget.SetCornerRadius(10);
  widget.SetName("Ann Lee", Qt::transparent, true);
  ASSERT_FALSE(widget.Shown().isNull());
  const auto messages = Messages([&] { widget.SetAvatarSize(QSize(40, 0)); });
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_TRUE(widget.Shown().isNull());
}

}  // namespace
}  // namespace avatarpicturestest
