// The message editor on an X server of the test's own, typed into with xdotool: shortcodes,
// keyboard sending, the length limit, code-block mode, hover tints and the file dialog.
#include "gui/chat/chat-send-zone.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/form-controls.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace {

using testsupport::ProcessEventsUntil;

// Four UTF-8 bytes encode a character outside the BMP, so each of these strings has a size() of 2
// in QString's UTF-16 units.
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x84");
const QString kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");

using testsupport::App;

// One emission of SendMessageSignal, stored as received so that tests can check the number, order
// and mode of messages.
struct Sent {
  QString message;
  bool codeBlock;
};

// Shows a ChatSendZone on a private display and drives it with real X events. SetUp finds the
// child widgets, records sent messages in sent_ and waits for focus. After that, Type and Key
// inject input through xdotool and return only when a marker key has come back through the same
// event queue, so a test can read the field right after them. ClickOn does not wait, so its
// callers wait for the effect themselves.
class ChatSendZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    // A skip or fatal failure inside the helper returns only from the helper, so SetUp and every
    // test body have to check for it and return themselves.
    if (IsSkipped() || HasFatalFailure()) return;
    App();
    zone_ = std::make_unique<ChatSendZone>();
    edit_ = zone_->findChild<TextEdit*>();
    ASSERT_TRUE(edit_);
    for (QPushButton* button : zone_->findChildren<QPushButton*>()) {
      // The buttons are told apart by their tooltips alone, so changing a tooltip's wording has to
      // be matched here or the assertion below stops every test.
      if (button->toolTip() == "Toggle code block insertion mode") codeButton_ = button;
      if (button->toolTip() == "Open the emoji picker") emojiButton_ = button;
      if (button->toolTip() == "Send a file") fileButton_ = button;
    }
    ASSERT_TRUE(codeButton_ && emojiButton_ && fileButton_);
    QObject::connect(zone_.get(), &ChatSendZone::SendMessageSignal,
                     [this](const QString& message, bool codeBlock) {
                       sent_.push_back({message, codeBlock});
                     });
    zone_->resize(480, zone_->height());
    ASSERT_TRUE(testsupport::WaitExposed(zone_.get()));
    zone_->activateWindow();
    edit_->setFocus();
    // xdotool's keys go to whatever has the focus, so typing before the window is active and the
    // field focused would lose them.
    ASSERT_TRUE(ProcessEventsUntil([&] { return zone_->isActiveWindow() && edit_->hasFocus(); }));
    WatchF12();
  }

  bool Xdo(const std::string& arguments) const {
    // The command goes through a shell on the private display. Arguments holding spaces or quotes
    // must come already quoted.
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }
  // Types ASCII text with real key events and waits until the field has taken every key.
  bool Type(const std::string& text) {
    static int count = 0;
    // Text travels in a numbered file and not on the command line, so quotes, backslashes and
    // angle brackets in it need no shell escaping.
    const std::string file = testsupport::Dirs().root + "/typed-" + std::to_string(++count);
    testsupport::WriteFile(file, text);
    return Xdo("type --delay 5 --file '" + file + "'") && Settle();
  }
  bool Key(const std::string& keys) { return Xdo("key " + keys) && Settle(); }
  // A marker key's round trip: once it has arrived, every key before it has been handled.
  bool Settle() {
    // Reset before the key is sent, since a true left by the previous marker would end the wait at
    // once.
    f12Seen_ = false;
    return Xdo("key F12") && ProcessEventsUntil([&] { return f12Seen_; });
  }
  void WatchF12() {
    struct Filter : QObject {
      bool* seen = nullptr;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
          *seen = true;
        }
        // The filter only watches: returning false lets the editor handle each event as usual.
        return false;
      }
    };
    auto* filter = new Filter;
    filter->seen = &f12Seen_;
    // Parenting hands ownership to the editor, which deletes the filter with itself.
    filter->setParent(edit_);
    edit_->installEventFilter(filter);
  }
  bool ClickOn(QWidget* widget) {
    const QPoint center = widget->mapToGlobal(widget->rect().center());
    // No --sync: it waits for a motion that never comes when the pointer is there already.
    return Xdo("mousemove " + std::to_string(center.x()) + " " + std::to_string(center.y()) +
               " click 1");
  }
  QString Text() const { return edit_->toPlainText(); }
  int Cursor() const { return edit_->textCursor().position(); }

  // Declared before zone_ because members are destroyed in reverse order: the widget has to go
  // while its display still exists.
  testsupport::PrivateDisplay display_;
  std::unique_ptr<ChatSendZone> zone_;
  TextEdit* edit_ = nullptr;
  QPushButton* codeButton_ = nullptr;
  QPushButton* emojiButton_ = nullptr;
  QPushButton* fileButton_ = nullptr;
  std::vector<Sent> sent_;
  bool f12Seen_ = false;
};

