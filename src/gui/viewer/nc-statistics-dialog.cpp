/*
 * Shows live figures of one peer connection: a verdict, metric cards with sparklines and a
 * foldable table of details. The constructor builds the widgets; after that Refresh() looks up the
 * link of token_, selects the samples for outgoing_ and share_, and passes them to the update
 * steps. Packet and byte counts take another path: while the dialog is visible a timer emits
 * OutTimeoutStatsSignal, and the counts are written when UpdateInboundStats() is called with a
 * report. Hiding the dialog stops the timer and clears those counts.
 */
#include "gui/viewer/nc-statistics-dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/link-sample-fields.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/viewer/statistics-view.h"

namespace {

// The selectors match dynamic properties (muted, card, pill, separator) and the object name
// "details", so renaming one in the code silently drops its style. Labels in a card lose their
// border, and the more specific pill rule gives it back to pills.
const char kStyleSheet[] =
    " QLabel { color:@textPrimary; background:transparent; }"
    " QLabel[muted=\"true\"] { color:@textSecondary; }"
    " QFrame[card=\"true\"] { background:@panel; border:1px solid @border; border-radius:10px; }"
    " QFrame[card=\"true\"] QLabel { border:none; }"
    " QFrame[card=\"true\"] QLabel[pill=\"true\"] { color:@textSecondary; border:1px solid @border;"
    " border-radius:9px; padding:2px 8px; }"
    " QFrame[separator=\"true\"] { background:@border; border:none; }"
    " QPushButton#details { color:@textSecondary; background:transparent; border:none;"
    " padding:0px; text-align:left; }";

// Texts of the core and of peers are shown as they are, never as markup.
QLabel* Label(const QString& text, const QFont& font, bool muted, const QString& name = {}) {
  // Created without a parent; the layout it is added to later hands it to the widget that owns the
  // layout.
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  if (muted) label->setProperty("muted", true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QLabel* Pill(const QString& name) {
  QLabel* pill = Label(QString(), FontManager::RegularFont(11), false, name);
  pill->setProperty("pill", true);
  // A fixed policy keeps the pill as wide as its text instead of stretching over the row. It stays
  // hidden until UpdateVerdict() has something to show in it.
  pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pill->hide();
  return pill;
}

QFrame* Card() {
  auto* card = new QFrame();
  card->setProperty("card", true);
  return card;
}

}  // namespace

// The widgets are built first, then the signals are connected, and Reset() and ApplyTheme() come
// last because both write to labels and sparklines that must exist by then.
NCStatisticsDialog::NCStatisticsDialog(QWidget* parent) : ThemedDialog(parent) {
  VLOG(kLogVerbose) << "NCStatisticsDialog: create";
  setWindowTitle(tr("Statistics"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/logo")));
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 18);
  layout->setSpacing(14);
  // The dialog follows its size hint, so it grows and shrinks by itself when the details, the
  // chooser or a pill is shown or hidden, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  chooser_ = new QComboBox();
  chooser_->setObjectName(QStringLiteral("share_chooser"));
  chooser_->setFont(FontManager::RegularFont(13));
  chooser_->hide();
  layout->addWidget(chooser_);
  layout->addWidget(BuildVerdictCard());

  auto* cards = new QGridLayout();
  cards->setSpacing(10);
  cards->addWidget(BuildMetricCard(tr("Latency"), tr(" ms"), "latency", &latency_), 0, 0);
  cards->addWidget(BuildMetricCard(tr("Packet loss"), tr(" %"), "loss", &loss_), 0, 1);
  cards->addWidget(BuildMetricCard(tr("Bitrate"), tr(" Mb/s"), "bitrate", &bitrate_), 1, 0);
  cards->addWidget(BuildMetricCard(tr("Frame rate"), tr(" fps"), "fps", &fps_), 1, 1);
  layout->addLayout(cards);

  auto* separator = new QFrame();
  separator->setProperty("separator", true);
  separator->setFixedHeight(1);
  layout->addWidget(separator);

  detailsButton_ = new QPushButton();
  detailsButton_->setObjectName(QStringLiteral("details"));
  detailsButton_->setCheckable(true);
  detailsButton_->setCursor(Qt::PointingHandCursor);
  detailsButton_->setFont(FontManager::RegularFont(13));
  layout->addWidget(detailsButton_, 0, Qt::AlignLeft);
  detailsPanel_ = BuildDetails();
  detailsPanel_->hide();
  layout->addWidget(detailsPanel_);
  UpdateDetailsButton();

  // Runs for a choice made by the user; UpdateShareChooser() blocks the signal during its own
  // changes. Index -1 means that nothing is selected and must not overwrite share_.
  connect(chooser_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    share_ = chooser_->itemData(index).toString();
    Refresh();
  });
  connect(detailsButton_, &QPushButton::toggled, this, [this](bool open) {
    // The panel is shown before the grabber text is updated, since UpdateFrameGrabber() shortens
    // the text only for a visible label.
    detailsPanel_->setVisible(open);
    UpdateDetailsButton();
    if (open) UpdateFrameGrabber();
  });
  // A tick only asks for new statistics once a second. Redrawing from the link's samples is driven
  // by UpdatedSignal instead, so the two are independent.
  refreshTimer_.setInterval(1000);
  refreshTimer_.setSingleShot(false);
  connect(&refreshTimer_, &QTimer::timeout, this, &NCStatisticsDialog::OutTimeoutStatsSignal);
  connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal, this,
          &NCStatisticsDialog::OnLinkUpdated);
  setProperty("first_show", true);
  Reset();
  ApplyTheme();
}

NCStatisticsDialog::~NCStatisticsDialog() {
  VLOG(kLogVerbose) << "NCStatisticsDialog: destroy";
  refreshTimer_.stop();
}

QFrame* NCStatisticsDialog::BuildVerdictCard() {
  QFrame* card = Card();
  // As wide as the metric cards below: two cards of 197 and the grid spacing of 10 make 404.
  // Change these numbers together.
  card->setFixedWidth(404);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);

