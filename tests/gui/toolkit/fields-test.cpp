/*
 * Checks the form controls, labels and text fields in two ways. The first tests set state directly
 * and read back pixels, style sheets and sizes. The others send real mouse and keyboard input on a
 * display of their own, through fixtures that first make the window active, since keys go to the
 * active window. Input is handled only while events are processed, so each action is followed, at
 * once or after a later one, by a wait for its visible effect.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/text-fields.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::Palette;

using toolkittest::PixelAt;
using toolkittest::ProcessEventsUntil;
using toolkittest::ResetScheme;

// Setting the state the switch already has emits nothing, and a real change emits once. The second
// argument false asks for no animation, so the thumb is at 1.0 as soon as the call returns.
TEST(FormControlsTest, SetCheckedAndTheThumbsDrawing) {
  toolkittest::App();
  ResetScheme(ColorManager::kLight);
  SwitchWidget toggle;
  toggle.resize(200, 24);
  std::vector<bool> toggled;
  QObject::connect(&toggle, &SwitchWidget::toggled, [&](bool on) { toggled.push_back(on); });
  toggle.SetChecked(false, false);
  EXPECT_TRUE(toggled.empty());
  toggle.SetChecked(true, false);
  EXPECT_EQ(toggled, std::vector<bool>{true});
  EXPECT_EQ(toggle.ThumbPosition(), 1.0);
  // With the thumb at the right end, x = 8 shows bare track and x = 36 the thumb. Both are read at
  // y = 12, half of the height of 24.
  EXPECT_EQ(PixelAt(&toggle, 8, 12), Palette(SwitchTrackChecked));
  EXPECT_EQ(PixelAt(&toggle, 36, 12), Palette(SwitchThumbChecked));
  // Halfway: the even mix of the track's colours, the thumb's left edge at 16.
  toggle.SetThumbPosition(0.5);
  const QColor from = Palette(SwitchTrack), to = Palette(SwitchTrackChecked);
  const QColor mid = PixelAt(&toggle, 8, 12);
  // The tolerance of 1 allows for rounding when the two colours are mixed.
  EXPECT_NEAR(mid.red(), (from.red() + to.red()) / 2.0, 1.0);
  EXPECT_NEAR(mid.blue(), (from.blue() + to.blue()) / 2.0, 1.0);
  // With the thumb's left edge at 16, x = 24 lies on the thumb and x = 14 still on the track.
  EXPECT_NE(PixelAt(&toggle, 24, 12), mid);
  EXPECT_EQ(PixelAt(&toggle, 14, 12), mid);
  toggle.SetThumbPosition(0.0);
  // The thumb has moved away to the left, so the place it covered at 1.0 is plain track again.
  EXPECT_EQ(PixelAt(&toggle, 36, 12), Palette(SwitchTrack));
}

TEST(FormControlsTest, AHorizontalSeparatorIsItsThicknessHighInTheBorderColour) {
  toolkittest::App();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new SeparatorWidget(Qt::Horizontal, 1);
  layout->addWidget(line);
  window.resize(200, 50);
  // The window is never shown, so the layout must be run by hand before the line has its final
  // size.
  layout->activate();
  EXPECT_EQ(line->height(), 1);
  EXPECT_EQ(line->width(), 200 - layout->contentsMargins().left() - layout->contentsMargins().right());
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    // The same widget is drawn again after each switch, so a border colour kept from construction
    // would fail in one of the schemes.
    ResetScheme(scheme);
    EXPECT_EQ(PixelAt(line, 50, 0), Palette(Border));
  }
  SeparatorWidget vertical(Qt::Vertical, 3);
  // Equal minimum and maximum fix the thickness, so a layout can stretch the line only along its
  // length.
  EXPECT_EQ(vertical.minimumWidth(), 3);
  EXPECT_EQ(vertical.maximumWidth(), 3);
}

TEST(LabelsTest, AnElidedLabelShowsWhatFitsAndKeepsTheWholeText) {
  toolkittest::App();
  ElidedLabel label;
  const QString text = "A rather long name of somebody";
  const int full = label.fontMetrics().horizontalAdvance(text);
  // Half the width the text needs, so it has to be shortened.
  label.resize(full / 2, 20);
  label.show();  // a hidden label gets its resize events only when shown
  ASSERT_TRUE(ProcessEventsUntil([&] { return label.isVisible(); }));
  label.SetText(text);
  EXPECT_TRUE(label.Elided().endsWith(QChar(0x2026)));
  // Without its last character, the ellipsis, the shown text must be the beginning of the whole
  // one: the cut is at the end.
  EXPECT_TRUE(text.startsWith(label.Elided().chopped(1)));
  EXPECT_EQ(label.text(), text);
  label.resize(full + 10, 20);
  EXPECT_EQ(label.Elided(), text);
  // The boundary case: a label exactly as wide as the text still shows all of it.
  label.resize(full, 20);
  EXPECT_EQ(label.Elided(), text);
  label.setStyleSheet("ElidedLabel { color:#ff0000; background:#ffffff; }");
  const QImage picture = toolkittest::Render(&label);
  bool red = false;
  for (int x = 0; x < picture.width() && !red; ++x) {
    for (int y = 0; y < picture.height() && !red; ++y) {
      const QColor c = picture.pixelColor(x, y);
      // Glyph edges are blended with the white background, so the search accepts a nearly pure red
      // and needs only one such pixel.
      red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
  }
  EXPECT_TRUE(red);
}

TEST(LabelsTest, TheLinksTextsAndColours) {
  toolkittest::App();
  ResetScheme(ColorManager::kLight);
  // A link without texts must stay empty through a scheme change, with no arrow added when it is
  // drawn anew.
  LinkWidget empty;
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  for (QLabel* label : empty.findChildren<QLabel*>()) EXPECT_TRUE(label->text().isEmpty());

  LinkWidget link;
  auto labels = link.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  // The test relies on the order of the child labels: the prefix first, the clickable text second.
  QLabel* prefix = labels[0];
  QLabel* text = labels[1];
  // The last argument adds the arrow after the text.
  link.SetText("Go back to", "Sign in", true);
  EXPECT_EQ(text->text(), QString("Sign in \u2192"));
  EXPECT_FALSE(prefix->isHidden());
  EXPECT_TRUE(prefix->styleSheet().contains(Palette(TextSecondary).name()));
  EXPECT_TRUE(text->styleSheet().contains(Palette(Accent).name()));
  ResetScheme(ColorManager::kLight);
  // The link was set up in dark, so finding the light accent here shows that it follows the
  // scheme.
  EXPECT_TRUE(text->styleSheet().contains(Palette(Accent).name()));
  link.setEnabled(false);
  EXPECT_TRUE(text->styleSheet().contains(Palette(AccentDisabled).name()));
  link.setEnabled(true);
  // SetLink leaves no prefix, so that label is hidden rather than kept as an empty gap.
  link.SetLink("Sign in", false);
  EXPECT_TRUE(prefix->isHidden());
  EXPECT_EQ(text->text(), "Sign in");
  QFont bold = link.font();
  bold.setBold(true);
  link.setFont(bold);
  // The font is set on the link alone and has to reach both labels.
  EXPECT_TRUE(prefix->font().bold());
  EXPECT_TRUE(text->font().bold());
}

// ---- Real input on a display of the test's own ---------------------------------------------

class FieldsInputTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // Returning from the base SetUp after a skip or failure does not stop this one, so the state
    // is checked.
    if (IsSkipped() || HasFatalFailure()) return;
    ResetScheme(ColorManager::kLight);
  }
  std::string At(QWidget* widget, int x, int y) {
    const QPoint global = widget->mapToGlobal(QPoint(x, y));
    return "mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y());
  }
  // The result says only whether the command ran. The widget sees the click later, when events are
  // processed, so callers wait for its effect.
  bool Click(QWidget* widget, int x, int y) { return Xdo(At(widget, x, y) + " click 1"); }
  bool Keys(const std::string& keys) { return Xdo("key --delay 20 " + keys); }
  // Puts the window up and gives it the keyboard.
  bool Activate(QWidget* window) {
    if (!toolkittest::WaitExposed(window)) return false;
    Xdo("windowactivate --sync " + std::to_string(window->winId()));
    // The outcome of the activation command is not looked at; whether Qt regards the window as
    // active decides.
    return ProcessEventsUntil([&] { return window->isActiveWindow(); });
  }
  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
};

TEST_F(FieldsInputTest, TheSwitchTogglesOnAReleaseInsideOnly) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* toggle = new SwitchWidget();
  toggle->SetText("Remember me");
  // A fixed size keeps the click positions meaningful: (10, 12) is on the switch itself and (100,
  // 12) on its text.
  toggle->setFixedSize(200, 24);
  layout->addWidget(toggle);
  auto* other = new SwitchWidget();
  other->setFixedSize(200, 24);
  other->setEnabled(false);
  layout->addWidget(other);
  ASSERT_TRUE(Activate(&window));
  int toggles = 0;
  QObject::connect(toggle, &SwitchWidget::toggled, [&] { ++toggles; });

  ASSERT_TRUE(Click(toggle, 10, 12));
  ASSERT_TRUE(ProcessEventsUntil([&] { return toggles == 1; }));
  EXPECT_TRUE(toggle->IsChecked());
  // On the text: the switch still toggles.
  ASSERT_TRUE(Click(toggle, 100, 12));
  ASSERT_TRUE(ProcessEventsUntil([&] { return toggles == 2; }));
  EXPECT_FALSE(toggle->IsChecked());
  // Pressed inside, released outside: nothing. The later click shows every event arrived.
  ASSERT_TRUE(Xdo(At(toggle, 10, 12) + " mousedown 1 " + At(&window, 5, 5) +
                           " mouseup 1"));
  ASSERT_TRUE(Click(other, 10, 12));  // disabled: nothing either
  ASSERT_TRUE(Click(toggle, 10, 12));
  ASSERT_TRUE(ProcessEventsUntil([&] { return toggles == 3; }));
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_FALSE(other->IsChecked());
}

TEST_F(FieldsInputTest, AnOutsideClickTakesTheFocusFromTheEditors) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new LargeLineEdit();
  auto* text = new TextEdit();
  text->setFixedHeight(80);
  // A plain QLabel takes no focus on a click, so the editor has to give its focus up by itself.
  auto* label = new QLabel("no focus here");
  layout->addWidget(line);
  layout->addWidget(text);
  layout->addWidget(label);
  window.resize(300, 220);
  QWidget second;
  second.resize(100, 100);
  second.move(500, 100);
  second.show();
  // Activated after the second window is shown, so that the first one has the keyboard.
  ASSERT_TRUE(Activate(&window));
  // The element type is spelled out because the two editors have different pointer types.
  for (QWidget* editor : std::initializer_list<QWidget*>{line, text}) {
    SCOPED_TRACE(editor->metaObject()->className());
    ASSERT_TRUE(Click(editor, 10, 10));
    ASSERT_TRUE(ProcessEventsUntil([&] { return editor->hasFocus(); }));
    ASSERT_TRUE(Click(editor, 20, 12));  // inside: the focus stays
    ASSERT_TRUE(Click(label, 5, 5));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !editor->hasFocus(); }));
  }
  ASSERT_TRUE(Click(line, 10, 10));
  ASSERT_TRUE(ProcessEventsUntil([&] { return line->hasFocus(); }));
  // The pixel lies on the left border. It has the accent colour while the field is focused and
  // editable, and the plain border colour while it is read-only, although the focus has not moved.
  EXPECT_EQ(PixelAt(line, 0, 18), Palette(Accent));
  line->setReadOnly(true);
  EXPECT_EQ(PixelAt(line, 0, 18), Palette(Border));
  line->setReadOnly(false);
  EXPECT_EQ(PixelAt(line, 0, 18), Palette(Accent));
  ASSERT_TRUE(Click(&second, 50, 50));  // another window of the application
  ASSERT_TRUE(ProcessEventsUntil([&] { return !line->hasFocus(); }));
}

// Adds a six-field code input to the input fixture and records what its two signals report, in
// order. The window owns the input, and each test starts with the first field focused and both
// lists empty.
class CodeInputTest : public FieldsInputTest {
 protected:
  void SetUp() override {
    FieldsInputTest::SetUp();
    if (IsSkipped()) return;
    window_ = std::make_unique<QWidget>();
    code_ = new ConfirmationCodeInput(window_.get());
    new QVBoxLayout(window_.get());
    window_->layout()->addWidget(code_);
    QObject::connect(code_, &ConfirmationCodeInput::CodeChanged,
                     [this](const QString& code) { changed_.push_back(code); });
    QObject::connect(code_, &ConfirmationCodeInput::CodeCompleted,
                     [this](const QString& code) { completed_.push_back(code); });
    ASSERT_TRUE(Activate(window_.get()));
    code_->FocusField(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return code_->Field(0)->hasFocus(); }));
  }
  bool Paste(const std::string& text) {
    // The text stands between single quotes in a shell command, so it must not contain one. With
    // '%s' it is written as it is, with no newline added.
    display_.Run("printf '%s' '" + text + "' | xclip -selection clipboard -i >/dev/null");
    // The clipboard changes hands asynchronously; a Ctrl+V sent before Qt sees the new text would
    // paste the old one.
    if (!ProcessEventsUntil([&] { return QGuiApplication::clipboard()->text() == text.c_str(); }))
      return false;
    return Keys("ctrl+v");
  }
  // Gives the index of the focused field, 0 to 5, or -1 when none of them has the focus.
  int Focused() const {
    for (int i = 0; i < 6; ++i) {
      if (code_->Field(i)->hasFocus()) return i;
    }
    return -1;
  }
  std::unique_ptr<QWidget> window_;
  ConfirmationCodeInput* code_ = nullptr;
  std::vector<QString> changed_, completed_;
};

TEST_F(CodeInputTest, TypingTheSixDigits) {
  // The error is set first to show that typing clears it.
  code_->SetError(true);
  ASSERT_TRUE(Keys("1 2 3 4 5 6"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return changed_.size() == 6; }));
  EXPECT_EQ(changed_, (std::vector<QString>{"1", "12", "123", "1234", "12345", "123456"}));
  // Completion is reported once, with the sixth digit, and the focus then stays in the last field.
  EXPECT_EQ(completed_, std::vector<QString>{"123456"});
  EXPECT_EQ(Focused(), 5);
  EXPECT_FALSE(code_->HasError());
}

// The rows run on the same input, one after the other. "12ab" is pasted while the last field has
// the focus and still gives "12....", so a paste fills from the first field and empties the rest.
// "98765432" keeps its first six digits, and "12-34 56" loses its separators.
TEST_F(CodeInputTest, PastedCodes) {
  const struct {
    const char* text;
    const char* fields;  // one character per field, '.' empty
    int focus;
    std::vector<QString> completed;
  } kCases[] = {
      {"12-34 56", "123456", 5, {"123456"}},
      {"12ab", "12....", 2, {}},
      {"abc", "12....", 2, {}},  // no digits: nothing changes, nothing is said
      {"98765432", "987654", 5, {"987654"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    changed_.clear();
    completed_.clear();
    ASSERT_TRUE(Paste(c.text));
    // A key typed after the paste shows the paste was handled: Right moves on.
    const bool noDigits = std::string(c.text) == "abc";
    // A paste without digits emits no signal to wait for. Moving the focus from field 2 to 1 and
    // back shows that the keys sent after it, and so the paste too, were handled.
    if (noDigits) {
      ASSERT_TRUE(Keys("Left"));
      ASSERT_TRUE(ProcessEventsUntil([&] { return Focused() == c.focus - 1; }));
      ASSERT_TRUE(Keys("Right"));
      ASSERT_TRUE(ProcessEventsUntil([&] { return Focused() == c.focus; }));
      EXPECT_TRUE(changed_.empty());
    } else {
      // A paste is reported as one change, not one per digit.
      ASSERT_TRUE(ProcessEventsUntil([&] { return changed_.size() == 1; }));
      // The expected code is the row without its dots: "12...." becomes "12".
      EXPECT_EQ(changed_.front(), QString(c.fields).remove('.'));
    }
    EXPECT_EQ(completed_, c.completed);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(code_->Field(i)->text(), c.fields[i] == '.' ? QString() : QString(c.fields[i]));
    }
    EXPECT_EQ(Focused(), c.focus);
  }
}

TEST_F(CodeInputTest, BackspaceArrowsAndLetters) {
  ASSERT_TRUE(Keys("1 2"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return changed_.size() == 2; }));
  ASSERT_EQ(Focused(), 2);
  // Letters and punctuation are refused; the digit after them lands.
  ASSERT_TRUE(Keys("a Z minus 3"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return changed_.size() == 3; }));
  EXPECT_EQ(changed_.back(), "123");
  EXPECT_EQ(Focused(), 3);
  // Backspace in the empty fourth field empties the third and moves there.
  ASSERT_TRUE(Keys("BackSpace"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return changed_.size() == 4; }));
  EXPECT_EQ(changed_.back(), "12");
  EXPECT_EQ(Focused(), 2);
  EXPECT_TRUE(code_->Field(2)->text().isEmpty());
  // Two steps would reach the first field from the third; the other two show that Left stops
  // there.
  ASSERT_TRUE(Keys("Left Left Left Left"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Focused() == 0; }));
  // In the first field Backspace deletes its own digit, Left moves nothing.
  ASSERT_TRUE(Keys("Right Right Right Right Right Right Right"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Focused() == 5; }));
  // Moving between fields is no change of the code, so the count is still that of the Backspace.
  EXPECT_EQ(changed_.size(), 4u);
  EXPECT_TRUE(completed_.empty());
}

TEST_F(FieldsInputTest, TheLinkLightsUnderThePointerAndClicksOnAReleaseOnIt) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(30, 30, 30, 30);
  auto* link = new LinkWidget();
  link->SetLink("Sign in", true);
  layout->addWidget(link);
  ASSERT_TRUE(Activate(&window));
  QLabel* text = link->findChildren<QLabel*>().at(1);
  int clicks = 0;
  QObject::connect(link, &LinkWidget::Clicked, [&] { ++clicks; });
  // The pointer starts off the link, so the next move really enters it and sets off the hover
  // colour.
  ASSERT_TRUE(Xdo(At(&window, 2, 2)));
  ASSERT_TRUE(Xdo(At(text, 5, 5)));
  // The hover colour is the sign that the link has noticed the pointer.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return text->styleSheet().contains(Palette(AccentHover).name()); }));
  ASSERT_TRUE(Xdo(At(&window, 2, 2)));
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return text->styleSheet().contains(Palette(Accent).name()); }));
  // Dragged off before the release: no click. Then a right-button click counts.
  ASSERT_TRUE(Xdo(At(text, 5, 5) + " mousedown 1 " + At(&window, 2, 2) + " mouseup 1"));
  ASSERT_TRUE(Xdo(At(text, 5, 5) + " click 3"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return clicks == 1; }));
}

// The keyboard reaches a link as it reaches a button: Tab, then Space or Return.
TEST_F(FieldsInputTest, TheLinkTakesTheFocusByTabAndFollowsOnSpaceOrReturn) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit();
  auto* link = new LinkWidget();
  link->SetText("Not yet registered?", "Create an account", false);
  layout->addWidget(field);
  layout->addWidget(link);
  ASSERT_TRUE(Activate(&window));
  field->setFocus();
  QLabel* text = link->findChildren<QLabel*>().at(1);
  EXPECT_TRUE(text->styleSheet().contains("text-decoration:none"));
  int clicks = 0;
  QObject::connect(link, &LinkWidget::Clicked, [&] { ++clicks; });
  // While the line edit has the focus, a space is text for it and must not follow the link.
  ASSERT_TRUE(Keys("space"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return field->text() == " "; }));
  ASSERT_TRUE(Keys("Tab"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return link->hasFocus(); }));
  // The underline marks the keyboard focus, so it appears with Tab and goes again with Shift+Tab.
  EXPECT_TRUE(text->styleSheet().contains("text-decoration:underline"));
  ASSERT_TRUE(Keys("space Return KP_Enter"));
  // One click for each key: Space, Return and the keypad's Enter.
  ASSERT_TRUE(ProcessEventsUntil([&] { return clicks == 3; }));
  ASSERT_TRUE(Keys("shift+Tab"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return field->hasFocus(); }));
  EXPECT_TRUE(text->styleSheet().contains("text-decoration:none"));
  EXPECT_EQ(clicks, 3);
}

}  // namespace
