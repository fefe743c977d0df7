// The statistics dialog as a widget: what a new one shows, its two views, its refresh only
// while shown and only for its own peer, the statistics requests, the inbound rows and titles.

#include "gui/viewer/nc-statistics-dialog.h"

#include <memory>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "gui/toolkit/color-manager.h"
#include "statistics-test-support.h"
#include "support/signal-recorder.h"

namespace {

using namespace statstest;

// Each test gets a new dialog over an emptied store. The helpers find child widgets by object
// name, so renaming a widget in the dialog breaks these tests even when the screen looks the same.
class StatisticsDialogTest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves SetUp before dialog_ is made. GoogleTest then passes over the test body but
  // still runs TearDown, which copes because resetting an empty unique_ptr does nothing.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the dialog needs an X display";
    App();
    // The store outlives a single test, so it is emptied before the dialog is built; otherwise
    // samples fed by an earlier test could decide the first verdict.
    ClearStore();
    dialog_ = std::make_unique<NCStatisticsDialog>();
  }
  void TearDown() override {
    // The dialog is destroyed first, so the store is cleared with no dialog of this test left to
    // react.
    dialog_.reset();
    ClearStore();
  }

  // A missing label is reported by name and read as an empty string. The non-fatal EXPECT is
  // needed because ASSERT cannot be used in a function that returns a value, and it also keeps a
  // lookup that fails from passing as an expected "".
  QString Text(const char* name) const {
    auto* label = dialog_->findChild<QLabel*>(name);
    EXPECT_NE(label, nullptr) << name;
    return label ? label->text() : QString();
  }
  // Visible to the user: the widget and its ancestors are shown (the dialog itself may not be).
  bool Shown(const char* name) const {
    auto* widget = dialog_->findChild<QWidget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    // isHidden() is used because isVisible() stays false for a child until its window is shown,
    // and some tests, such as DetailsButtonOpensThePanel, never show the dialog.
    return widget && !widget->isHidden();
  }

  std::unique_ptr<NCStatisticsDialog> dialog_;
};

// With no sample in the store, values read "n.a.", while the parts that would have nothing to say
// (pills, units, chooser) are hidden instead of left blank.
TEST_F(StatisticsDialogTest, NewDialogWithoutLinkShowsTheMeasuringState) {
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  EXPECT_EQ(dialog_->windowTitle(), "Statistics");
  EXPECT_EQ(Text("verdict_title"), "Measuring the connection...");
  EXPECT_EQ(Text("verdict_reason"), "");
  for (const char* pill : {"connection_pill", "codec_pill", "degraded_pill"}) EXPECT_FALSE(Shown(pill));
  for (const char* card : {"latency", "loss", "bitrate", "fps"}) {
    EXPECT_EQ(Text((std::string(card) + "_value").c_str()), "n.a.") << card;
    EXPECT_FALSE(Shown((std::string(card) + "_unit").c_str())) << card;
  }
  for (const char* row : {"codec_value", "resolution_value", "grabber_value", "frozen_value",
                          "connection_value", "jitter_value", "packets_value", "data_value"})
    EXPECT_EQ(Text(row), "n.a.") << row;
  EXPECT_FALSE(Shown("share_chooser"));
  EXPECT_FALSE(Shown("details_panel"));
  // The property turns false once the dialog has been shown; closing sets it back to true, which
  // ShowingAsksForStatisticsAndHidingResets checks.
  EXPECT_FALSE(dialog_->property("first_show").toBool());
}