  const QFont titleFont = FontManager::SemiBoldFont(15);
  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  // Level with the title's text.
  left->addSpacing((QFontMetrics(titleFont).height() - 12) / 2);
  dot_ = Label(QString(), titleFont, false, QStringLiteral("verdict_dot"));
  // UpdateVerdict() paints this label with a corner radius of 6, half of its 12 pixel side, which
  // makes it a circle.
  dot_->setFixedSize(12, 12);
  left->addWidget(dot_);
  left->addStretch();
  row->addLayout(left);

  auto* right = new QVBoxLayout();
  right->setSpacing(4);
  title_ = Label(QString(), titleFont, false, QStringLiteral("verdict_title"));
  reason_ = Label(QString(), FontManager::RegularFont(13), true, QStringLiteral("verdict_reason"));
  reason_->setWordWrap(true);
  right->addWidget(title_);
  right->addWidget(reason_);
  auto* pills = new QVBoxLayout();
  pills->setContentsMargins(0, 6, 0, 0);
  pills->setSpacing(6);
  auto* first = new QHBoxLayout();
  first->setSpacing(6);
  connectionPill_ = Pill(QStringLiteral("connection_pill"));
  codecPill_ = Pill(QStringLiteral("codec_pill"));
  first->addWidget(connectionPill_);
  first->addWidget(codecPill_);
  first->addStretch();
  auto* second = new QHBoxLayout();
  degradedPill_ = Pill(QStringLiteral("degraded_pill"));
  second->addWidget(degradedPill_);
  second->addStretch();
  pills->addLayout(first);
  pills->addLayout(second);
  right->addLayout(pills);
  row->addLayout(right, 1);
  return card;
}

