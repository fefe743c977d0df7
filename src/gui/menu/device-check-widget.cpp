/*
 * Builds a page that asks the core for a check of the computer and turns its JSON answer into a
 * verdict, foldable sections and a code to copy. Start sends the request and only marks the check
 * as running; the answer comes later through InResult, and a timer gives the button back when none
 * arrives. The answer is read through small helpers that turn a missing or wrongly typed member
 * into an empty value, so a gap in it leaves a gap on the page. Object names set while building
 * are matched by the style sheets in ApplyTheme, so the two must change together.
 */
#include "gui/menu/device-check-widget.h"

#include <limits>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/menu/menu-page-parts.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

constexpr int kCopiedShownMs = 2000;
// The right margin of the results gives up this same width when the bar appears, so a change here
// needs a matching one in the constructor's rangeChanged handler.
constexpr int kScrollBarWidth = 12;

// A value that is not a string gives a null QString.
QString Utf8(const Json::Value& value) {
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

// Core texts are shown as written: a tag in them is text, not markup.
QLabel* PlainLabel(const QString& text, const QFont& font, QWidget* parent, bool wrap) {
  QLabel* label = MakeLabel(text, font, parent, wrap);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The table holds English sources that are only marked for the translation tools; the lookup
// translates them at each call, in the language installed by then. An id that is not in the table
// is shown as it came.
QString SectionTitle(const std::string& id) {
  static const struct {
    const char* id;
    const char* title;
  } kTitles[] = {
      {"permissions", QT_TRANSLATE_NOOP("DeviceCheckWidget", "Permissions")},
      {"server", QT_TRANSLATE_NOOP("DeviceCheckWidget", "Server")},
      {"network", QT_TRANSLATE_NOOP("DeviceCheckWidget", "Network")},
      {"encoding", QT_TRANSLATE_NOOP("DeviceCheckWidget", "Video encoding")},
      {"devices", QT_TRANSLATE_NOOP("DeviceCheckWidget", "Microphone, speakers and camera")},
      {"performance", QT_TRANSLATE_NOOP("DeviceCheckWidget", "Performance")}};
  for (const auto& row : kTitles) {
    if (id == row.id) return QCoreApplication::translate("DeviceCheckWidget", row.title);
  }
  return QString::fromStdString(id);
}

struct VerdictWord {
  QString word;
  const char* colour;  // null: the secondary text colour of the page
};

// A verdict other than these three, an empty one included, counts as not measured, so a section
// without a verdict is not shown as passed.
VerdictWord SectionVerdict(const std::string& verdict) {
  if (verdict == "passed") return {DeviceCheckWidget::tr("Passed"), "#16a34a"};
  if (verdict == "watch") return {DeviceCheckWidget::tr("To watch"), "#d97706"};
  if (verdict == "failed") return {DeviceCheckWidget::tr("Failed"), "#dc2626"};
  return {DeviceCheckWidget::tr("Not measured"), nullptr};
}

QString OverallVerdict(const std::string& verdict) {
  if (verdict == "failed") {
    return DeviceCheckWidget::tr("This device cannot take part in a session as it is.");
  }
  if (verdict == "watch") {
    return DeviceCheckWidget::tr(
        "This device can take part in a session, with the points below to watch.");
  }
  return DeviceCheckWidget::tr("This device is ready for a Velnor session.");
}

// The object test comes first because JsonCpp does not accept a key lookup on an array, a string
// or a number. On a const value a missing key reads as null and is not inserted, which ends as an
// empty string here.
std::string MemberText(const Json::Value& object, const char* key) {
  if (!object.isObject()) return std::string();
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

// Only a JSON true counts: the number 1 and the string "true" both give false.
bool MemberTrue(const Json::Value& object, const char* key) {
  return object.isObject() && object[key].isBool() && object[key].asBool();
}

// The result is a reference, so the empty array has to be static, and the caller's object must
// outlive any loop over it.
const Json::Value& MemberArray(const Json::Value& object, const char* key) {
  static const Json::Value kEmpty(Json::arrayValue);
  if (!object.isObject() || !object[key].isArray()) return kEmpty;
  return object[key];
}

// A number as its 64-bit integer value: a fraction is cut off, a value beyond the range is held
// at its end (a plain cast of such a double is undefined).
qlonglong WholeNumber(const Json::Value& number) {
  // Whole doubles such as 3.0 pass this test too. What remains are fractions, where 2.9 becomes 2
  // and -2.9 becomes -2, and numbers beyond the 64-bit range.
  if (number.isInt64()) return number.asInt64();
  const double value = number.asDouble();
  // This bound is 2 to the power of 63, one more than the largest qlonglong, so a value equal to
  // it must be held at the end as well.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<qlonglong>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<qlonglong>::min();
  return static_cast<qlonglong>(value);
}

}  // namespace

// Members are built in the order the class declares them, which matters here: copied_ needs
// codeField_ as its parent, and resultsColumn_ needs results_. The two rows start without a parent
// and get one when they are added to the page column.
DeviceCheckWidget::DeviceCheckWidget(QWidget* parent)
    : ThemedWidget(parent),
      back_(MakeBackLink(tr("Back"), this)),
      intro_(MakeLabel(tr("Velnor checks whether this computer can take part in a session: "
                          "permissions, server, network, video encoding, devices and load. It "
                          "takes about ten seconds."),
                       FontManager::RegularFont(15), this, true)),
      verdict_(PlainLabel(QString(), FontManager::SemiBoldFont(16), this, true)),
      detail_(PlainLabel(QString(), FontManager::RegularFont(14), this, true)),
      codeField_(new QLineEdit(this)),
      copy_(new PushButton(PushButton::Accent, this)),
      codeBox_(new QWidget(this)),
      copiedTimer_(new QTimer(this)),
      copied_(new QLabel(tr("Copied!"), codeField_)),
      results_(new QWidget(this)),
      resultsColumn_(new QVBoxLayout(results_)),
      scroll_(new QScrollArea(this)),
      start_(new PushButton(tr("Start the check"), PushButton::Accent, this)),
      startRow_(new QHBoxLayout),
      bottomRow_(new QHBoxLayout),
      checkTimer_(new QTimer(this)) {
  connect(back_, &LinkWidget::Clicked, this, &DeviceCheckWidget::Back);
  verdict_->hide();
  detail_->setObjectName("detail");
  detail_->hide();

  codeField_->setReadOnly(true);
  codeField_->setFont(FontManager::RegularFont(16));
  codeField_->setFixedHeight(32);
  codeField_->setAttribute(Qt::WA_MacShowFocusRect, false);
  copy_->SetButtonIcon(TintableIcon(":/calls/copy", QSize(16, 16)).ToIcon(Qt::white));
  copy_->setIconSize(QSize(16, 16));
  copy_->setFixedSize(32, 32);
  copy_->setCursor(Qt::PointingHandCursor);
  copy_->setToolTip(tr("Copy the code"));
  connect(copy_, &QPushButton::clicked, this, &DeviceCheckWidget::CopyCode);
  codeBox_->setObjectName("code");
  // The copy button takes 32 of the 220 pixels and the field gets the rest.
  codeBox_->setFixedSize(220, 32);
  auto* codeRow = new QHBoxLayout(codeBox_);
  codeRow->setContentsMargins(0, 0, 0, 0);
  codeRow->setSpacing(0);
  codeRow->addWidget(codeField_);
  codeRow->addWidget(copy_);
  codeBox_->hide();
  copiedTimer_->setSingleShot(true);
  copiedTimer_->setInterval(kCopiedShownMs);
  connect(copiedTimer_, &QTimer::timeout, copied_, &QWidget::hide);
  copied_->setFont(FontManager::RegularFont(16));
  // With the offset of 1 in CopyCode, 30 of the field's 32 pixels leave its border visible above
  // and below the notice.
  copied_->setFixedHeight(30);
  copied_->hide();

  resultsColumn_->setContentsMargins(0, 0, 24, 0);
  resultsColumn_->setSpacing(0);
  resultsColumn_->setAlignment(Qt::AlignTop);
  scroll_->setWidget(results_);
  // The results follow the width of the viewport, so long findings wrap and no horizontal bar is
  // needed.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A maximum above 0 means the vertical bar is shown and takes 12 pixels. The margin then drops
  // from 24 to 12, so the sections keep their width and their text does not wrap anew.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    QMargins margins = resultsColumn_->contentsMargins();
    margins.setRight(max <= 0 ? 24 : 12);
    resultsColumn_->setContentsMargins(margins);
  });

  // Measured while the button shows its first text. It is a minimum only, so a longer text set
  // later can still widen the button.
  start_->setMinimumWidth(start_->sizeHint().width() + 40);
  connect(start_, &QPushButton::clicked, this, &DeviceCheckWidget::Start);
  startRow_->setContentsMargins(0, 24, 0, 0);
  startRow_->addWidget(start_, 0, Qt::AlignHCenter);
  bottomRow_->setContentsMargins(0, 16, 0, 0);
  checkTimer_->setSingleShot(true);
  checkTimer_->setInterval(std::chrono::milliseconds(kCheckTimeout));
  connect(checkTimer_, &QTimer::timeout, this, &DeviceCheckWidget::CheckTimedOut);

  QVBoxLayout* column = StartPageColumn(this, back_, tr("Check this device"), 29);
  column->addWidget(intro_);
  column->addLayout(startRow_);
  column->addWidget(verdict_);
  column->addSpacing(16);
  column->addWidget(detail_);
  column->addSpacing(8);
  column->addWidget(codeBox_);
  column->addSpacing(20);
  column->addWidget(scroll_, 1);
  column->addLayout(bottomRow_);
  // A virtual call in a constructor reaches this class's own override, not that of a class derived
  // from it.
  ApplyTheme();
}