TEST_F(StatisticsDialogTest, ShownDialogRefreshesForItsOwnTokenOnly) {
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  // The dialog starts on token "0", so samples for "9" must change nothing. Three very slow ones
  // are sent because three at 500 ms are enough for a poor verdict below, so a mix-up of tokens
  // would show here.
  Feed("guest", "9", {R"({"rtt_ms":900})", R"({"rtt_ms":900})", R"({"rtt_ms":900})"});
  EXPECT_EQ(Text("verdict_title"), "Measuring the connection...");
  // One sample is enough for a good verdict. The 2000 kbps are displayed divided by 1000 with one
  // decimal, hence "2.0".
  Feed("guest", "0", {R"({"rtt_ms":20,"in_video":{"codec":"VP8","fps":30,"kbps":2000}})"});
  EXPECT_EQ(Text("verdict_title"), "Good connection");
  EXPECT_EQ(Text("latency_value"), "20");
  EXPECT_EQ(Text("bitrate_value"), "2.0");
  EXPECT_TRUE(Shown("latency_unit"));
  EXPECT_EQ(Text("codec_value"), "VP8");
  // The host side is read when the guest side has no such link; the side is not compared.
  dialog_->SetSessionToken("h1");
  // Changing the token refreshes at once: the good verdict of "0" is gone before any sample for
  // "h1" arrives.
  EXPECT_EQ(Text("verdict_title"), "Measuring the connection...");
  Feed("host", "h1", {R"({"rtt_ms":500})", R"({"rtt_ms":500})", R"({"rtt_ms":500})"});
  EXPECT_EQ(Text("verdict_title"), "Poor connection");
  EXPECT_TRUE(Shown("degraded_pill"));
  // All three samples of this link are slow, so the degraded part is 3 of 3, or 100%.
  EXPECT_EQ(Text("degraded_pill"), "Degraded for 100% of the session");
}

// Samples are still stored while the dialog is hidden; what waits is the reading of them. Showing
// the dialog must therefore catch up without a further sample.
TEST_F(StatisticsDialogTest, HiddenDialogDoesNotRefresh) {
  Feed("guest", "0", {R"({"rtt_ms":20})"});
  EXPECT_EQ(Text("verdict_title"), "Measuring the connection...");
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  // Nothing was fed since the check above, so the new verdict can come only from the refresh made
  // on showing.
  EXPECT_EQ(Text("verdict_title"), "Good connection");
  dialog_->hide();
  Feed("guest", "0", {R"({"rtt_ms":500})", R"({"rtt_ms":500})", R"({"rtt_ms":500})"});
  // The text is deliberately stale here: three slow samples are in the store, but the hidden
  // dialog has not read them.
  EXPECT_EQ(Text("verdict_title"), "Good connection");
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  EXPECT_EQ(Text("verdict_title"), "Poor connection");
}

TEST_F(StatisticsDialogTest, ShowingAsksForStatisticsAndHidingResets) {
  testsupport::SignalRecorder recorder;
  // The recorder has to be attached before the dialog is shown, because the first request goes out
  // immediately and would otherwise be missed.
  recorder.RecordEverySignal(dialog_.get());
  // Inbound rows are filled straight from the report, even while the dialog is hidden, unlike the
  // rows read from the store. No received track is known yet, and an entry without a
  // trackIdentifier is accepted.
  dialog_->UpdateInboundStats(testsupport::Parse(
      R"([{"type":"inbound-rtp","kind":"video","packetsReceived":5,"packetsLost":0,
           "bytesReceived":512}])"));
  EXPECT_EQ(Text("packets_value"), "5, 0");
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  // The request at once, then one a second (waited for, not timed).
  EXPECT_EQ(recorder.Lines().count("OutTimeoutStats()"), 1);
  ASSERT_TRUE(recorder.WaitForCount(2));
  EXPECT_EQ(recorder.Lines().count("OutTimeoutStats()"), 2);
  EXPECT_FALSE(dialog_->property("first_show").toBool());
  dialog_->close();
  // Closing clears the inbound rows, so the numbers of one viewing do not reappear at the start of
  // the next.
  EXPECT_EQ(Text("packets_value"), "n.a.");
  EXPECT_EQ(Text("data_value"), "n.a.");
  EXPECT_TRUE(dialog_->property("first_show").toBool());
  // The requests counted so far are dropped, so that any line found after the wait was sent while
  // the dialog was closed.
  recorder.Clear();
  // No request while hidden: an absence, so the loop runs past one period of the timer.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

