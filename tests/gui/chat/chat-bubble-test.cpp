// The chat bubble: Markdown and code blocks, links, resources, the copied notice.

#include <sys/stat.h>

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/toolkit/color-manager.h"
#include "support/child-process.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

// A bubble as wide as a chat shows it.
std::unique_ptr<ChatMessageBubble> Bubble(const QString& text, bool code) {
  auto bubble = std::make_unique<ChatMessageBubble>(text, code);
  bubble->resize(500, 100);
  return bubble;
}

TEST(ChatMessageBubble, TwoLinesInBothForms) {
  App();
  // Runs the code form first, then the Markdown form. In Markdown a single line break does not
  // start a new line by itself, and a backslash at the end of a line is one way to force it, so
  // none may remain in the shown text.
  for (bool code : {true, false}) {
    auto bubble = Bubble("first line\nsecond line", code);
    EXPECT_EQ(bubble->TextArea()->document()->toPlainText(), "first line\nsecond line") << code;
    EXPECT_FALSE(bubble->TextArea()->document()->toPlainText().contains('\\')) << code;
    // The message is handed back as it was given, whatever was done to display it.
    EXPECT_EQ(bubble->Message(), "first line\nsecond line");
  }
}

TEST(ChatMessageBubble, MarkupIsShownAsTypedAndMarkdownEmphasisApplies) {
  App();
  auto code = Bubble("<b>tag</b> **not bold**", true);
  EXPECT_EQ(code->TextArea()->document()->toPlainText(), "<b>tag</b> **not bold**");
  // QFontInfo reports the font really in use and not the one requested, so this needs Liberation
  // Mono to be installed.
  EXPECT_EQ(QFontInfo(code->TextArea()->font()).family(), "Liberation Mono");
  auto plain = Bubble("<b>tag</b> and <img src=\"x\"> **bold**", false);
  const QString shown = plain->TextArea()->document()->toPlainText();
  // The tags stay as plain characters while the asterisks are consumed as emphasis.
  EXPECT_EQ(shown, "<b>tag</b> and <img src=\"x\"> bold");
  QTextCursor cursor = plain->TextArea()->document()->find("bold");
  QTextCursor tag = plain->TextArea()->document()->find("tag");
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
  // The word between the typed tags must not turn bold: that would mean the tag had been
  // interpreted.
  EXPECT_NE(tag.charFormat().fontWeight(), QFont::Bold);
}

TEST(ChatMessageBubble, OpenableLinksAreHttpHttpsAndMailtoInAnyCase) {
  // The scheme decides, regardless of its case. A relative name such as notes.txt has no scheme
  // and is refused like the foreign ones.
  struct Case {
    const char* url;
    bool openable;
  } cases[] = {{"http://example.com", true}, {"HTTPS://EXAMPLE.COM", true},
               {"mailto:a@b.c", true},       {"MailTo:a@b.c", true},
               {"file:///etc/passwd", false}, {"ftp://example.com/x", false},
               {"notes.txt", false},         {"", false},
               {"javascript:alert(1)", false}, {"data:text/plain,hi", false}};
  for (const Case& each : cases) {
    EXPECT_EQ(ChatMessageBubble::IsOpenableLink(QUrl(each.url)), each.openable) << each.url;
  }
}

