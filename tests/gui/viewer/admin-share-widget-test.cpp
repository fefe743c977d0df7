// The host share administration control: what its button shows for each sharing state, the
// peer pictures it refuses to decode, the elided titles, and real clicks by a non-administrator
// and by an administrator whose menu fills while it is open.

#include "gui/viewer/admin-share-widget.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "bar-test-support.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/viewer/elided-label.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer/peer-picture.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::PngBase64;
using toolkittest::ProcessEventsUntil;


// A small PNG whose header announces another size (the pixels stay small).
std::string PngAnnouncing(int width, int height) {
  // Starts from a valid 4 x 4 picture and overwrites just the two size fields of its header, so
  // the data stays short whatever size it claims.
  QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(PngBase64(4, 4)));
  for (int i = 0; i < 4; ++i) {
    // In a PNG the width lies at bytes 16 to 19 and the height at 20 to 23, highest byte first.
    // For 5000, which is 0x1388, the shifts of 24, 16, 8 and 0 write 00 00 13 88.
    bytes[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xff);
    bytes[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xff);
  }
  return bytes.toBase64().toStdString();
}

// Compared as images, because QImage's equality looks at the contents and not at which object
// holds them.
bool SamePicture(const QPixmap& a, const QPixmap& b) { return a.toImage() == b.toImage(); }

TEST(PeerPictureTest, OnlySmallCheckedPngsAreDecoded) {
  // The application has to exist before the first picture is decoded, since a QPixmap needs a
  // running GUI application.
  toolkittest::App();
  // The limit is tried on each side separately: 256 passes, while 257 fails as a width with height
  // 8 and as a height with width 8.
  const struct {
    const char* name;
    std::string base64;
    bool decoded;
  } kCases[] = {
      {"a 16 x 16 PNG", PngBase64(16, 16), true},
      {"256 x 256, the largest", PngBase64(256, 256), true},
      {"257 wide", PngBase64(257, 8), false},
      {"257 high", PngBase64(8, 257), false},
      {"a header announcing 100000 x 100000", PngAnnouncing(100000, 100000), false},
      {"empty", "", false},
      {"not base64", "%%%%", false},
      {"base64 of text", QByteArray("hello").toBase64().toStdString(), false},
      {"beyond 1 MiB of base64", std::string(kMaximumPeerPictureBase64 + 4, 'A'), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A refused picture comes back as a null pixmap, which is the one sign of failure a caller
    // gets.
    EXPECT_EQ(!DecodePeerPicture(c.base64).isNull(), c.decoded);
  }
}

TEST(ElidedLabelTest, ALongTitleIsCutWithAnEllipsisAndWideningShowsMore) {
  toolkittest::App();
  NCElidedLabel label;
  label.resize(80, 20);
  label.show();  // a hidden widget gets its resize events only when shown
  // The title looks like markup on purpose: as plain text its tags must appear as typed and count
  // towards the width.
  label.SetFullText("<b>A rather long application title</b>");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.FullText(), "<b>A rather long application title</b>");
  const QString narrow = label.Elided();
  EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
  EXPECT_TRUE(narrow.startsWith("<b>A"));
  // The same label is widened from 80 to 160 and then to 2000 pixels without setting the text
  // again. This works only if each cut starts from the full text, not from the text already
  // shortened.
  label.resize(160, 20);
  EXPECT_GT(label.Elided().size(), narrow.size());
  label.resize(2000, 20);
  // With room for the whole title no ellipsis is left, so the elided text equals the full one.
  EXPECT_EQ(label.Elided(), label.FullText());
}

// For tests that set state and read it back without real clicks, so the application is enough and
// no display of their own is needed.
class AdminShareTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