// SetCompact(true) selects the outgoing view. Lost packets, jitter, freezes and received data
// describe an incoming stream, so those rows go, while codec, resolution, grabber and connection
// stay in both views.
TEST_F(StatisticsDialogTest, OutgoingViewHidesTheReceivedRows) {
  const char* incomingOnly[] = {"frozen_value", "jitter_value", "packets_value", "data_value"};
  // The rows are inside the details panel, which starts closed, so it is opened before their state
  // is checked.
  dialog_->findChild<QPushButton*>("details")->click();
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  for (const char* row : incomingOnly) EXPECT_TRUE(Shown(row)) << row;
  dialog_->SetCompact(true);
  for (const char* row : incomingOnly) EXPECT_FALSE(Shown(row)) << row;
  for (const char* row : {"codec_value", "resolution_value", "grabber_value", "connection_value"})
    EXPECT_TRUE(Shown(row)) << row;
  // Going back must restore the rows, which shows that the view hides them and does not remove
  // them.
  dialog_->SetCompact(false);
  for (const char* row : incomingOnly) EXPECT_TRUE(Shown(row)) << row;
}

// The arrow in the button text follows the panel: it points right while closed and down while
// open. The second click checks that the button toggles instead of only opening.
TEST_F(StatisticsDialogTest, DetailsButtonOpensThePanel) {
  auto* button = dialog_->findChild<QPushButton*>("details");
  EXPECT_EQ(button->text(), QString::fromUtf8("\u25b8 Details"));
  button->click();
  EXPECT_EQ(button->text(), QString::fromUtf8("\u25be Details"));
  EXPECT_TRUE(Shown("details_panel"));
  button->click();
  EXPECT_FALSE(Shown("details_panel"));
}

// The share chooser is styled by the toolkit's combo-box function, and follows a scheme change.
TEST_F(StatisticsDialogTest, ChooserTakesTheToolkitComboStyleInBothSchemes) {
  auto* chooser = dialog_->findChild<QComboBox*>("share_chooser");
  ASSERT_NE(chooser, nullptr);
  // The color manager is shared by the whole process. Light comes last in the list, so that is the
  // scheme later tests inherit.
  for (const int scheme : {ColorManager::kDark, ColorManager::kLight}) {
    ColorManager::Instance()->SetScheme(scheme);
    // grab() renders the widget into a pixmap without needing it on screen, so the chooser can be
    // checked although it is hidden at this point.
    const QImage picture = chooser->grab().toImage();
    // The sample is taken four pixels from the left edge at half height, where the combo box is
    // expected to show its background fill.
    EXPECT_EQ(picture.pixelColor(4, picture.height() / 2),
              QColor(ColorManager::Instance()->Color(PaletteColor::Panel)))
        << scheme;
  }
}