// Fills `metric` with the labels and the sparkline that UpdateCards() writes to later. The
// pointers are not owning: the widgets belong to the card. `name` prefixes the object names, so
// "loss" gives "loss_value", "loss_unit" and "loss_sparkline".
QFrame* NCStatisticsDialog::BuildMetricCard(const QString& title, const QString& unit,
                                            const QString& name, MetricCard* metric) {
  QFrame* card = Card();
  card->setFixedWidth(197);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(10, 10, 10, 6);
  column->setSpacing(4);
  auto* header = new QHBoxLayout();
  header->setSpacing(0);
  header->addWidget(Label(title, FontManager::RegularFont(11), true), 0, Qt::AlignBottom);
  header->addStretch();
  metric->value = Label(QString(), FontManager::SemiBoldFont(16), false, name + "_value");
  metric->unit = Label(unit, FontManager::RegularFont(11), true, name + "_unit");
  header->addWidget(metric->value, 0, Qt::AlignBottom);
  header->addWidget(metric->unit, 0, Qt::AlignBottom);
  column->addLayout(header);
  metric->sparkline = new SparklineWidget();
  metric->sparkline->setObjectName(name + "_sparkline");
  column->addWidget(metric->sparkline);
  auto* axis = new QHBoxLayout();
  axis->addWidget(Label(tr("15 min"), FontManager::RegularFont(10), true));
  axis->addStretch();
  axis->addWidget(Label(tr("now"), FontManager::RegularFont(10), true));
  column->addLayout(axis);
  return card;
}

QWidget* NCStatisticsDialog::BuildDetails() {
  auto* panel = new QWidget();
  panel->setObjectName(QStringLiteral("details_panel"));
  // Has to be set before the first AddDetailRow(), which appends to this grid.
  detailsGrid_ = new QGridLayout(panel);
  detailsGrid_->setContentsMargins(0, 4, 0, 0);
  detailsGrid_->setVerticalSpacing(6);
  codecValue_ = AddDetailRow(tr("Video codec"), QStringLiteral("codec_value"), false);
  resolutionValue_ = AddDetailRow(tr("Resolution"), QStringLiteral("resolution_value"), false);
  grabberValue_ = AddDetailRow(tr("Frame grabber"), QStringLiteral("grabber_value"), false);
  // Long grabber texts are elided to the room the other rows leave.
  grabberValue_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  frozenValue_ = AddDetailRow(tr("Frozen pictures"), QStringLiteral("frozen_value"), true);
  connectionValue_ = AddDetailRow(tr("Connection"), QStringLiteral("connection_value"), false);
  jitterValue_ = AddDetailRow(tr("Jitter"), QStringLiteral("jitter_value"), true);
  packetsValue_ = AddDetailRow(tr("Packets received, lost"), QStringLiteral("packets_value"), true);
  dataValue_ = AddDetailRow(tr("Data received"), QStringLiteral("data_value"), true);
  return panel;
}

QLabel* NCStatisticsDialog::AddDetailRow(const QString& title, const QString& name,
                                         bool incoming_only) {
  // The row count is the index just after the last row, so each call appends below the one before.
  // A new grid already counts one row, so the first entry lands in row 1 and the empty row 0 takes
  // no height.
  const int row = detailsGrid_->rowCount();
  QLabel* titleLabel = Label(title, FontManager::RegularFont(13), true);
  QLabel* value = Label(tr("n.a."), FontManager::RegularFont(13), false, name);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  detailsGrid_->addWidget(titleLabel, row, 0);
  detailsGrid_->addWidget(value, row, 1);
  // Title and value are both remembered, so that SetCompact() hides the whole row and not just one
  // half of it.
  if (incoming_only) {
    incomingOnly_.push_back(titleLabel);
    incomingOnly_.push_back(value);
  }
  return value;
}

void NCStatisticsDialog::SetSessionToken(const QString& token) {
  token_ = token;
  Refresh();
}

// Switches between the incoming and the outgoing view. For outgoing, the rows that describe
// received media disappear, and Refresh() then selects the samples of that direction and lets the
// share chooser appear.
void NCStatisticsDialog::SetCompact(bool outgoing) {
  outgoing_ = outgoing;
  for (QWidget* widget : incomingOnly_) widget->setVisible(!outgoing);
  Refresh();
}