// The button's picture for each sharing state (before the badge's notch is cut).
TEST_F(AdminShareTest, TheButtonShowsWhatTheHostShares) {
  // The same picture as in the row "a window with its icon", decoded here to serve as the expected
  // result.
  const QPixmap windowIcon = DecodePeerPicture(PngBase64(32, 32, Qt::blue));
  const struct {
    const char* name;
    std::string data;
    const char* mode;
    const char* picture;  // resource, or empty for the shared window's own icon
  } kCases[] = {
      {"nothing", R"({"current_state":{"grab_info":{"grab_mode":"None"}}})", "None", ":/share/headphone"},
      {"a screen", R"({"current_state":{"grab_info":{"grab_mode":"Desktop"}}})", "Desktop", ":/share/screen"},
      {"an area", R"({"current_state":{"grab_info":{"grab_mode":"ScreenArea"}}})", "ScreenArea", ":/share/selector"},
      {"a window with its icon",
       R"({"current_state":{"grab_info":{"grab_mode":"Window"},"shared_window_icon":")" +
           PngBase64(32, 32, Qt::blue) + R"("}})",
       "Window", ""},
      {"a window whose icon is not a PNG",
       R"({"current_state":{"grab_info":{"grab_mode":"Window"},"shared_window_icon":"bm90IGEgcG5n"}})",
       "Window", ":/share/window"},
      {"a window whose icon is too large",
       R"({"current_state":{"grab_info":{"grab_mode":"Window"},"shared_window_icon":")" +
           PngBase64(300, 20) + R"("}})",
       "Window", ":/share/window"},
      {"no current state", R"({})", "", ":/share/screen"},
      {"a grab mode of the wrong type", R"({"current_state":{"grab_info":{"grab_mode":3}}})", "", ":/share/screen"},
  };
  // Each case gets a new widget, so an icon or a mode from the row before can't carry over.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    NCAdminShareWidget widget;
    widget.SetSharingState(testsupport::Parse(c.data));
    // The mode survives a refused icon: a 300 x 20 picture is over the 256 limit, yet the mode
    // stays "Window". A missing state or a grab mode that is a number gives an empty mode and the
    // screen picture.
    EXPECT_EQ(widget.GrabMode(), c.mode);
    QPixmap expected;
    if (std::string(c.picture).empty()) {
      ASSERT_FALSE(widget.SharedWindowIcon().isNull());
      // The 32 x 32 icon shrinks to 16 x 16. The comparison is by pixel, so the scaling here has
      // to use the same mode as the widget's, or the edges would differ.
      expected = windowIcon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
      EXPECT_TRUE(widget.SharedWindowIcon().isNull());
      expected = IconPixmap(c.picture, {16, 16});
    }
    // The widget's picture already has the notch for its badge, so the expected one is cut in the
    // same way before comparing.
    EXPECT_TRUE(SamePicture(widget.ShareIcon()->pixmap(), CutBadgeNotch(expected)));
  }
}

TEST_F(AdminShareTest, TheTooltipNamesTheHostAsText) {
  NCAdminShareWidget widget;
  EXPECT_EQ(widget.AdminButton()->toolTip(), "Change what is remotely shared");
  widget.SetHostDisplayName("Ann & <Bo>");
  // Qt may read a tooltip as rich text, so the name's special characters are escaped: "&" becomes
  // "&amp;" and "<Bo>" becomes "&lt;Bo&gt;". An unescaped name could be taken for tags.
  EXPECT_EQ(widget.AdminButton()->toolTip(), "Change what Ann &amp; &lt;Bo&gt; shares");
  widget.SetHostDisplayName("");
  // An empty name brings back the general wording instead of leaving a gap in the sentence.
  EXPECT_EQ(widget.AdminButton()->toolTip(), "Change what is remotely shared");
}

// Called without a sending row, the change requests do nothing.
TEST_F(AdminShareTest, ChangeRequestsWithoutARowDoNothing) {
  NCAdminShareWidget widget;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&widget);
  widget.ChangeSharedScreenIndex();
  widget.ChangeSharedWindowIndex();
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

