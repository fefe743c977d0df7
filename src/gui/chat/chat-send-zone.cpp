/*
 * Lets the user type a chat message or choose files, and reports the result to its owner through
 * signals. An event filter on the field and the buttons catches Return, which leads to
 * SendChatMessage, and tracks hovering, which recolours the icons. The checked state of the
 * code-block button is the one record of the mode: it goes out with each message, picks the font
 * and placeholder, and turns shortcode replacement off. Theme changes arrive at ApplyTheme, which
 * redoes the style sheets, icons and font.
 */
#include "gui/chat/chat-send-zone.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextCursor>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/chat/emoji-shortcodes.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// The constructor adds up the editor's fixed height from these sizes: 96 for the field, 28 for the
// buttons, 10 of spacing and twice 10 of margin give 154 pixels. A change here moves the height
// along.
constexpr int kButtonSize = 28;
constexpr int kIconSize = 20;
constexpr int kFontPixels = 15;
constexpr int kMarginH = 20;
constexpr int kMarginV = 10;
constexpr int kSpacing = 10;

const QString kCodeIcon = QStringLiteral(":/chat/code");
const QString kEmojiIcon = QStringLiteral(":/chat/emoji");
const QString kPaperClipIcon = QStringLiteral(":/chat/paper_clip");

QPushButton* MakeButton(const QString& toolTip, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // A click on a button leaves the keyboard focus in the text field.
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(kIconSize, kIconSize));
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setToolTip(toolTip);
  return button;
}

}  // namespace

// Outside the anonymous namespace: the macro declares the resource function where it stands.
static void InitChatEditorResources() {
  // Qt needs this explicit call for resources linked in from a static library, where the linker
  // may otherwise drop their initializer.
  Q_INIT_RESOURCE(chateditor);
}

// The text is stored as UTF-8, which is what toStdString produces.
Json::Value ChatSendZone::MessageRecord(const QString& message, bool code_block) {
  Json::Value chat(Json::objectValue);
  chat["data"] = message.toStdString();
  chat["code_block"] = code_block;
  return chat;
}

// The separators are created without a parent; adding them to the layout makes them children of
// the panel, which then deletes them. With a stretch of 1 on the list alone, extra height goes
// there.
void ChatSendZone::LayOutPanel(QWidget* panel, QWidget* list, ChatSendZone* editor) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1));
  layout->addWidget(list, 1);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1));
  layout->addWidget(editor);
}