// For an outgoing view the refresh also moves the chooser to this share if it is listed.
void NCStatisticsDialog::SetShare(const QString& share_id) {
  share_ = share_id;
  Refresh();
}

// The full text is kept because the label may hold only a shortened form, which has to be worked
// out again when the dialog or the details open.
void NCStatisticsDialog::SetFrameGrabber(const QString& text) {
  frameGrabber_ = text;
  UpdateFrameGrabber();
}

void NCStatisticsDialog::SetPeerName(const QString& name) {
  setWindowTitle(tr("Statistics of the connection with %1").arg(name));
}

// Writes the same window title as SetPeerName() and SetWindowName(), so the latest call wins. An
// empty name brings back the plain title.
void NCStatisticsDialog::SetPresenterName(const QString& name) {
  setWindowTitle(name.isEmpty() ? tr("Statistics") : tr("Statistics of %1's screen").arg(name));
}

void NCStatisticsDialog::SetWindowName(const QString& title) {
  setWindowTitle(tr("Statistics of %1").arg(title));
}

// Only the packet and data rows are cleared by hand, because Refresh() never writes them. The
// verdict, the cards and the other sample-based rows are rewritten by the refresh from whatever
// samples the link holds.
void NCStatisticsDialog::Reset() {
  VLOG(kLogInfo) << "NCStatisticsDialog: initialization of native client statistics";
  packetsValue_->setText(tr("n.a."));
  dataValue_->setText(tr("n.a."));
  setProperty("first_show", true);
  Refresh();
}

// Writes the counts that the link's samples do not supply to the dialog. The newest selected
// sample names the video track, and the track picks the entry in the report. Without a matching
// entry the previous texts stay.
void NCStatisticsDialog::UpdateInboundStats(const Json::Value& report) {
  const LinkRecord* record = FindLink();
  std::string track;
  if (record && !record->Samples().empty()) {
    const SampleView view = StatisticsSampleView(record->Samples(), outgoing_, share_.toStdString());
    if (const LinkVideo* video = view.back().InVideo()) track = video->track;
  }
  // With a share chosen but its track unknown, an entry found without a track could belong to
  // another share, so nothing is written. Without a chosen share the search goes on with an empty
  // track.
  if (track.empty() && !share_.isEmpty()) return;
  const Json::Value* entry = FindInboundVideo(report, track);
  if (!entry) return;
  const QLocale locale;
  const auto count = [&](const char* name) {
    // Converted to an integer so that the locale prints whole numbers with its digit grouping:
    // 12345 received and 6 lost read "12,345, 6" in US English.
    return locale.toString(static_cast<qlonglong>(linkfields::Number(*entry, name, 0)));
  };
  packetsValue_->setText(QStringLiteral("%1, %2").arg(count("packetsReceived"), count("packetsLost")));
  dataValue_->setText(FormatByteCount(linkfields::Number(*entry, "bytesReceived", 0)));
}

// show(), hide() and close() all end up here, which ties the timer to visibility. The contents are
// refreshed before the window appears, and statistics are requested at once, as the timer's first
// tick comes only after a second.
void NCStatisticsDialog::setVisible(bool visible) {
  if (visible) {
    Refresh();
    emit OutTimeoutStatsSignal();
    refreshTimer_.start();
  } else {
    refreshTimer_.stop();
    Reset();
  }
  ThemedDialog::setVisible(visible);
}

void NCStatisticsDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "NCStatisticsDialog: show event";
  ThemedDialog::showEvent(event);
  // The row has its real width now.
  UpdateFrameGrabber();
  // Stays false until Reset() sets it again, which happens at the latest when the dialog is
  // hidden.
  setProperty("first_show", false);
}

void NCStatisticsDialog::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "NCStatisticsDialog: close event";
  ThemedDialog::closeEvent(event);
}

void NCStatisticsDialog::OnLinkUpdated(QString, QString session_token) {
  // The side is not compared: a token names one peer.
  if (session_token == token_ && isVisible()) Refresh();
}