TEST_F(ChatSendZoneTest, ShortcodesBecomeEmojiAsTheyAreTyped) {
  if (IsSkipped() || HasFatalFailure()) return;
  // Without its closing colon the shortcode stays as typed; the single colon typed next completes
  // it.
  ASSERT_TRUE(Type(":smile"));
  EXPECT_EQ(Text(), ":smile");
  ASSERT_TRUE(Type(":"));
  EXPECT_EQ(Text(), kSmile);
  EXPECT_EQ(Cursor(), Text().size());

  struct Case {
    std::string typed;
    QString shown;
  };
  // A name is replaced only when it is known, matches in case and has an unescaped colon on both
  // sides. In ":nope:smile:" the colon that ends the unknown name also opens the next one, so
  // ":nope" stays and the rest becomes the emoji. A backslash before either colon keeps the text,
  // and typed markup stays literal.
  const std::vector<Case> cases = {
      {"::smile:", ":" + kSmile},
      {":nope:smile:", ":nope" + kSmile},
      {"\\:smile:", "\\:smile:"},
      {":smile\\:", ":smile\\:"},
      {":Smile:", ":Smile:"},
      {":+1: and :thumbsup:", kThumbsUp + " and " + kThumbsUp},
      {"<b class=\"a:b\">hi</b> :smile:", "<b class=\"a:b\">hi</b> " + kSmile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    zone_->ClearText();
    ASSERT_TRUE(Type(c.typed));
    EXPECT_EQ(Text(), c.shown);
  }

  // In the middle of a text: replaced, and the cursor goes to the end.
  zone_->ClearText();
  ASSERT_TRUE(Type("hello world"));
  ASSERT_TRUE(Key("Home"));
  EXPECT_EQ(Cursor(), 0);
  ASSERT_TRUE(Type(":smile:"));
  EXPECT_EQ(Text(), kSmile + "hello world");
  // The end is position 13: two units for the emoji and eleven for "hello world". A cursor left
  // just behind the emoji would be at 2, and the next typed character would then land in the
  // middle.
  EXPECT_EQ(Cursor(), Text().size());
  ASSERT_TRUE(Type("!"));
  EXPECT_EQ(Text(), kSmile + "hello world!");
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ChatSendZoneTest, ReturnSendsShiftReturnBreaksTheLine) {
  if (IsSkipped() || HasFatalFailure()) return;
  // Return in an empty field sends nothing and adds no line break.
  ASSERT_TRUE(Key("Return"));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(Text(), "");

  struct Case {
    std::string typed;
    std::string key;
    QString message;  // empty: nothing sent, the field keeps `kept`
    QString kept;
  };
  // Only Shift turns Return into a line break; with Ctrl or Alt it still sends, and the keypad's
  // Enter behaves alike. Three spaces count as a message and arrive untrimmed.
  const std::vector<Case> cases = {
      {"one", "Return", "one", ""},           {"two", "KP_Enter", "two", ""},
      {"three", "ctrl+Return", "three", ""},  {"four", "alt+Return", "four", ""},
      {"   ", "Return", "   ", ""},           {"five", "shift+Return", "", "five\n"},
      {"six", "shift+KP_Enter", "", "six\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    zone_->ClearText();
    sent_.clear();
    ASSERT_TRUE(Type(c.typed));
    ASSERT_TRUE(Key(c.key));
    if (c.message.isEmpty()) {
      EXPECT_TRUE(sent_.empty());
      EXPECT_EQ(Text(), c.kept);
    } else {
      ASSERT_EQ(sent_.size(), 1u);
      EXPECT_EQ(sent_[0].message, c.message);
      EXPECT_FALSE(sent_[0].codeBlock);
      EXPECT_EQ(Text(), "");
    }
  }
  // The field still holds "six" and a line break here, so the zone's height does not grow with its
  // text.
  EXPECT_EQ(zone_->height(), 154);
}

TEST_F(ChatSendZoneTest, MessagesOverTheLimitWarnAndStay) {
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<std::pair<QString, QString>> boxes;  // title, text
  QTimer watcher;
  watcher.setInterval(10);
  // The warning is a modal box, so a timer answers it from inside the event loop: it notes the
  // texts, checks the button and icon, then closes the box so that the next case starts without
  // one.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes.emplace_back(box->windowTitle(), box->text());
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->done(QMessageBox::Ok);
  });
  watcher.start();
  struct Case {
    QString text;
    bool sent;
  };
  // The limit is 16384 UTF-16 units, inclusive. With the emoji, 16382 + 2 = 16384 is still sent,
  // while 16383 + 2 = 16385 is refused and the text stays in the field.
  const std::vector<Case> cases = {
      {QString(16384, 'a'), true},
      {QString(16385, 'a'), false},
      {QString(16382, 'a') + kSmile, true},  // an emoji outside the BMP counts two
      {QString(16383, 'a') + kSmile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    sent_.clear();
    boxes.clear();
    // Set directly, because typing 16384 characters with a 5 ms delay would take over 80 seconds.
    edit_->setPlainText(c.text);
    edit_->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return edit_->hasFocus(); }));
    // Xdo is used here instead of Key, whose marker F12 could reach the warning box and not the
    // editor's filter.
    ASSERT_TRUE(Xdo("key Return"));
    if (c.sent) {
      ASSERT_TRUE(ProcessEventsUntil([&] { return !sent_.empty(); }));
      EXPECT_EQ(sent_[0].message, c.text);
      EXPECT_EQ(Text(), "");
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_TRUE(ProcessEventsUntil([&] { return !boxes.empty(); }));
      EXPECT_EQ(boxes[0].first, "Chat message");
      EXPECT_EQ(boxes[0].second, "Chat messages can't exceed 16384 characters.");
      EXPECT_TRUE(sent_.empty());
      EXPECT_EQ(Text(), c.text);
    }
  }
  EXPECT_EQ(zone_->height(), 154);
}

