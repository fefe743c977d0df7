/*
 * Shows a card of news entries with a header that folds it, a question whether the news was
 * useful, and a footer. Refresh() drives it: it decides whether the card may show, builds the
 * widgets when first needed and remakes the rows only when the list differs. Folding and the
 * feedback setting are kept as flags that may change before the widgets exist;
 * ApplyExpandedState() carries them over to the widgets. Theme colours, the chevron's direction
 * and the row icons are all drawn in ApplyTheme(), so changes to rows or folding end there.
 * ExpandedSignal reports the folding, and false whenever the card hides itself.
 */
#include "gui/main/news-card.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTransform>
#include <QUrl>
#include <QVBoxLayout>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/system-utils.h"
#include "gui/app/presence-state.h"
#include "gui/app/site-addresses.h"
#include "gui/main/onboarding.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/translation-manager.h"

namespace {

// The dynamic property in which a vote button carries its icon's path, so that PaintVoteIcon() can
// draw either button without knowing which it has.
constexpr char kIconPath[] = "icon_path";

// The "secondary" property is what the second rule of the sheet in ApplyTheme() selects. It is set
// at creation because Qt does not restyle a widget by itself when such a property changes later.
QLabel* PlainLabel(const QFont& font, bool secondary, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  if (secondary) label->setProperty("secondary", true);
  return label;
}

// The button starts without an icon; ApplyTheme() paints it, and the filter repaints it as the
// pointer enters and leaves.
QPushButton* VoteButton(const QString& toolTip, const char* icon, QObject* filter,
                        QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setToolTip(toolTip);
  button->setProperty(kIconPath, QString::fromLatin1(icon));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(26, 26);
  button->setStyleSheet(
      QStringLiteral(".QPushButton { border:none; background-color:transparent; outline:none; }"));
  button->installEventFilter(filter);
  return button;
}

}  // namespace

// The explicit hide() keeps the card from appearing along with its parent; only Refresh() shows
// it. SetExpanded() merely stores the flag here, as there are no widgets to change yet.
NewsCard::NewsCard(QWidget* parent) : LazyThemedWidget(parent) {
  setObjectName(QStringLiteral("news_card"));
  hide();
  SetExpanded(false);
}

NewsCard::~NewsCard() = default;

void NewsCard::Build() {
  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(20, 12, 20, 12);
  card->setSpacing(12);
  BuildHeader();
  card->addWidget(header_);
  // Stays empty here; SetEntries() fills it, and can empty it again without touching the header or
  // footer around it.
  rows_layout_ = new QVBoxLayout();
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(10);
  card->addLayout(rows_layout_);
  BuildFeedbackRow();
  card->addWidget(feedback_row_);
  BuildFooter(card);
  if (feedback_sent_) {
    useful_button_->hide();
    not_useful_button_->hide();
    feedback_label_->setText(tr("Thanks for your feedback"));
  }
  ApplyExpandedState();
  ApplyTheme();
}