DeviceCheckWidget::~DeviceCheckWidget() = default;

void DeviceCheckWidget::SetCheckTimeoutForTesting(std::chrono::milliseconds timeout) {
  checkTimer_->setInterval(timeout);
}

// Layout items without a widget are skipped.
QList<QWidget*> DeviceCheckWidget::Sections() const {
  QList<QWidget*> sections;
  for (int i = 0; i < resultsColumn_->count(); ++i) {
    if (QWidget* widget = resultsColumn_->itemAt(i)->widget()) sections.append(widget);
  }
  return sections;
}

// Each arg() call fills the lowest numbered marker still in the text, so the order of "args"
// decides what goes where: "%1 of %2" with 3.9 and "x" gives "3 of x". An argument that is neither
// string nor number is passed over and uses up no marker.
QString DeviceCheckWidget::FindingText(const Json::Value& entry) {
  const std::string source = MemberText(entry, "text");
  QString text = QCoreApplication::translate("DeviceCheck", source.c_str());
  for (const Json::Value& arg : MemberArray(entry, "args")) {
    if (arg.isString()) {
      text = text.arg(QString::fromStdString(arg.asString()));
    } else if (arg.isNumeric()) {
      text = text.arg(WholeNumber(arg));
    }
  }
  return text;
}

// The page changes only once the core has taken the request, so a refused one leaves nothing to
// undo. While a check runs, a further call does nothing.
void DeviceCheckWidget::Start() {
  if (running_) return;
  Json::Value message(Json::objectValue);
  message["type"] = "device_check_run";
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "DeviceCheckWidget: the core did not take the check";
    return;
  }
  running_ = true;
  // Kept for CheckTimedOut, since the button may say either its first text or "Check again" at
  // this point.
  idleText_ = start_->text();
  start_->setText(tr("Checking..."));
  start_->setEnabled(false);
  checkTimer_->start();
}