TEST_F(ChatSendZoneTest, CodeBlockModeKeepsShortcodesAndStaysOn) {
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(edit_->placeholderText(), "Type your text here");
  ASSERT_TRUE(ClickOn(codeButton_));
  // Waits for the focus as well as the checked state: the click must hand the focus back to the
  // field before the typing below.
  ASSERT_TRUE(ProcessEventsUntil([&] { return codeButton_->isChecked() && edit_->hasFocus(); }));
  EXPECT_EQ(edit_->placeholderText(), "Type your code here");
  // "Courier New" is Liberation Mono through fontconfig's metric aliases.
  EXPECT_EQ(QFontInfo(edit_->font()).family(), "Liberation Mono");
  ASSERT_TRUE(Type(":smile:"));
  EXPECT_EQ(Text(), ":smile:");
  ASSERT_TRUE(Key("shift+Return"));
  ASSERT_TRUE(Type("int x;"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].message, ":smile:\nint x;");
  EXPECT_TRUE(sent_[0].codeBlock);
  EXPECT_EQ(Text(), "");
  // Sending empties the field but leaves the mode on, which the second message confirms by
  // arriving as code too.
  EXPECT_EQ(edit_->placeholderText(), "Type your code here");
  ASSERT_TRUE(Type("again"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_TRUE(sent_[1].codeBlock);

  ASSERT_TRUE(ClickOn(codeButton_));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !codeButton_->isChecked(); }));
  EXPECT_EQ(edit_->placeholderText(), "Type your text here");
  EXPECT_NE(QFontInfo(edit_->font()).family(), "Liberation Mono");
  // The same shortcode that stayed literal in code mode is replaced again once the mode is off.
  ASSERT_TRUE(Type(":smile:"));
  EXPECT_EQ(Text(), kSmile);
}