TEST_F(StatisticsDialogTest, ChooserOffersTheHostsSharesAndShowsTheChosenOne) {
  dialog_->SetSessionToken("g1");
  // The chooser belongs to the outgoing view, so this view is set before the shares are fed.
  dialog_->SetCompact(true);
  Feed("host", "g1",
       {R"({"out_video":{"codec":"main"},
            "out_screens":{"g-screen-w2":{"codec":"win2"},"g-screen-s1":{"codec":"scr1"},
                           "g-screen-w1":{"codec":"win1"}}})"});
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  auto* chooser = dialog_->findChild<QComboBox*>("share_chooser");
  ASSERT_TRUE(Shown("share_chooser"));
  QStringList texts;
  for (int i = 0; i < chooser->count(); ++i) texts << chooser->itemText(i);
  // The message names w2, s1, w1, but the list puts the added screen before the windows and window
  // 1 before window 2. Index 3 is therefore g-screen-w2.
  EXPECT_EQ(texts, (QStringList{"First share", "Added screen", "Added window 1", "Added window 2"}));
  EXPECT_EQ(Text("codec_value"), "main");
  chooser->setCurrentIndex(3);
  EXPECT_EQ(dialog_->SelectedShare(), "g-screen-w2");
  EXPECT_EQ(Text("codec_value"), "win2");
  // The same shares next second: the choice stays.
  Feed("host", "g1", {R"({"out_video":{"codec":"main"},
            "out_screens":{"g-screen-w2":{"codec":"win2b"},"g-screen-s1":{},"g-screen-w1":{}}})"});
  // The list is brought up to date with each sample, yet the choice survives because the same
  // share is still offered. The codec moving from win2 to win2b proves that the row is read anew.
  EXPECT_EQ(chooser->currentIndex(), 3);
  EXPECT_EQ(Text("codec_value"), "win2b");
  // The chosen share ended: back to the first share.
  Feed("host", "g1", {R"({"out_video":{"codec":"main"},"out_screens":{"g-screen-s1":{}}})"});
  EXPECT_EQ(chooser->currentIndex(), 0);
  // The empty id stands for the first share, whose values come from out_video and not from
  // out_screens.
  EXPECT_EQ(dialog_->SelectedShare(), "");
  EXPECT_EQ(Text("codec_value"), "main");
  // A share the owner chooses is the row shown.
  Feed("host", "g1", {R"({"out_video":{"codec":"main"},
            "out_screens":{"g-screen-w2":{"codec":"win2"},"g-screen-s1":{"codec":"scr1"},
                           "g-screen-w1":{"codec":"win1"}}})"});
  // Setting the share from code must move the chooser as well as the rows, otherwise the two would
  // name different shares.
  dialog_->SetShare("g-screen-s1");
  EXPECT_EQ(chooser->currentText(), "Added screen");
  EXPECT_EQ(Text("codec_value"), "scr1");
  // No extra share: no chooser; the incoming view never has one.
  Feed("host", "g1", {R"({"out_video":{"codec":"main"}})"});
  EXPECT_FALSE(Shown("share_chooser"));
  dialog_->SetCompact(false);
  EXPECT_FALSE(Shown("share_chooser"));
}

TEST_F(StatisticsDialogTest, InboundRowsFromTheReceivedScreensEntry) {
  // Digit grouping depends on the default locale, which is global to the process. It is pinned
  // here and put back at the end; the checks between are non-fatal, so a failed one does not skip
  // the restoring line.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Feed("guest", "0", {R"({"in_video":{"track":"screen-1","fps":30}})"});
  // The webcam entry comes first on purpose: taking the first video entry would show "1, 1". The
  // fractional packet count is cut, not rounded, giving 1,234,567, and 1536 bytes / 1024 gives
  // 1.50 KB.
  const Json::Value report = testsupport::Parse(
      R"([{"type":"inbound-rtp","kind":"video","trackIdentifier":"webcam",
           "packetsReceived":1,"packetsLost":1,"bytesReceived":1},
          {"type":"inbound-rtp","kind":"video","trackIdentifier":"screen-1",
           "packetsReceived":1234567.9,"packetsLost":1234,"bytesReceived":1536}])");
  dialog_->UpdateInboundStats(report);
  EXPECT_EQ(Text("packets_value"), "1,234,567, 1,234");
  EXPECT_EQ(Text("data_value"), "1.50 KB");
  // No matching entry: the rows keep their text.
  dialog_->UpdateInboundStats(testsupport::Parse(R"([])"));
  EXPECT_EQ(Text("data_value"), "1.50 KB");
  // A chosen share without a track: the rows keep their text.
  dialog_->SetShare("absent-share");
  // This entry would read 1.00 GB if it were accepted. With a chosen share whose track is unknown,
  // an entry without a trackIdentifier is not used as a fallback, unlike for the first share.
  dialog_->UpdateInboundStats(testsupport::Parse(
      R"([{"type":"inbound-rtp","kind":"video","packetsReceived":2,"packetsLost":0,
           "bytesReceived":1073741824}])"));
  EXPECT_EQ(Text("data_value"), "1.50 KB");
  dialog_->SetShare("");
  dialog_->UpdateInboundStats(testsupport::Parse(
      R"([{"type":"inbound-rtp","kind":"video","trackIdentifier":"screen-1","packetsReceived":2,
           "packetsLost":0,"bytesReceived":1073741824}])"));
  EXPECT_EQ(Text("data_value"), "1.00 GB");
  QLocale::setDefault(QLocale::system());
}