ChatSendZone::ChatSendZone(QWidget* parent) : QWidget(parent) {
  InitChatEditorResources();
  VLOG(kLogVerbose) << "ChatSendZone: create";

  container_ = new QWidget(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(container_);

  codeBlockButton_ = MakeButton(tr("Toggle code block insertion mode"), container_);
  codeBlockButton_->setCheckable(true);
  emojiButton_ = MakeButton(tr("Open the emoji picker"), container_);
  fileButton_ = MakeButton(tr("Send a file"), container_);

  messageEdit_ = new TextEdit(container_);
  messageEdit_->setFixedHeight(kEditHeight);
  messageEdit_->setPlaceholderText(tr("Type your text here"));
  // Pasted text loses its formatting, in keeping with SendChatMessage, which reads the field as
  // plain text.
  messageEdit_->setAcceptRichText(false);

  auto* layout = new QVBoxLayout(container_);
  layout->setContentsMargins(kMarginH, kMarginV, kMarginH, kMarginV);
  layout->setSpacing(kSpacing);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->addWidget(codeBlockButton_, 0, Qt::AlignLeft);
  toolbar->addWidget(emojiButton_, 0, Qt::AlignLeft);
  toolbar->addStretch();
  toolbar->addWidget(fileButton_, 0, Qt::AlignRight);
  auto* textRow = new QHBoxLayout;
  textRow->setContentsMargins(0, 0, 0, 0);
  textRow->setSpacing(kSpacing);
  textRow->addWidget(messageEdit_, 1);
  layout->addLayout(toolbar);
  layout->addLayout(textRow);

  connect(messageEdit_, &QTextEdit::textChanged, this, &ChatSendZone::OnMessageTextChanged);
  connect(codeBlockButton_, &QPushButton::toggled, this, &ChatSendZone::CodeBlockButtonToggled);
  // Hooked to clicked rather than toggled, so that the focus moves when the user presses the
  // button and not when code changes the checked state.
  connect(codeBlockButton_, &QPushButton::clicked, this,
          [this] { messageEdit_->setFocus(Qt::OtherFocusReason); });
  connect(emojiButton_, &QPushButton::clicked, this, &ChatSendZone::OnEmojiButtonClicked);
  connect(fileButton_, &QPushButton::clicked, this, &ChatSendZone::SelectFiles);

  // The list type is spelled out because the field and the buttons have different pointer types,
  // from which no common one can be deduced.
  for (QObject* watched :
       std::initializer_list<QObject*>{messageEdit_, codeBlockButton_, emojiButton_, fileButton_}) {
    watched->installEventFilter(this);
  }

  // Never grows with its content: a long text scrolls inside the field.
  setFixedHeight(kEditHeight + kButtonSize + kSpacing + 2 * kMarginV);

  // ApplyTheme uses the container, the field and the three buttons, so it is registered only after
  // they exist.
  ColorManager::Subscribe(
      this, [this] { ApplyTheme(); }, true);
}

ChatSendZone::~ChatSendZone() {
  VLOG(kLogVerbose) << "ChatSendZone: destroy";
}

// A disabled field loses the keyboard focus, so Return no longer reaches eventFilter and nothing
// is sent. Text already typed stays.
void ChatSendZone::SetInputEnabled(bool enabled) {
  messageEdit_->setEnabled(enabled);
  codeBlockButton_->setEnabled(enabled);
  emojiButton_->setEnabled(enabled);
  fileButton_->setEnabled(enabled);
}

void ChatSendZone::ClearText() {
  messageEdit_->clear();
}

void ChatSendZone::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // The leading dot limits the rule to plain QWidget objects, so subclasses inside the container,
  // such as the buttons, don't take this background.
  container_->setStyleSheet(colors->ResolveTokens(".QWidget { background-color:@surface; }"));
  const QString buttonSheet = colors->ResolveTokens(
      ".QPushButton { border:none; background-color:transparent; outline:none; }");
  for (QPushButton* button : {codeBlockButton_, emojiButton_, fileButton_}) {
    button->setStyleSheet(buttonSheet);
  }
  UpdateButtonIcon(emojiButton_, kEmojiIcon, emojiHovered_);
  UpdateButtonIcon(fileButton_, kPaperClipIcon, fileHovered_);
  // Calls the slot directly, without a change of state, to refresh the font, the placeholder and
  // the code icon together.
  CodeBlockButtonToggled(codeBlockButton_->isChecked());
}

void ChatSendZone::UpdateButtonIcon(QAbstractButton* button, const QString& resourcePath,
                                    bool hovered) {
  PaletteColor color = hovered ? PaletteColor::IconHover : PaletteColor::Icon;
  // Being checked outranks hovering: the code button keeps the accent colour under the mouse while
  // its mode is on.
  if (button->isCheckable() && button->isChecked()) color = PaletteColor::Accent;
  button->setIcon(TintableIcon(resourcePath, button->iconSize()).ToThemedIcon(color));
}

void ChatSendZone::CodeBlockButtonToggled(bool checked) {
  // Both modes start from the regular font, so leaving code mode restores the family that the
  // branch below replaces.
  QFont font = FontManager::RegularFont(kFontPixels);
  if (checked) {
    // fontconfig maps the family to its metric twin (Liberation Mono) where it is missing.
    font.setFamily(QStringLiteral("Courier New"));
    messageEdit_->setPlaceholderText(tr("Type your code here"));
  } else {
    messageEdit_->setPlaceholderText(tr("Type your text here"));
  }
  messageEdit_->setFont(font);
  UpdateButtonIcon(codeBlockButton_, kCodeIcon, codeBlockHovered_);
}

// Anything that is not one of the first two buttons gets the paper clip, so callers must pass one
// of the three buttons. eventFilter makes sure of it through HoverFlag.
QString ChatSendZone::IconPath(QObject* button) const {
  if (button == codeBlockButton_) return kCodeIcon;
  if (button == emojiButton_) return kEmojiIcon;
  return kPaperClipIcon;
}