// Puts the control into a window at a known place on the test's display, so that real clicks can
// reach it, and records its signals as lines of text. Tests feed it answers through Deliver and
// compare the recorded lines with the requests they expect.
class AdminShareClickTest : public bartest::BarDisplayTest {
 protected:
  void SetUp() override {
    BarDisplayTest::SetUp();
    // The base may have skipped or failed, which ends only its own SetUp, so nothing is built
    // without a usable display.
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 120);
    widget_ = new NCAdminShareWidget(window_.get());
    widget_->move(150, 20);
    ASSERT_TRUE(Place(window_.get(), QPoint(100, 100)));
    // Recording starts after the window is placed, so the lines hold what the test itself causes.
    recorder_.RecordEverySignal(widget_);
  }

  // Hands the answer straight to the widget, so its effect can be checked on the next line without
  // running the event loop.
  void Deliver(const std::string& json) {
    widget_->SetAllSharingInformation(testsupport::Parse(json));
  }
  bool MenuUp() const {
    PanelMenu* menu = widget_->ShareMenu();
    return testsupport::Exposed(menu);
  }
  // With nothing recorded this gives a null string, because last() must not be called on an empty
  // list; a comparison then simply fails.
  QString LastMessage() const {
    return recorder_.Lines().isEmpty() ? QString() : recorder_.Lines().last();
  }

  std::unique_ptr<QWidget> window_;  // made once the application exists
  // Owned by window_, its parent, and deleted with it.
  NCAdminShareWidget* widget_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(AdminShareClickTest, ForANonAdministratorTheButtonDoesNothing) {
  NCGlobalData::Instance()->SetPrivileges("super_user");
  widget_->SetSharingState(testsupport::Parse(R"({"current_state":{"grab_info":{"grab_mode":"Desktop"}}})"));
  ASSERT_TRUE(Click(widget_->AdminButton()));
  // The pointer leaves after the click, and the test waits until the button has noticed. Input
  // events arrive in order, so by then the click was handled too; without this the checks for
  // "nothing happened" could run too early.
  ASSERT_TRUE(Xdo("mousemove --sync 5 5"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !widget_->AdminButton()->underMouse(); }));
  EXPECT_FALSE(widget_->ShareMenu()->isVisible());
  EXPECT_TRUE(recorder_.Lines().isEmpty()) << recorder_.Lines().join("\n").toStdString();
}