TEST_F(ChatSendZoneTest, PastedFormattedTextArrivesPlain) {
  if (IsSkipped() || HasFatalFailure()) return;
  // Formatted text as a browser offers it: HTML and its plain form.
  auto* mime = new QMimeData;
  mime->setHtml("<b>bold</b> <i>and</i> :smile:");
  mime->setText("bold and :smile:");
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(mime);
  ASSERT_TRUE(Key("ctrl+v"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Text().isEmpty(); }));
  // The plain form is what arrives, and a shortcode inside pasted text is converted just like a
  // typed one.
  EXPECT_EQ(Text(), "bold and " + kSmile);
  const QString html = edit_->document()->toHtml();
  EXPECT_FALSE(html.contains("font-weight:700")) << html.toStdString();
  EXPECT_FALSE(html.contains("font-style:italic")) << html.toStdString();
}

// The centre pixel of a button's icon as it is drawn now.
QColor IconColor(QPushButton* button) {
  const QImage image = button->icon().pixmap(button->iconSize()).toImage();
  // Scans from the top left for the first fully opaque pixel. Partly transparent edge pixels are
  // passed over, as their colour may not be the exact tint.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255) return c;
    }
  }
  // An icon with no opaque pixel gives an invalid colour, which equals none of the palette's.
  return {};
}

TEST_F(ChatSendZoneTest, IconsFollowHoverCheckAndScheme) {
  if (IsSkipped() || HasFatalFailure()) return;
  ColorManager* colors = ColorManager::Instance();
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    SCOPED_TRACE(scheme);
    if (colors->Scheme() != scheme) colors->SetScheme(scheme);
    const QColor icon(colors->Color(PaletteColor::Icon));
    const QColor hover(colors->Color(PaletteColor::IconHover));
    const QColor accent(colors->Color(PaletteColor::Accent));
    EXPECT_EQ(IconColor(emojiButton_), icon);
    // A real pointer move produces the hover, and moving to the display's corner afterwards ends
    // it, so the next scheme also starts with the button at rest.
    const QPoint over = emojiButton_->mapToGlobal(emojiButton_->rect().center());
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(over.x()) + " " + std::to_string(over.y())));
    ASSERT_TRUE(ProcessEventsUntil([&] { return IconColor(emojiButton_) == hover; }));
    ASSERT_TRUE(Xdo("mousemove 0 0"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return IconColor(emojiButton_) == icon; }));
    codeButton_->setChecked(true);
    // No wait here: the tint has to follow the checked state within the setChecked call itself.
    EXPECT_EQ(IconColor(codeButton_), accent);
    codeButton_->setChecked(false);
    EXPECT_EQ(IconColor(codeButton_), icon);
  }
  // ColorManager is one shared instance, so the light scheme is put back for the tests that run
  // after this one.
  colors->SetScheme(ColorManager::kLight);
}

TEST_F(ChatSendZoneTest, EmojiButtonFocusesTheFieldThenAsksForThePicker) {
  if (IsSkipped() || HasFatalFailure()) return;
  bool focusedWhenAsked = false;
  int asked = 0;
  QObject::connect(zone_.get(), &ChatSendZone::OpenEmojiPickerSignal, [&] {
    // Sampled inside the handler, because checking after the click could not tell whether the
    // focus came before or after the request.
    focusedWhenAsked = edit_->hasFocus();
    ++asked;
  });
  // The field starts without focus, so that only the button's click can account for it having
  // focus later.
  edit_->clearFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !edit_->hasFocus(); }));
  ASSERT_TRUE(ClickOn(emojiButton_));
  ASSERT_TRUE(ProcessEventsUntil([&] { return asked == 1; }));
  EXPECT_TRUE(focusedWhenAsked);

  zone_->SetInputEnabled(false);
  for (QWidget* w :
       std::initializer_list<QWidget*>{edit_, codeButton_, emojiButton_, fileButton_}) {
    EXPECT_FALSE(w->isEnabled());
  }
  zone_->SetInputEnabled(true);
  EXPECT_TRUE(edit_->isEnabled() && codeButton_->isEnabled() && fileButton_->isEnabled());
}