// The whole header is the click target: its labels let mouse events through to it, and
// eventFilter() catches them there. The close button handles its own click, so closing does not
// also fold the card.
void NewsCard::BuildHeader() {
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("news_card_header"));
  header_->setCursor(Qt::PointingHandCursor);
  header_->installEventFilter(this);
  title_label_ = PlainLabel(FontManager::BoldFont(14), false, header_);
  title_label_->setObjectName(QStringLiteral("news_card_title"));
  count_label_ = PlainLabel(FontManager::RegularFont(13), true, header_);
  count_label_->setObjectName(QStringLiteral("news_card_count"));
  chevron_label_ = new QLabel(header_);
  chevron_label_->setObjectName(QStringLiteral("news_card_chevron"));
  chevron_label_->setFixedSize(14, 14);
  close_button_ = new PushButton(PushButton::Plain, header_);
  close_button_->setFlat(true);
  close_button_->setCursor(Qt::PointingHandCursor);
  close_button_->setFocusPolicy(Qt::NoFocus);
  close_button_->setIconSize(QSize(12, 12));
  close_button_->setFixedSize(20, 20);
  close_button_->setToolTip(tr("Close"));
  close_button_->setObjectName(QStringLiteral("news_card_close"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(title_label_, 0, Qt::AlignVCenter);
  // Takes the spare width while the card is folded, which pushes the chevron and close button to
  // the right. When it is hidden, the title grows instead, as the other two have fixed sizes.
  row->addWidget(count_label_, 1, Qt::AlignVCenter);
  row->addWidget(chevron_label_, 0, Qt::AlignVCenter);
  row->addWidget(close_button_, 0, Qt::AlignVCenter);
  connect(close_button_, &QPushButton::clicked, this, &NewsCard::Dismiss);
}

void NewsCard::BuildFeedbackRow() {
  feedback_row_ = new QWidget(this);
  feedback_row_->setObjectName(QStringLiteral("news_card_feedback_row"));
  feedback_label_ = PlainLabel(FontManager::RegularFont(12), true, feedback_row_);
  feedback_label_->setText(tr("Useful?"));
  feedback_label_->setObjectName(QStringLiteral("news_card_feedback"));
  useful_button_ = VoteButton(tr("Useful"), ":/news/hand_thumb_up", this, feedback_row_);
  not_useful_button_ =
      VoteButton(tr("Not useful"), ":/news/hand_thumb_down", this, feedback_row_);
  useful_button_->setObjectName(QStringLiteral("news_card_useful"));
  not_useful_button_->setObjectName(QStringLiteral("news_card_not_useful"));
  auto* row = new QHBoxLayout(feedback_row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(feedback_label_);
  row->addSpacing(4);
  row->addWidget(useful_button_, 0, Qt::AlignVCenter);
  row->addWidget(not_useful_button_, 0, Qt::AlignVCenter);
  row->addStretch();
  // Hidden until ApplyExpandedState() finds the card expanded and feedback enabled.
  feedback_row_->hide();
  connect(useful_button_, &QPushButton::clicked, this, [this] { SendFeedback(true); });
  connect(not_useful_button_, &QPushButton::clicked, this, [this] { SendFeedback(false); });
}

void NewsCard::BuildFooter(QVBoxLayout* card) {
  all_changes_link_ = new LinkWidget(this);
  all_changes_link_->SetLink(tr("See all changes"), false);
  all_changes_link_->setFont(FontManager::RegularFont(13));
  all_changes_link_->setObjectName(QStringLiteral("news_card_all_changes"));
  got_it_button_ = new PushButton(tr("Got it"), PushButton::Accent, this);
  got_it_button_->setCursor(Qt::PointingHandCursor);
  got_it_button_->setFixedHeight(32);
  got_it_button_->setObjectName(QStringLiteral("news_card_got_it"));
  const int advance = QFontMetrics(got_it_button_->font()).horizontalAdvance(got_it_button_->text());
  // Leaves 40 pixels around the text, but never goes below 96: a text 43 wide gives 83 and so 96,
  // a longer translation of 70 gives 110.
  got_it_button_->setMinimumWidth(std::max(96, advance + 40));
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(0, 0, 0, 0);
  footer->addWidget(all_changes_link_, 0, Qt::AlignVCenter);
  footer->addStretch();
  footer->addWidget(got_it_button_, 0, Qt::AlignVCenter);
  card->addLayout(footer);
  connect(got_it_button_, &QPushButton::clicked, this, &NewsCard::Dismiss);
  // The address is made at the click, not here, so it follows a language change after the card was
  // built.
  connect(all_changes_link_, &LinkWidget::Clicked, this, [] {
    OpenExternalAddress(QUrl(ReleaseNotesUrl(), QUrl::TolerantMode), "NewsCard");
  });
}

// Safe to repeat: with an unchanged list the rows stay as they are. Going into a call hides the
// card but leaves entries_ alone, so the same news returns without a rebuild.
void NewsCard::Refresh() {
  const Json::Value inCall = PresenceState::Instance()->InCallStatus();
  // A reference into inCall, which lives to the end of the method. As inCall is const, a missing
  // key yields the null value and inserts nothing.
  const Json::Value& state = inCall.isObject() ? inCall["in_call_state"] : Json::Value::nullSingleton();
  // A missing or non-string state counts as idle; any other string than the "none" state keeps the
  // card hidden.
  const bool idle = (state.isString() ? state.asString() : "in_call_state_none") == "in_call_state_none";
  const NewsList list = !dismissed_ && idle ? EligibleNews() : NewsList();
  if (list.isEmpty()) {
    hide();
    emit ExpandedSignal(false);
    return;
  }
  EnsureBuilt();
  if (list != entries_) SetEntries(list);
  show();
  // Sent even when nothing changed, and a second time after SetEntries(), which already sends it
  // through SetExpanded(); receivers must accept repeats.
  emit ExpandedSignal(expanded_);
}

// The list must not be empty, since the title takes its version from the first entry. Refresh()
// sees to that.
void NewsCard::SetEntries(const NewsList& entries) {
  // Layouts do not delete the widgets in them, so the widgets go first and the leftover row
  // layouts after. text_labels_ and icon_labels_ point to the same widgets and must be cleared
  // too, before anything walks them again.
  qDeleteAll(row_widgets_);
  row_widgets_.clear();
  text_labels_.clear();
  while (QLayoutItem* item = rows_layout_->takeAt(0)) delete item;
  icon_labels_.clear();
  entries_ = entries;
  title_label_->setText(tr("New in Velnor %1").arg(QString::fromLatin1(entries_.first()->version)));
  count_label_->setText(entries_.size() == 1 ? tr("1 new feature")
                                             : tr("%1 new features").arg(entries_.size()));
  for (const NewsEntry* entry : entries_) AddRow(entry);
  // The value is the same, but the call gives the new rows their visibility, heights and icons.
  SetExpanded(expanded_);
}

// Makes the row's widgets and enters them in the lists the other methods walk: row_widgets_ for
// deleting and folding, text_labels_ for heights, icon_labels_ for painting.
void NewsCard::AddRow(const NewsEntry* entry) {
  auto* icon = new QLabel(this);
  icon->setFixedSize(20, 20);
  QLabel* name = PlainLabel(FontManager::BoldFont(13), false, this);
  name->setText(tr(entry->title));
  name->setWordWrap(true);
  QLabel* description = PlainLabel(FontManager::RegularFont(12), true, this);
  description->setText(tr(entry->description));
  description->setWordWrap(true);
  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(name);
  column->addWidget(description);
  // One for each entry, with a link or without, so that index i here matches entries_[i] in
  // ApplyTheme().
  icon_labels_.append(icon);
  if (entry->action != NewsAction::None) {
    auto* link = new LinkWidget(this);
    link->setObjectName(QStringLiteral("news_card_feature_link"));
    link->SetLink(tr(entry->link_text), false);
    link->setFont(FontManager::RegularFont(12));
    column->addWidget(link, 0, Qt::AlignLeft);
    // Copied, so that the connection does not depend on the entry pointer.
    const NewsAction action = entry->action;
    connect(link, &LinkWidget::Clicked, this, [this, action] { EmitAction(action); });
    row_widgets_.append(link);
  }
  row_widgets_.append({icon, name, description});
  text_labels_.append({name, description});
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(column, 1);
  rows_layout_->addLayout(row);
}

// The card opens nothing itself; it only tells its receivers what was asked for. Without a default
// case, a compiler can point out an action added later and not handled here.
void NewsCard::EmitAction(NewsAction action) {
  switch (action) {
    case NewsAction::AiApps: emit OpenAiAppsSignal(); break;
    case NewsAction::PrivateApps: emit OpenPrivateAppsSignal(); break;
    case NewsAction::Captions: emit OpenCaptionsSignal(); break;
    case NewsAction::None: break;
  }
}

// The signal follows the widget changes, so receivers find the card already switched. The theme
// comes last because the chevron's direction depends on the flag.
void NewsCard::SetExpanded(bool expanded) {
  expanded_ = expanded;
  ApplyExpandedState();
  emit ExpandedSignal(expanded);
  ApplyTheme();
}

// Folded, the card keeps only its header, with the count in it; expanded, the rows speak for
// themselves and the count goes. The heights come last, as hidden widgets no longer count in the
// layout's minimum.
void NewsCard::ApplyExpandedState() {
  if (!IsBuilt()) return;
  for (QWidget* widget : std::as_const(row_widgets_)) widget->setVisible(expanded_);
  feedback_row_->setVisible(expanded_ && feedback_enabled_);
  all_changes_link_->setVisible(expanded_);
  got_it_button_->setVisible(expanded_);
  count_label_->setVisible(!expanded_);
  UpdateMinimumHeights();
}

// Before the widgets exist only the flag is kept; ApplyExpandedState() reads it later.
void NewsCard::SetFeedbackEnabled(bool enabled) {
  feedback_enabled_ = enabled;
  if (IsBuilt()) feedback_row_->setVisible(expanded_ && enabled);
}

void NewsCard::UpdateMinimumHeights() {
  if (!IsBuilt()) return;
  // What is left for the text beside the icon: 20 + 20 for the card's side margins, 20 for the
  // icon and 10 for the gap. A card 330 wide leaves 260.
  const int width = this->width() - 70;
  // Too narrow for any text, as before the first layout; a later resize brings usable numbers.
  if (width <= 0) return;
  for (QLabel* label : std::as_const(text_labels_)) {
    label->setMinimumHeight(label->heightForWidth(width));
  }
  // Wrapped labels need their height reserved for this width, or a tight parent could cut off
  // lines. The label heights depend on the width alone, so a resize that this causes arrives at
  // the same values.
  setMinimumHeight(layout()->totalMinimumSize().height());
}

void NewsCard::resizeEvent(QResizeEvent* event) {
  ThemedWidget::resizeEvent(event);
  UpdateMinimumHeights();
}

// A release on the header folds or unfolds the card and stops there. Hover events on the vote
// buttons only repaint the icon and go on to the button, which still needs them.
bool NewsCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
    SetExpanded(!expanded_);
    return true;
  }
  if ((watched == useful_button_ || watched == not_useful_button_) &&
      (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    PaintVoteIcon(static_cast<QPushButton*>(watched), event->type() == QEvent::Enter);
  }
  return ThemedWidget::eventFilter(watched, event);
}

void NewsCard::PaintVoteIcon(QPushButton* button, bool hovered) {
  const QString path = button->property(kIconPath).toString();
  button->setIcon(TintableIcon(path, QSize(16, 16)).ToThemedIcon(hovered ? IconHover : Icon));
}

void NewsCard::ApplyTheme() {
  if (!IsBuilt()) return;
  SetThemedStyleSheet(QStringLiteral(
      "QLabel { color:@textPrimary; background-color:transparent; } "
      "QLabel[secondary=\"true\"] { color:@textSecondary; }"));
  const QPixmap chevron =
      TintableIcon(QStringLiteral(":/share/chevron_down"), QSize(14, 14)).ToThemedIcon(Icon).pixmap(QSize(14, 14));
  // Expanded shows the icon as drawn; folded turns it a quarter counterclockwise, so that down
  // becomes right.
  chevron_label_->setPixmap(expanded_ ? chevron : chevron.transformed(QTransform().rotate(-90)));
  close_button_->SetCustomStyleSheet(
      QStringLiteral(" PushButton { border:none; background-color:transparent; outline:none; }"));
  close_button_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/icons/x_mark"), QSize(12, 12)).ToThemedIcon(Icon));
  for (QPushButton* button : {useful_button_, not_useful_button_}) {
    // Asks for the pointer, so that a theme change or folding does not drop the hover colour from
    // a button under it.
    PaintVoteIcon(button, button->underMouse());
  }
  for (int i = 0; i < icon_labels_.size() && i < entries_.size(); ++i) {
    icon_labels_[i]->setPixmap(TintableIcon(QString::fromLatin1(entries_[i]->icon), QSize(20, 20))
                                   .ToThemedIcon(TextPrimary)
                                   .pixmap(QSize(20, 20)));
  }
}

// Sends one vote at most: the flag is set before sending, so a failed request is logged but not
// repeated, and the buttons give way to the thanks either way. The vote is filed under the first
// entry's version, the same one the title shows.
void NewsCard::SendFeedback(bool useful) {
  if (feedback_sent_ || entries_.isEmpty()) return;
  feedback_sent_ = true;
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  // A reference into message: writing through it fills the nested objects in place, and jsoncpp
  // creates the missing levels on the way.
  Json::Value& data = message["data"];
  data["type"] = "feedback";
  data["data"]["what"] = "news";
  data["data"]["version"] = entries_.first()->version;
  data["data"]["useful"] = useful;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "NewsCard: news feedback statistic could not be sent";
  }
  if (IsBuilt()) {
    useful_button_->hide();
    not_useful_button_->hide();
    feedback_label_->setText(tr("Thanks for your feedback"));
  }
}

// Two marks: the flag keeps Refresh() from showing this card again, and the onboarding entry is
// recorded under the client's version, so a later version has a key of its own.
void NewsCard::Dismiss() {
  dismissed_ = true;
  hide();
  emit ExpandedSignal(false);
  Onboarding::Complete(QStringLiteral("news_") + QString::fromLatin1(kClientVersion));
}

QString NewsCard::ReleaseNotesUrl() {
  return ReleaseNotesUrlFor(TranslationManager::Instance()->CurrentLanguage());
}

// English and an empty language have no segment of their own: "de" gives
// "/de/releases/velnor-app/", "en" gives "/releases/velnor-app/".
QString NewsCard::ReleaseNotesUrlFor(const QString& language) {
  const QString segment =
      language.isEmpty() || language == QLatin1String("en") ? QString() : language + "/";
  // The leading "/" joins a base written without its final slash; one given twice is dropped.
  return SiteAddressUrl(SiteAddress::DocsBase, "/" + segment + QStringLiteral("releases/velnor-app/"))
      .toString();
}