// Sparklines get their colours through calls, not through the style sheet, so they are set again
// here. The closing Refresh() is needed as well: the dot's colour is written into its own style
// sheet and would otherwise keep the old theme's value.
void NCStatisticsDialog::ApplyTheme() {
  SetThemedStyleSheet(QString::fromLatin1(kStyleSheet));
  ApplyComboBoxStyle(this);
  ColorManager* colors = ColorManager::Instance();
  const QColor accent(colors->Color(Accent));
  const QColor border(colors->Color(Border));
  // The same two ambers are spelled out in DotColor(); keep them equal, or the dot and the
  // sparkline limits drift apart.
  const QColor amber(colors->IsDark() ? "#f59e0b" : "#d97706");
  const QColor red(colors->Color(Critical));
  for (const MetricCard* card : {&latency_, &loss_, &bitrate_, &fps_})
    card->sparkline->SetColors(accent, border);
  // The fair and poor limits of a sample's rating.
  latency_.sparkline->SetThresholds({{200, amber}, {400, red}});
  loss_.sparkline->SetThresholds({{2, amber}, {8, red}});
  Refresh();
}

// Looks for the token under "guest" first and under "host" only if that fails; null when neither
// is known. The record belongs to the store, and callers here look it up anew for each update
// instead of keeping the pointer.
const LinkRecord* NCStatisticsDialog::FindLink() const {
  LinkMetricsStore* store = LinkMetricsStore::Instance();
  if (const LinkRecord* record = store->Find(QStringLiteral("guest"), token_)) return record;
  return store->Find(QStringLiteral("host"), token_);
}

// The chooser comes first because it may replace share_, and the samples are then selected with
// the new value. Verdict, cards and details all get the same view, so they agree with each other.
void NCStatisticsDialog::Refresh() {
  const LinkRecord* record = FindLink();
  UpdateShareChooser(record);
  // Stands in when there is no link, giving an empty view instead of a special case. It is static
  // because the view points into the ring and must not outlive it.
  static const LinkSampleRing kNoSamples(0);
  // Pointers into the record's ring: the view copies no sample.
  const SampleView view =
      StatisticsSampleView(record ? record->Samples() : kNoSamples, outgoing_, share_.toStdString());
  UpdateVerdict(record, view);
  UpdateCards(view);
  UpdateDetails(record, view);
}

// Brings the chooser in line with the shares of the newest sample. The list is rebuilt only when
// its texts or ids differ, so a regular update does not reset it under the user's hand. An
// incoming view hides the chooser and leaves share_ alone.
void NCStatisticsDialog::UpdateShareChooser(const LinkRecord* record) {
  if (!outgoing_) {
    chooser_->hide();
    return;
  }
  const std::vector<ChooserItem> items = ShareChooserItems(
      record && !record->Samples().empty() ? &record->Samples().back() : nullptr);
  // A single entry leaves nothing to choose, so the box appears from two entries on.
  chooser_->setVisible(items.size() > 1);
  bool same = static_cast<int>(items.size()) == chooser_->count();
  for (int i = 0; same && i < chooser_->count(); ++i) {
    same = chooser_->itemText(i) == items[i].text && chooser_->itemData(i).toString() == items[i].share;
  }
  // Without the blocker, clear() and setCurrentIndex() would emit currentIndexChanged, whose
  // handler sets share_ and calls Refresh(), leading back into this method while the list is half
  // built.
  const QSignalBlocker blocker(chooser_);
  if (same) {
    // The owner may have chosen a share since: the row shown follows it.
    const int shown = chooser_->findData(share_);
    if (shown >= 0 && shown != chooser_->currentIndex()) chooser_->setCurrentIndex(shown);
    return;
  }
  chooser_->clear();
  // The first entry is the fallback when share_ is not in the new list: with entries a and b and
  // share_ still c, index 0 is selected and share_ becomes a.
  int selected = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    chooser_->addItem(items[i].text, items[i].share);
    if (items[i].share == share_) selected = static_cast<int>(i);
  }
  chooser_->setCurrentIndex(selected);
  share_ = items[selected].share;
}