// Each setter replaces the whole title. Clearing the presenter name gives the bare title and does
// not bring back the peer's, and markup characters in a name are kept as typed.
TEST_F(StatisticsDialogTest, TitlesOfTheOwners) {
  dialog_->SetPeerName("Ada <b>");
  EXPECT_EQ(dialog_->windowTitle(), "Statistics of the connection with Ada <b>");
  dialog_->SetPresenterName("Bea");
  EXPECT_EQ(dialog_->windowTitle(), "Statistics of Bea's screen");
  dialog_->SetPresenterName("");
  EXPECT_EQ(dialog_->windowTitle(), "Statistics");
  dialog_->SetWindowName("Terminal");
  EXPECT_EQ(dialog_->windowTitle(), "Statistics of Terminal");
}

// Texts of the core are never read as markup.
TEST_F(StatisticsDialogTest, CoreTextsArePlain) {
  Feed("guest", "0", {R"({"in_video":{"codec":"<b>VP8</b>","fps":30}})"});
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  // The format is checked because text() returns the source string either way: under Qt's default
  // AutoText the codec would be drawn bold while the text comparison below still passed.
  for (QLabel* label : dialog_->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_EQ(Text("codec_value"), "<b>VP8</b>");
}

TEST_F(StatisticsDialogTest, LongFrameGrabberTextIsElidedWithATooltip) {
  dialog_->findChild<QPushButton*>("details")->click();
  // Eliding depends on the width of the label, so the panel is opened and the dialog laid out
  // before the long text is set.
  ASSERT_TRUE(WaitExposed(dialog_.get()));
  const QString longText(300, QChar('g'));
  dialog_->SetFrameGrabber(longText);
  auto* label = dialog_->findChild<QLabel*>("grabber_value");
  EXPECT_NE(label->text(), longText);
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(label->toolTip(), longText);
  dialog_->SetFrameGrabber("x11 shm");
  EXPECT_EQ(label->text(), "x11 shm");
  // A text that fits must also clear the tooltip, or the earlier long text would still pop up over
  // the short one.
  EXPECT_EQ(label->toolTip(), "");
}

}  // namespace

namespace {

// The share chooser takes the themed combo-box sheet, its tokens resolved, and follows the scheme.
TEST_F(StatisticsDialogTest, ChooserTakesTheThemedComboBoxSheet) {
  auto* chooser = dialog_->findChild<QComboBox*>("share_chooser");
  ColorManager* colors = ColorManager::Instance();
  colors->SetScheme(ColorManager::kLight);
  const QString light = chooser->styleSheet();
  EXPECT_TRUE(light.contains("QComboBox"));
  // An '@' left in the sheet would mean a color token that was not replaced by its value.
  EXPECT_FALSE(light.contains('@'));
  EXPECT_TRUE(light.contains(colors->Color(TextPrimary)));
  colors->SetScheme(ColorManager::kDark);
  EXPECT_TRUE(chooser->styleSheet().contains(colors->Color(TextPrimary)));
  // The sheet must differ between schemes; a sheet built once at construction would pass the
  // checks above but fail here.
  EXPECT_NE(chooser->styleSheet(), light);
  colors->SetScheme(ColorManager::kLight);
}

}  // namespace