// Sections and verdict of an earlier check stay on the page. A result that comes after this point
// is still shown, as InResult does not look at running_.
void DeviceCheckWidget::CheckTimedOut() {
  if (!running_) return;
  // As a check the core did not take: the page is as before it, and can be started again.
  VLOG(kLogError) << "DeviceCheckWidget: no result from the core within "
                  << checkTimer_->interval() / 1000 << " s, the check can be started again";
  checkTimer_->stop();
  running_ = false;
  start_->setText(idleText_);
  start_->setEnabled(true);
}

// Unlike CheckTimedOut, this changes the button's text for good, because an answer did arrive.
void DeviceCheckWidget::BackToIdle() {
  checkTimer_->stop();
  running_ = false;
  start_->setText(tr("Check again"));
  start_->setEnabled(true);
}

// The page leaves the running state before anything in the answer is looked at, so a "busy" answer
// also frees the button. Such an answer carries no result to show, and whatever an earlier check
// displayed stays as it was.
void DeviceCheckWidget::InResult(const Json::Value& result) {
  BackToIdle();
  if (MemberTrue(result, "busy")) return;
  intro_->hide();
  MoveStartButtonDown();
  ClearResultSections();
  for (const Json::Value& point : MemberArray(result, "points")) AddResultSection(point);
  verdict_->setText(OverallVerdict(MemberText(result, "verdict")));
  verdict_->show();
  // A code takes precedence over "limited": the two other texts are used only when there is no
  // code to show.
  const bool hasCode = result.isObject() && result["code"].isString();
  if (hasCode) {
    detail_->setText(tr("If support asks, give them this code:"));
  } else if (MemberTrue(result, "limited")) {
    detail_->setText(tr("Too many checks from this network. Try again in a few minutes."));
  } else {
    detail_->setText(tr("The result could not be sent to support."));
  }
  detail_->show();
  codeField_->setText(hasCode ? Utf8(result["code"]) : QString());
  codeBox_->setVisible(hasCode);
}