// Answers arrive while the menu is open: the spinner shows until the list's end, the shared
// screen and application are bold, and a screen row asks for that screen's "index".
TEST_F(AdminShareClickTest, AnAdministratorsMenuFillsWhileOpenAndARowAsksForItsScreen) {
  NCGlobalData::Instance()->SetPrivileges("administrator");
  // The widget was built in SetUp, before the privileges were set, so it has to be told to apply
  // them.
  widget_->ApplyPrivileges();
  // Filled in while the menu is open and compared after it has closed, when the spinner and the
  // list can no longer be observed in those states.
  struct Seen {
    bool spinnerBeforeEnd = false;
    bool listHiddenBeforeEnd = false;
    bool listShownAfterEnd = false;
    std::optional<uint32_t> excluded;
  } seen;
  // Must be set up before the click that opens the menu: the menu runs its own event loop, and
  // this step is what feeds and closes it.
  bartest::WhenShown([&] { return MenuUp(); }, [&] {
    // Read while the menu is up, as the property belongs to its native window. A missing property
    // stays an empty optional and so fails the later comparison with 1.
    seen.excluded = toolkittest::CardinalProperty(widget_->ShareMenu()->winId(),
                                                  kCaptureExclusionProperty);
    // The screens' "index" values, 7 and 3, differ from their positions 0 and 1. This tells apart
    // the shared screen, given by position, and the request, which carries "index".
    Deliver(R"({"subtype":"general_information","grab_info":{"grab_mode":"Desktop"},
                "shared_screen_index":1,"shared_application_index":0,
                "screens":[{"index":7},{"index":3}]})");
    // The handle is the largest unsigned 64-bit number, 2^64 - 1.
    Deliver(R"({"subtype":"application_list_item","handle":18446744073709551615,
                "icon":")" + PngBase64(16, 16) + R"(","title":{"short_title":"Editor"}})");
    // A row with two faults: the handle is a string, and the picture announces 5000 x 5000, above
    // the 256 limit. The row is still added, with handle 0 and no picture.
    Deliver(R"({"subtype":"application_list_item","handle":"12","icon":")" +
            PngAnnouncing(5000, 5000) + R"(","title":{"short_title":"<b>Big</b>"}})");
    // An unknown subtype must neither add a row nor end the filling, so the spinner is read after
    // it.
    Deliver(R"({"subtype":"something_else"})");
    seen.spinnerBeforeEnd = widget_->SpinnerLabel()->isVisible();
    seen.listHiddenBeforeEnd = !widget_->ScrollArea()->isVisible();
    Deliver(R"({"subtype":"application_list_end"})");
    seen.listShownAfterEnd = widget_->ScrollArea()->isVisible() && !widget_->SpinnerLabel()->isVisible();
    // The size is tested before element 0 is touched, and the row must be visible before a real
    // click can hit it.
    bartest::WhenShown([&] { return widget_->ScreenRows().size() == 2 &&
                                    widget_->ScreenRows()[0]->isVisible(); },
                       [&] {
                         EXPECT_TRUE(Click(widget_->ScreenRows()[0]));
                       });
  });
  ASSERT_TRUE(Click(widget_->AdminButton()));
  // The screen request is the last of the three lines, so waiting for three covers the whole
  // exchange.
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder_.Lines().size() == 3; }))
      << recorder_.Lines().join("\n").toStdString();
  // The first row sends 7, its "index" in the answer, and not its position 0.
  EXPECT_EQ(recorder_.Lines(),
            QStringList({"MenuShown()",
                         R"(OutMessage({"size":32,"type":"all_sharing_information_request"}))",
                         R"(OutMessage({"screen_index":7,"type":"shared_screen_change_request"}))"}));
  EXPECT_FALSE(widget_->ShareMenu()->isVisible());
  EXPECT_TRUE(seen.spinnerBeforeEnd);
  EXPECT_TRUE(seen.listHiddenBeforeEnd);
  EXPECT_TRUE(seen.listShownAfterEnd);
  EXPECT_EQ(seen.excluded, std::optional<uint32_t>(1));

  // The rows stay after the menu closed: "Screen 2 " is bold (the shared one, by position);
  // no application is bold while a screen is shared; the second has no picture and shows its
  // title as text.
  const auto screens = widget_->ScreenRows();
  ASSERT_EQ(screens.size(), 2);
  const auto screenLabel = [](QPushButton* row) { return row->findChild<QLabel*>(); };
  EXPECT_EQ(screenLabel(screens[0])->text(), "Screen 1 ");
  EXPECT_FALSE(screenLabel(screens[0])->font().bold());
  EXPECT_EQ(screenLabel(screens[1])->text(), "Screen 2 ");
  EXPECT_TRUE(screenLabel(screens[1])->font().bold());
  const auto apps = widget_->AppRows();
  ASSERT_EQ(apps.size(), 2);
  auto* first = apps[0]->findChild<NCElidedLabel*>();
  auto* second = apps[1]->findChild<NCElidedLabel*>();
  EXPECT_EQ(first->FullText(), "Editor");
  EXPECT_FALSE(first->font().bold());
  EXPECT_EQ(second->FullText(), "<b>Big</b>");
  EXPECT_FALSE(second->font().bold());
  // Finds the row's picture label. The title is passed over because an NCElidedLabel is found as a
  // QLabel too. The cast on the null result gives both returns the same type, which the lambda's
  // deduced return type needs.
  const auto icons = [](QWidget* row) {
    for (QLabel* label : row->findChildren<QLabel*>()) {
      if (!qobject_cast<NCElidedLabel*>(label)) return label;
    }
    return static_cast<QLabel*>(nullptr);
  };
  EXPECT_FALSE(icons(apps[0])->pixmap().isNull());
  EXPECT_TRUE(icons(apps[1])->pixmap().isNull());
  EXPECT_EQ(apps[1]->property("handle_window").value<quint64>(), 0u);  // "12" is not a number
}