// Depends on dotColor_, which UpdateVerdict() stores as an int. The measuring state leaves the
// switch and gets the secondary text colour, as would a value that matches no case.
QString NCStatisticsDialog::DotColor() const {
  ColorManager* colors = ColorManager::Instance();
  switch (static_cast<VerdictColor>(dotColor_)) {
    case VerdictColor::kGood:
      return colors->Color(Success);
    case VerdictColor::kFair:
      return colors->IsDark() ? QStringLiteral("#f59e0b") : QStringLiteral("#d97706");
    case VerdictColor::kPoor:
      return colors->Color(Critical);
    case VerdictColor::kMeasuring:
      break;
  }
  return colors->Color(TextSecondary);
}

void NCStatisticsDialog::UpdateVerdict(const LinkRecord* record, const SampleView& view) {
  const VerdictCard card = VerdictOf(view);
  title_->setText(card.title);
  reason_->setText(card.reason);
  // Has to be stored before the next line, because DotColor() reads it.
  dotColor_ = static_cast<int>(card.color);
  dot_->setStyleSheet(QStringLiteral("background:%1; border-radius:6px;").arg(DotColor()));
  connectionPill_->setText(card.connection);
  connectionPill_->setVisible(card.connection_shown);
  codecPill_->setText(card.codec);
  codecPill_->setVisible(card.codec_shown);
  // Taken from the record rather than from the selected samples; an empty text hides the pill.
  const QString degraded = DegradedText(record);
  degradedPill_->setText(degraded);
  degradedPill_->setVisible(!degraded.isEmpty());
}

void NCStatisticsDialog::UpdateCards(const SampleView& view) {
  const MetricCards cards = CardsOf(view);
  // Pairs each card with its series so that one loop serves them all. The entries point into the
  // local `cards`, which lives until the loop is done.
  const std::pair<MetricCard*, const MetricSeries*> pairs[] = {
      {&latency_, &cards.latency}, {&loss_, &cards.loss}, {&bitrate_, &cards.bitrate},
      {&fps_, &cards.fps}};
  for (const auto& [card, series] : pairs) {
    card->sparkline->SetSamples(series->values, series->ceiling);
    card->value->setText(series->newest);
    // With no samples the unit is hidden, so that it does not stand beside a value that was not
    // measured.
    card->unit->setVisible(!view.empty());
  }
}

// The packet and data rows are left out because UpdateInboundStats() fills them, and the grabber
// row because UpdateFrameGrabber() does.
void NCStatisticsDialog::UpdateDetails(const LinkRecord* record, const SampleView& view) {
  const DetailRows rows = DetailsOf(view, record, !share_.isEmpty());
  codecValue_->setText(rows.codec);
  resolutionValue_->setText(rows.resolution);
  jitterValue_->setText(rows.jitter);
  connectionValue_->setText(rows.connection);
  frozenValue_->setText(rows.frozen);
}

// A hidden label has no dependable width yet, so it gets the full text, and the shortening is done
// when the dialog is shown or the details are opened. The tooltip carries the full text only if
// something was cut off.
void NCStatisticsDialog::UpdateFrameGrabber() {
  const QString text = frameGrabber_.isEmpty() ? tr("n.a.") : frameGrabber_;
  const int width = grabberValue_->width();
  if (width > 0 && grabberValue_->isVisible()) {
    const QString elided = grabberValue_->fontMetrics().elidedText(text, Qt::ElideRight, width);
    grabberValue_->setText(elided);
    grabberValue_->setToolTip(elided != text ? text : QString());
  } else {
    grabberValue_->setText(text);
  }
}

// The arrow points down while the details are open and right while they are closed. The
// constructor calls this once, since toggled is not emitted for the initial state.
void NCStatisticsDialog::UpdateDetailsButton() {
  const QString arrow = detailsButton_->isChecked() ? QStringLiteral("\u25be ")
                                                    : QStringLiteral("\u25b8 ");
  detailsButton_->setText(arrow + tr("Details"));
}