TEST_F(ChatSendZoneTest, FileDialogSendsTheChosenFilesOrNothing) {
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string folder = testsupport::Dirs().root + "/files";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    testsupport::WriteFile(folder + "/" + name, name);
  // Holds one entry per emission, so an empty vector means that the signal was never sent, not
  // that it carried an empty list.
  std::vector<QStringList> chosen;
  QObject::connect(zone_.get(), &ChatSendZone::SendFilesSignal,
                   [&](const QStringList& files) { chosen.push_back(files); });

  struct Case {
    std::vector<std::string> keys;  // typed into the dialog once it is active
    std::vector<QStringList> expected;
  };
  // The first case types the folder and Return to enter it, then three quoted names to select them
  // together. The single quotes are for the shell; the double quotes reach the dialog and separate
  // the names. Escape cancels, and no signal may follow.
  const std::vector<Case> cases = {
      {{"type --delay 5 '" + folder + "'", "key Return",
        "type --delay 5 '\"a.txt\" \"b.txt\" \"c.txt\"'", "key Return"},
       {QStringList{QString::fromStdString(folder + "/a.txt"),
                    QString::fromStdString(folder + "/b.txt"),
                    QString::fromStdString(folder + "/c.txt")}}},
      {{"key Escape"}, {}},
  };
  for (const Case& c : cases) {
    chosen.clear();
    std::thread typist;
    QString caption;
    QString start;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // Keys sent before the dialog is active would go elsewhere. The timer keeps firing while the
      // dialog is open, and a joinable thread means that typing has already begun.
      if (!dialog || !dialog->isActiveWindow() || typist.joinable()) return;
      caption = dialog->windowTitle();
      start = dialog->directory().absolutePath();
      // Each xdotool call blocks until it finishes, so it runs on a thread of its own while the
      // GUI thread keeps serving the dialog.
      typist = std::thread([&, keys = c.keys] {
        for (const auto& k : keys) EXPECT_TRUE(Xdo(k)) << k;
      });
    });
    watcher.start();
    ASSERT_TRUE(ClickOn(fileButton_));
    // Done once the typing has started and no file dialog is left; testing only for a missing
    // dialog would succeed before it had opened.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
          return typist.joinable() &&
                 !qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        },
        std::chrono::seconds(30)));
    // Joining is required before the next round, since destroying a joinable std::thread
    // terminates the process.
    typist.join();
    watcher.stop();
    // The dialog has returned: a signal, if any, has gone out.
    QCoreApplication::processEvents();
    EXPECT_EQ(caption, "Select one or more files to open");
    // Holds for the second case too: the dialog opens at the root again and not in the folder
    // chosen before.
    EXPECT_EQ(start, "/");
    EXPECT_EQ(chosen, c.expected);
  }
}

// The editor light and dark, empty and in code-block mode, saved for a look.
TEST_F(ChatSendZoneTest, Screenshots) {
  if (IsSkipped() || HasFatalFailure()) return;
  ColorManager* colors = ColorManager::Instance();
  for (const auto& [scheme, name] :
       {std::pair{ColorManager::kLight, "light"}, std::pair{ColorManager::kDark, "dark"}}) {
    if (colors->Scheme() != scheme) colors->SetScheme(scheme);
    // The previous round ends in code-block mode, so it is switched off before the empty text
    // editor is captured.
    codeButton_->setChecked(false);
    zone_->ClearText();
    QCoreApplication::processEvents();
    const QImage empty = zone_->grab().toImage();
    testsupport::SaveScreenshot(empty, std::string("chat-editor-text-") + name);
    codeButton_->setChecked(true);
    edit_->setPlainText("int main() {\n  return 0;  // :smile: stays\n}");
    QCoreApplication::processEvents();
    const QImage code = zone_->grab().toImage();
    testsupport::SaveScreenshot(code, std::string("chat-editor-code-") + name);
    // The field's background follows the scheme: dark pixels in dark, light ones in light.
    const QColor surface = code.pixelColor(5, 5);
    EXPECT_EQ(surface, QColor(colors->Color(PaletteColor::Surface)));
  }
  colors->SetScheme(ColorManager::kLight);
}

}  // namespace