// Null for the text field, which is watched too. eventFilter relies on that before it casts the
// watched object to a button.
bool* ChatSendZone::HoverFlag(QObject* button) {
  if (button == codeBlockButton_) return &codeBlockHovered_;
  if (button == emojiButton_) return &emojiHovered_;
  if (button == fileButton_) return &fileHovered_;
  return nullptr;
}

bool ChatSendZone::eventFilter(QObject* watched, QEvent* event) {
  if (watched == messageEdit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt::Key_Return is the main key and Qt::Key_Enter the keypad's. With Shift held the event
    // goes on to the field, which inserts a line break; returning true below keeps the field from
    // adding one to a sent message.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & Qt::ShiftModifier)) {
      SendChatMessage();
      return true;
    }
  }
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    if (bool* flag = HoverFlag(watched)) {
      *flag = event->type() == QEvent::Enter;
      UpdateButtonIcon(static_cast<QAbstractButton*>(watched), IconPath(watched), *flag);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatSendZone::SendChatMessage() {
  const QString text = messageEdit_->toPlainText();
  if (text.isEmpty()) return;
  // QString counts UTF-16 units, so an emoji that takes two of them counts twice: 8192 such emoji
  // reach the limit. Exactly 16384 units still go out. A longer text stays in the field to be
  // shortened. The warning spells the number out, so it must change together with
  // kMaxMessageLength.
  if (text.size() > kMaxMessageLength) {
    ExcludedFromCaptureQMessageBox::ShowMessageBox(
        this, QMessageBox::Warning, tr("Chat message"),
        tr("Chat messages can't exceed 16384 characters."), QMessageBox::Ok, QMessageBox::NoButton);
    return;
  }
  emit SendMessageSignal(text, codeBlockButton_->isChecked());
  messageEdit_->clear();
}

void ChatSendZone::SelectFiles() {
  VLOG(kLogInfo) << "ChatSendZone: choosing files to send";
  // A process of the Windows system account has no desktop folder of its own; no such
  // location exists here, so the loop finds nothing.
  QString systemProfile;
  for (const QString& location :
       QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
    if (location.contains(QStringLiteral("systemprofile"))) systemProfile = location;
  }
  if (!systemProfile.isEmpty()) {
    // Cuts the path before the last "systemprofile", so that a location deeper inside the profile
    // still leads to the Desktop folder directly under it.
    const QString base = systemProfile.left(systemProfile.lastIndexOf("systemprofile"));
    QDir().mkpath(base + QStringLiteral("/systemprofile/Desktop"));
  }
  const QStringList files = QFileDialog::getOpenFileNames(
      nullptr, tr("Select one or more files to open"), QDir::rootPath());
  // A cancelled dialog returns an empty list, and no signal goes out.
  if (!files.isEmpty()) emit SendFilesSignal(files);
}

void ChatSendZone::OnMessageTextChanged() {
  // Code keeps sequences such as ":smile:" as typed. Text entered in this mode is converted at the
  // first change after the mode is switched off, since the whole field is examined each time.
  if (codeBlockButton_->isChecked()) return;
  const std::string text = messageEdit_->toPlainText().toStdString();
  const std::string replaced = ReplaceEmojiShortcodes(text, true);
  if (replaced == text) return;
  // setPlainText would emit textChanged and enter this slot again. The blocker holds until the
  // function returns.
  const QSignalBlocker blocker(messageEdit_);
  messageEdit_->setPlainText(QString::fromStdString(replaced));
  // setPlainText puts the cursor at the start, where further typing would land in front of the
  // text.
  messageEdit_->moveCursor(QTextCursor::End);
}

// The field takes the focus before the signal goes out, so a directly connected slot that moves
// the focus elsewhere has the last word.
void ChatSendZone::OnEmojiButtonClicked() {
  messageEdit_->setFocus(Qt::OtherFocusReason);
  emit OpenEmojiPickerSignal();
}

void ChatSendZone::SetFileButtonVisible(bool visible) { fileButton_->setVisible(visible); }