// Only the first result moves the button; afterwards startRow_ no longer holds it and indexOf
// gives -1. The emptied row also loses its top margin of 24, which would otherwise stay as a gap
// above the verdict.
void DeviceCheckWidget::MoveStartButtonDown() {
  if (startRow_->indexOf(start_) < 0) return;
  startRow_->removeWidget(start_);
  startRow_->setContentsMargins(0, 0, 0, 0);
  bottomRow_->addWidget(start_, 0, Qt::AlignRight);
}

void DeviceCheckWidget::ClearResultSections() {
  // takeAt hands the item over to the caller, and deleting an item does not delete its widget, so
  // both go here, the widget first because it is reached through the item.
  while (QLayoutItem* item = resultsColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

// Everything made here ends up under the section widget, so deleting that one in
// ClearResultSections takes the fold button, the lines and their connection along.
void DeviceCheckWidget::AddResultSection(const Json::Value& point) {
  const QString title = SectionTitle(MemberText(point, "id"));
  const VerdictWord verdict = SectionVerdict(MemberText(point, "verdict"));
  auto* section = new QWidget(results_);
  auto* fold = new QPushButton(section);
  fold->setObjectName("fold");
  fold->setCheckable(true);
  fold->setCursor(Qt::PointingHandCursor);
  fold->setFont(FontManager::SemiBoldFont(15));
  UpdateFoldText(fold, title, false);
  QLabel* word = PlainLabel(verdict.word, FontManager::SemiBoldFont(14), section, false);
  // A colour set on the label itself stays the same in each theme; the secondary colour comes from
  // the page's style sheet and changes with it.
  if (verdict.colour) {
    word->setStyleSheet(QString("color:%1;").arg(QLatin1String(verdict.colour)));
  } else {
    word->setObjectName("detail");
  }
  auto* heading = new QHBoxLayout;
  heading->setContentsMargins(0, 0, 0, 0);
  heading->addWidget(fold);
  heading->addStretch(1);
  heading->addWidget(word);

  auto* details = new QWidget(section);
  auto* lines = new QVBoxLayout(details);
  lines->setContentsMargins(18, 0, 0, 0);
  lines->setSpacing(0);
  // Findings come before advice whatever their order in the JSON. The first letter tells the two
  // apart below: findings get the secondary colour, advice keeps the primary one.
  for (const char* kind : {"findings", "advice"}) {
    for (const Json::Value& entry : MemberArray(point, kind)) {
      QLabel* line = PlainLabel(FindingText(entry), FontManager::RegularFont(14), details, true);
      if (kind[0] == 'f') line->setObjectName("detail");
      lines->addSpacing(8);
      lines->addWidget(line);
    }
  }
  // Sections start folded, matching the unchecked button and the closed mark set above.
  details->hide();
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(0);
  column->addLayout(heading);
  column->addWidget(details);
  // With details as the context object the connection ends when it is destroyed. The title is
  // captured by value since the local one is gone by the time of a click.
  connect(fold, &QPushButton::toggled, details, [fold, details, title](bool checked) {
    details->setVisible(checked);
    UpdateFoldText(fold, title, checked);
  });
  resultsColumn_->addWidget(section);
}

// The mark points down when open and right when closed. The cast is unchecked, so the widget
// passed must be a QPushButton.
void DeviceCheckWidget::UpdateFoldText(QWidget* fold, const QString& title, bool open) {
  const QChar mark = open ? QChar(0x25BE) : QChar(0x25B8);
  static_cast<QPushButton*>(fold)->setText(QString(mark) + QLatin1Char(' ') + title);
}

// QLineEdit copies only its selection, so the whole code is selected for the copy and released
// afterwards.
void DeviceCheckWidget::CopyCode() {
  codeField_->selectAll();
  codeField_->copy();
  codeField_->deselect();
  // Placed anew at each click from the current widths: a field of 188 and a notice of 70 give x =
  // 113, which leaves 5 pixels at the right.
  copied_->move(codeField_->width() - copied_->sizeHint().width() - 5, 1);
  // A second click within the two seconds starts the time over, so the notice stays for its full
  // length after the last click.
  copiedTimer_->stop();
  copied_->show();
  copiedTimer_->start();
}

// The leading dot in a selector such as .QWidget limits it to that exact class, so the plain
// containers get the surface colour while buttons and other subclasses do not.
void DeviceCheckWidget::ApplyTheme() {
  ColorManager* colours = ColorManager::Instance();
  setStyleSheet(colours->ResolveTokens(
      QString("DeviceCheckWidget { background-color:@surface; }"
              ".QWidget { background-color:@surface; }"
              "QLabel { background-color:transparent; color:@textPrimary; }"
              "QLabel#detail { color:@textSecondary; }"
              "QPushButton#fold { color:@textPrimary; background-color:transparent; border:none;"
              " padding:0px; text-align:left; }"
              "QScrollArea { background-color:transparent; }"
              "QScrollBar:vertical { background:@surface; width:%1px; margin:0px; }"
              "QScrollBar::handle:vertical { background:@border; border-radius:6px;"
              " min-height:24px; }"
              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }"
              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background:none; }")
          .arg(kScrollBarWidth)));
  // These widgets carry their own sheets, which take precedence over the page's, so they have to
  // be set again with each theme.
  codeBox_->setStyleSheet(
      colours->ResolveTokens("QWidget#code { background-color:@accent; border-radius:4px; }"));
  codeField_->setStyleSheet(colours->ResolveTokens(
      ".QLineEdit { color:@textPrimary; background-color:@surface; border:1px solid @accent; "
      "border-radius:4px; padding-left:10px; padding-right:15px; margin-right:-5px; }"));
  copied_->setStyleSheet(colours->ResolveTokens(
      ".QLabel { color:@textPrimary; background-color:@panel; padding:0px; margin:1px 0px 1px "
      "0px; }"));
}