// No application: the single row "Open an app to share it."; an application row asks for its
// window handle; "Voice only" asks for nothing to be shared, and is bold while nothing is.
TEST_F(AdminShareClickTest, TheEmptyListAndTheVoiceAndWindowRequests) {
  NCGlobalData::Instance()->SetPrivileges("administrator");
  widget_->ApplyPrivileges();
  bartest::WhenShown([&] { return MenuUp(); }, [&] {
    // No screens and no applications: the end message alone has to produce the placeholder row and
    // reveal "Voice only".
    Deliver(R"({"subtype":"general_information","grab_info":{"grab_mode":"None"},"screens":[]})");
    Deliver(R"({"subtype":"application_list_end"})");
    bartest::WhenShown([&] { return widget_->VoiceOnlyRow()->isVisible(); },
                       [&] { EXPECT_TRUE(Click(widget_->VoiceOnlyRow())); });
  });
  ASSERT_TRUE(Click(widget_->AdminButton()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder_.Lines().size() == 3; }))
      << recorder_.Lines().join("\n").toStdString();
  EXPECT_EQ(LastMessage(), R"(OutMessage({"type":"share_nothing_request"}))");
  EXPECT_TRUE(widget_->VoiceOnlyLabel()->font().bold());
  // The placeholder counts as an application row, so the list has one entry and not none.
  ASSERT_EQ(widget_->AppRows().size(), 1);
  EXPECT_EQ(widget_->AppRows()[0]->findChild<QLabel*>()->text(), "Open an app to share it.");

  // Cleared so that the wait for three lines below counts the second opening alone.
  recorder_.Clear();
  bartest::WhenShown([&] { return MenuUp(); }, [&] {
    Deliver(R"({"subtype":"general_information","grab_info":{"grab_mode":"Window"},
                "shared_screen_index":0,"shared_application_index":1,"screens":[{"index":0}]})");
    Deliver(R"({"subtype":"application_list_item","handle":8,"title":{"short_title":"Notes"}})");
    // The handle is 2^32 + 1. Cut to 32 bits it would become 1, so the request below proves that
    // the full value is carried through.
    Deliver(R"({"subtype":"application_list_item","handle":4294967297,"title":{"short_title":"Mail"}})");
    Deliver(R"({"subtype":"application_list_end"})");
    // The first opening left one row, the placeholder. Asking for two rows makes sure that the new
    // list is in place and that element 1 exists before it is read.
    bartest::WhenShown([&] { return widget_->AppRows().size() == 2 && widget_->AppRows()[1]->isVisible(); },
                       [&] { EXPECT_TRUE(Click(widget_->AppRows()[1])); });
  });
  ASSERT_TRUE(Click(widget_->AdminButton()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return recorder_.Lines().size() == 3; }))
      << recorder_.Lines().join("\n").toStdString();
  EXPECT_EQ(LastMessage(), R"(OutMessage({"type":"shared_window_change_request","window":4294967297}))");
  EXPECT_FALSE(widget_->VoiceOnlyLabel()->font().bold());
  // Rows of the earlier opening are gone; applications are numbered from 0 again, so the
  // second is the shared one; a screen is not bold while a window is shared.
  ASSERT_EQ(widget_->ScreenRows().size(), 1);
  EXPECT_FALSE(widget_->ScreenRows()[0]->findChild<QLabel*>()->font().bold());
  ASSERT_EQ(widget_->AppRows().size(), 2);
  // The shared application index is 1, so "Notes" at position 0 stays regular and "Mail" at
  // position 1 is bold.
  EXPECT_FALSE(widget_->AppRows()[0]->findChild<NCElidedLabel*>()->font().bold());
  EXPECT_TRUE(widget_->AppRows()[1]->findChild<NCElidedLabel*>()->font().bold());
}

}  // namespace
