// Where a participant row's parts sit, as its layout says: the avatar 20 px in and centred, the
// indicator line before a spacing of 8 px and "More" 20 px from the right edge; the input-token
// and screen pictures before the microphone. The same whether the parts that show later (those
// two pictures, "More") were there before the row was laid out or came after it.

#include <functional>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "gui/host-session/user-list-item-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "support/json.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using testsupport::Parse;
using toolkittest::ProcessEventsUntil;

// Width of the test window and, as the column has no margins, of the row once it is laid out. The
// distances to the right edge below add up to it.
constexpr int kWidth = 480;

// The JSON is put together as text, so a token or name with a quote or backslash in it would not
// parse. The flag goes in bare, as true or false, to be read as a boolean.
Json::Value User(const std::string& token, const std::string& name, bool token_held) {
  return Parse(R"({"session_token":")" + token + R"(","username":")" + name +
               R"(","privileges":"user","audio_input_state":"muted","input_token":)" +
               (token_held ? "true" : "false") + "}");
}

// The row must be an ancestor of the child, however deeply nested, for mapTo to work.
// QRect::right() is the last pixel inside, left + width - 1, so the checks add 1 to get the edge.
QRect In(const QWidget* child, const QWidget* row) {
  return QRect(child->mapTo(row, QPoint(0, 0)), child->size());
}

class UserRowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(testsupport::OffscreenApp(), nullptr); }
};

TEST_F(UserRowLayoutTest, PartsMadeBeforeOrAfterTheLayoutSitWhereTheLineSays) {
  using Step = std::function<void(UserListItemWidget*)>;
  const Step nothing = [](UserListItemWidget*) {};
  const Step more = [](UserListItemWidget* row) { row->MoreButton(); };
  const Step present = [](UserListItemWidget* row) { row->SetSharing(true, false); };
  const Step hold = [](UserListItemWidget* row) { row->SetInputToken(true); };
  const Step all = [&](UserListItemWidget* row) {
    more(row);
    present(row);
    hold(row);
  };
  // Each case names the step that makes its parts, and its flags say which of those parts are then
  // measured.
  const struct {
    const char* name;
    Step step;
    bool more, sharing, token;
  } kCases[] = {
      {"nothing shown", nothing, false, false, false},
      {"More made", more, true, false, false},
      {"presenting", present, false, true, false},
      {"holding the token", hold, false, false, true},
      {"all of them", all, true, true, true},
  };
  for (const auto& c : kCases) {
    // Both orders expect the same positions, so a part inserted into a finished layout must land
    // where an early one does.
    for (const bool late : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (late ? ", after the layout" : ", before the layout"));
      QWidget window;
      window.resize(kWidth, 200);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      auto* list = new UserListWidget();
      column->addWidget(list);
      column->addStretch();
      list->AddUser(User("a", "Ann", false));
      UserListItemWidget* row = list->FindUser("a");
      if (!late) c.step(row);
      window.show();
      ASSERT_TRUE(ProcessEventsUntil([&] { return row->width() == kWidth; }));
      if (late) {
        c.step(row);
        // The step posts its layout requests instead of carrying them out. Delivering them and
        // activating the layout brings the positions up to date before they are read.
        QCoreApplication::sendPostedEvents();
        row->layout()->activate();
      }
      const QRect mic = In(row->MicrophoneIndicator(), row);
      // From the right edge: 480 - 20 - 32 - 5 - 8 = 415 is where the quality indicator ends. Ten
      // pixels of spacing then put the microphone's end at 405 and, 20 px wide, its start at 385.
      const QRect quality = In(row->QualityIndicator(), row);
      // "More" keeps its place while hidden, made or not.
      EXPECT_EQ(quality.right() + 1 + 8 + 5 + 32 + 20, kWidth) << "quality at " << quality.x();
      EXPECT_EQ(mic.right() + 1 + 10, quality.left());
      EXPECT_EQ(mic.size(), QSize(20, 32));
      if (c.more) {
        const QRect button = In(row->MoreButton(), row);
        EXPECT_EQ(button.right() + 1 + 20, kWidth);
        EXPECT_EQ(button.size(), QSize(32, 32));
        EXPECT_FALSE(row->MoreButton()->isVisible());
      }
      // The edge the next picture must end 10 px before. It moves left past the sharing picture
      // when there is one, so the token is measured from the microphone alone or from the sharing
      // picture.
      int left = mic.left();
      if (c.sharing) {
        const QRect sharing = In(row->SharingIndicator(), row);
        EXPECT_TRUE(row->SharingIndicator()->isVisible());
        EXPECT_EQ(sharing.right() + 1 + 10, left);
        left = sharing.left();
      }
      if (c.token) {
        const QRect token = In(row->InputTokenIndicator(), row);
        EXPECT_TRUE(row->InputTokenIndicator()->isVisible());
        EXPECT_EQ(token.right() + 1 + 10, left);
      }
      // The avatar: 36 px, 20 px in, in the row's vertical middle, before the name.
      const QRect avatar = row->AvatarRect();
      EXPECT_EQ(avatar, QRect(20, avatar.y(), 36, 36));
      // Doubled to stay in whole numbers. In a 56 px row with the avatar at y = 10, center().y()
      // is 27 and 2 * 27 + 1 - 56 = -1. The limit of 2 allows one pixel off the middle.
      EXPECT_LE(std::abs(2 * avatar.center().y() + 1 - row->height()), 2) << avatar.y();
      EXPECT_EQ(avatar.right() + 1 + 5, In(row->NameLabel(), row).left());
    }
  }
}

// The row shows the avatar a round 36 px avatar widget of the participant shows, over the row's
// surface.
TEST_F(UserRowLayoutTest, TheAvatarIsTheOneAnAvatarWidgetShows) {
  // The first user has a name and no email, the second an empty name and an email, so the row must
  // pick its avatar from the same field as the widget.
  const struct {
    const char* user;
  } kCases[] = {
      {R"({"session_token":"a","username":"Ann Lee","privileges":"user"})"},
      {R"({"session_token":"b","username":"","email":"bo@example.com","privileges":"user"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    const Json::Value user = Parse(c.user);
    QWidget window;
    window.resize(kWidth, 100);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* list = new UserListWidget();
    column->addWidget(list);
    column->addStretch();
    list->AddUser(user);
    UserListItemWidget* row = list->FindUser(QString::fromStdString(user["session_token"].asString()));
    window.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return row->width() == kWidth; }));

    AvatarWidget avatar(QSize(36, 36), false);
    avatar.SetUser(QString::fromStdString(user.get("email", "").asString()),
                   QString::fromStdString(user["username"].asString()), Qt::transparent, false);
    ASSERT_FALSE(avatar.Shown().isNull());
    // Compared as images because QPixmap has no equality operator.
    EXPECT_EQ(row->AvatarPicture().toImage(), avatar.Shown().toImage());

    QImage expected(QSize(36, 36), QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(ColorManager::Instance()->Color(PaletteColor::Surface)));
    {
      // The scope ends the painter, and with it the painting, before the image is compared.
      QPainter painter(&expected);
      painter.drawPixmap(0, 0, avatar.Shown());
    }
    // QImage takes images of different formats as unequal, so the grab is converted to the format
    // of the expected picture.
    const QImage shown = row->grab(row->AvatarRect()).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shown, expected);
  }
}

}  // namespace