// The pointer is the display's: this test has a display of its own.
TEST(ChatMessageBubble, ClickedLinksOpenOnlyForTheirSchemesAndOthersShowNoToolTip) {
  testsupport::PrivateDisplay display;
  testsupport::StartOwnDisplay(display);
  // A skip or a fatal failure inside the helper ends only the helper, so the test has to check for
  // both and return by itself.
  if (IsSkipped() || HasFatalFailure()) return;
  App();
  // The recorder also takes file and ftp, so that a link opened against the rules is recorded and
  // makes the test fail.
  UrlRecorder recorder({"http", "https", "mailto", "file", "ftp"});
  struct Case {
    const char* markdown;
    const char* word;
    const char* opened;  // null: nothing opens
  } cases[] = {
      {"see [plain](http://example.com/a)", "plain", "http://example.com/a"},
      {"see [capital](HTTPS://EXAMPLE.COM/b)", "capital", "https://example.com/b"},
      {"see [mail](mailto:someone@example.com)", "mail", "mailto:someone@example.com"},
      {"see [local](file:///etc/passwd)", "local", nullptr},
      {"see [transfer](ftp://example.com/c)", "transfer", nullptr},
      {"see [relative](notes/d.txt)", "relative", nullptr},
  };
  for (const Case& each : cases) {
    recorder.opened.clear();
    auto bubble = Bubble(each.markdown, false);
    bubble->show();
    // Positions in the text and mouse events mean something only once the window is on screen.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return testsupport::Exposed(bubble.get()) && bubble->TextArea()->isVisible(); }));
    QWidget* viewport = bubble->TextArea()->viewport();
    const QPoint at = TextPoint(bubble->TextArea(), each.word);
    // Proves that the point lies on a link. Without it the refused cases would also pass if the
    // pointer simply missed the word.
    ASSERT_FALSE(bubble->TextArea()->anchorAt(at).isEmpty()) << each.markdown;
    QTest::mouseMove(viewport, at);
    // The outcome is checked after the click. An openable link gets up to 5 seconds for its tool
    // tip, a refused one no waiting time, since none is expected.
    ProcessEventsUntil([&] { return !bubble->TextArea()->toolTip().isEmpty(); },
                       std::chrono::milliseconds(each.opened ? 5000 : 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    if (each.opened) {
      EXPECT_TRUE(ProcessEventsUntil([&] { return !recorder.opened.isEmpty(); })) << each.markdown;
      EXPECT_EQ(recorder.opened, QStringList({each.opened}));
      EXPECT_FALSE(bubble->TextArea()->toolTip().isEmpty()) << each.markdown;
    } else {
      // Handlers are called synchronously from the click: had it opened, it would be there.
      EXPECT_TRUE(recorder.opened.isEmpty()) << each.markdown;
      EXPECT_TRUE(bubble->TextArea()->toolTip().isEmpty()) << each.markdown;
    }
  }
}

// Builds a bubble in a process of its own and lays it out; the test waits for its exit.
VELNOR_CHILD(chat_bubble_with_reference) {
  App();
  ChatMessageBubble bubble(QString::fromStdString(args.at(0)), false);
  bubble.resize(500, 100);
  // Lays the text out without showing the bubble, which is when the document would ask for its
  // images.
  bubble.FitTextArea();
  // Code 2 means that the document was laid out with no height.
  return bubble.TextArea()->document()->size().height() > 0 ? 0 : 2;
}

TEST(ChatMessageBubble, ImageReferencesReadNoFileAndReturnAtOnce) {
  // Opening a pipe for reading blocks until somebody writes, and /dev/zero never ends. Any attempt
  // to read one of these references would therefore hang and be noticed as a missing exit.
  const std::string fifo = testsupport::Dirs().root + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& text : std::vector<std::string>{"![](file:///dev/zero)", "![](/dev/zero)", "![x](file://" + fifo + ")", "![x](" + fifo + ")",
        "<img src=\"file://" + fifo + "\">"}) {
    // Each reference gets its own process, so a hanging one can be killed and the others still
    // run.
    testsupport::ChildProcess child;
    testsupport::SpawnOptions options;
    // The offscreen platform lets the child create widgets without a display.
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    ASSERT_TRUE(child.StartChild("chat_bubble_with_reference", {text}, options));
    // No value means that the child was still running after 20 seconds; it is killed, and the
    // comparison with 0 then fails.
    const std::optional<int> code = child.Wait(std::chrono::seconds(20));
    if (!code) child.Kill();
    EXPECT_EQ(code, std::optional<int>(0)) << text;
  }
}

TEST(ChatMessageBubble, OnlyTheProgramsOwnPicturesAreResolved) {
  App();
  // A real, readable picture: if it comes back blank, it was refused and not merely missing.
  const std::string png = testsupport::Dirs().root + "/picture.png";
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(png)));
  auto own = Bubble("![](:/chat/copy)", false);
  auto local = Bubble("![](file://" + QString::fromStdString(png) + ")", false);
  auto plainPath = Bubble("![](" + QString::fromStdString(png) + ")", false);
  // Asks the document for the image under the same name as in the Markdown, which is the way the
  // text layout gets it.
  auto image = [](ChatMessageBubble* bubble, const QString& name) {
    return bubble->TextArea()->document()->resource(QTextDocument::ImageResource, QUrl(name))
        .value<QImage>();
  };
  // Refused references get one transparent pixel: an empty answer would make Qt load the path.
  auto blank = [](const QImage& image) {
    return image.size() == QSize(1, 1) && image.pixelColor(0, 0).alpha() == 0;
  };
  const QImage ownImage = image(own.get(), ":/chat/copy");
  // The built-in picture must arrive in its real size, so it cannot be confused with the single
  // pixel of a refusal.
  EXPECT_EQ(ownImage.size(), QSize(16, 16));
  EXPECT_FALSE(blank(image(own.get(), ":/chat/copy")));
  EXPECT_TRUE(blank(image(local.get(), "file://" + QString::fromStdString(png))));
  EXPECT_TRUE(blank(image(plainPath.get(), QString::fromStdString(png))));
}

TEST(ChatMessageBubble, CopiedNoticeSitsLeftOfTheAnchorAndFadesAway) {
  App();
  auto bubble = Bubble("int x;", true);
  bubble->show();
  QLabel* notice = bubble->CopiedNotice();
  bubble->ShowCopiedNotice(QPoint(300, 5));
  EXPECT_TRUE(notice->isVisible());
  // The notice ends 10 pixels left of the anchor: with a width of 80 it would start at 300 - 80 -
  // 10 = 210. Its top is the anchor's y.
  EXPECT_EQ(notice->pos(), QPoint(300 - notice->sizeHint().width() - 10, 5));
  // It has to disappear without any further call, just by the event loop running.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !notice->isVisible(); }, std::chrono::seconds(5)));
}

TEST(ChatMessageBubble, SchemeChangeRestylesWithoutRebuilding) {
  App();
  ColorManager* colors = ColorManager::Instance();
  // The colour manager is shared by the whole process, so the test sets its starting scheme itself
  // and does not rely on what ran before.
  colors->SetScheme(ColorManager::kLight);
  auto bubble = Bubble("code", true);
  // Read before the switch, because Color() answers for the current scheme.
  const QString panelLight = colors->Color(PaletteColor::Panel);
  EXPECT_TRUE(bubble->TextArea()->styleSheet().contains(panelLight));
  colors->SetScheme(ColorManager::kDark);
  EXPECT_TRUE(bubble->TextArea()->styleSheet().contains(colors->Color(PaletteColor::Panel)));
  // The old colour must be gone from the same bubble's style sheet, not just joined by the new
  // one.
  EXPECT_FALSE(bubble->TextArea()->styleSheet().contains(panelLight));
  // Puts the light scheme back for the tests that follow in this process.
  colors->SetScheme(ColorManager::kLight);
}

}  // namespace
}  // namespace chatlisttest
