/*
 * Builds a settings page and keeps it in step with the stored configuration in both directions.
 * What the user does to a control ends in SaveConfiguration, which emits a small JSON document
 * holding only the value that changed. In the other direction, ConfigurationUpdated takes one
 * change record per call and puts its value into the matching control, without that counting as a
 * user's action. The framerate is shown twice, by a slider and a text field that follow each
 * other, and both are disabled while the automatic box is checked.
 */
#include "gui/settings/screen-sharing-configuration-widget.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "common/foundation/log-message.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/utils.h"

namespace {

// The grid's width in cells: labels stand in column 0, the framerate slider takes columns 1 to 5
// and its field column 6.
constexpr int kColumns = 7;
// These bound the slider and what may be typed; a stored number outside them can still be shown in
// the field.
constexpr int kMinimumFramerate = 1;
constexpr int kMaximumFramerate = 30;

// An empty row at least 20 pixels high across the whole grid, which owns the item once it is
// added.
void AddSpacer(QGridLayout* grid, int row) {
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), row, 0, 1,
                kColumns);
}

// The field's text as an unsigned decimal number, 0 when it is not one.
Json::UInt64 NumberOf(const QLineEdit* field) {
  // An empty text, a minus sign or a number beyond 64 bits fails the parse, so it counts the same
  // as a typed 0.
  bool ok = false;
  const qulonglong number = field->text().toULongLong(&ok, 10);
  return ok ? number : 0;
}

// A value that RecordBool refuses leaves the box as it was. setChecked does not emit clicked, the
// signal that saves, so showing a stored value does not send it back.
void ShowFlag(QCheckBox* box, const Json::Value& value) {
  bool checked = false;
  if (RecordBool(value, &checked) && box->isChecked() != checked) box->setChecked(checked);
}

// The item whose data is the string; `fallback` (-1: none) when no item has it.
void ShowChoice(QComboBox* box, const Json::Value& value, int fallback) {
  std::string text;
  // Only a string that no item has leads to the fallback; a value that RecordString refuses
  // changes nothing.
  if (!RecordString(value, &text)) return;
  int index = box->findData(QString::fromStdString(text));
  if (index < 0) index = fallback;
  // setCurrentIndex does not emit activated, so this is not saved either. An index of -1 leaves
  // the box with no choice shown.
  if (index != box->currentIndex()) box->setCurrentIndex(index);
}

// What goes into the configuration is the item's data; the label is translated and would differ
// from one language to another.
std::string Choice(const QComboBox* box) {
  return box->currentData().toString().toStdString();
}

}  // namespace

// The controls are created without a parent; LayOut gives each of them one, through the grid or by
// hand, and from then on the page deletes them.
ScreenSharingConfigurationWidget::ScreenSharingConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      borderScreen_(new QCheckBox(tr("When sharing a screen"))),
      borderWindow_(new QCheckBox(tr("When sharing a window"))),
      borderPortion_(new QCheckBox(tr("When sharing a portion of screen"))),
      codec_(new QComboBox),
      codecHint_(new QLabel(tr("AV1 is the default and suits most computers.\nOn an older "
                               "machine, VP9 or even VP8 may keep up better."))),
      fullResolutionLabel_(new QLabel(tr("Full resolution:"))),
      fullResolution_(new QCheckBox(tr("Enable"))),
      fullResolutionDescription_(new QLabel(tr(
          "Enable full resolution to share scaled screens with all their pixels. This feature "
          "has a huge impact on performances so make sure connection and hardware of all "
          "participants can handle it."))),
      aiLabel_(new QLabel(tr("AI apps:"))),
      aiScreenAccess_(new QCheckBox(tr("Let other participants' AI apps see my shared screen"))),
      aiCards_(new QCheckBox(tr("Let other participants' AI apps ask me questions"))),
      aiCaptions_(new QCheckBox(tr("Let other participants' AI apps read my captions"))),
      aiDescription_(new QLabel(tr(
          "AI apps that other participants connect to Velnor, such as Claude or ChatGPT, can "
          "read your shared screen only if you allow it."))),
      framerateLabel_(new QLabel(tr("Framerate:"))),
      automaticFramerate_(new QCheckBox(tr("Automatic"))),
      framerateSlider_(new QSlider(Qt::Horizontal)),
      framerateField_(new QLineEdit),
      slack_(new QComboBox),
      msteams_(new QComboBox) {
  VLOG(kLogVerbose) << "ScreenSharingConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  NameControls();
  FillControls();
  LayOut();
  // This has to follow FillControls, whose setRange moves the slider from 0 to 1: were the signals
  // already connected, that move would write "1" into the field before any stored framerate is
  // known.
  ConnectControls();
  ApplyTheme();
}

// The names the configuration and the tests know the controls by.
void ScreenSharingConfigurationWidget::NameControls() {
  borderScreen_->setObjectName(QStringLiteral("border_screen"));
  borderWindow_->setObjectName(QStringLiteral("border_window"));
  borderPortion_->setObjectName(QStringLiteral("border_screen_portion"));
  codec_->setObjectName(QStringLiteral("video_codec"));
  fullResolution_->setObjectName(QStringLiteral("full_resolution_capture"));
  aiScreenAccess_->setObjectName(QStringLiteral("tools_screen_access"));
  aiCards_->setObjectName(QStringLiteral("tools_cards"));
  aiCaptions_->setObjectName(QStringLiteral("tools_captions"));
  automaticFramerate_->setObjectName(QStringLiteral("automatic_framerate"));
  framerateSlider_->setObjectName(QStringLiteral("framerate_slider"));
  framerateField_->setObjectName(QStringLiteral("framerate_field"));
  slack_->setObjectName(QStringLiteral("slack_sharing_type"));
  msteams_->setObjectName(QStringLiteral("msteams_sharing_type"));
}

void ScreenSharingConfigurationWidget::FillControls() {
  for (const char* codec : {"VP8", "VP9", "AV1"}) {
    codec_->addItem(tr(codec), QString::fromLatin1(codec));
  }
  // Both boxes offer the same two choices; the user reads "Audio" where "audio_only" is stored.
  for (QComboBox* box : {slack_, msteams_}) {
    box->addItem(tr("Screen"), QStringLiteral("screen"));
    box->addItem(tr("Audio"), QStringLiteral("audio_only"));
  }
  fullResolutionDescription_->setTextFormat(Qt::RichText);
  fullResolutionDescription_->setWordWrap(true);
  fullResolutionDescription_->setOpenExternalLinks(true);
  aiDescription_->setWordWrap(true);
  framerateSlider_->setRange(kMinimumFramerate, kMaximumFramerate);
  framerateField_->setFixedWidth(30);
  framerateField_->setAlignment(Qt::AlignCenter);
  // The validator limits typing, not setText, so ShowFramerate can still display a stored 60. It
  // also holds back editingFinished while the text is not a number from 1 to 30, so leaving the
  // field empty does not save a 0. The field owns it.
  framerateField_->setValidator(
      new QIntValidator(kMinimumFramerate, kMaximumFramerate, framerateField_));
}

void ScreenSharingConfigurationWidget::LayOut() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // The top alignment keeps a label beside the first of its rows when it spans several, as the
  // border label does next to its three boxes.
  const auto label = [&](const QString& text, int row, int rows = 1) {
    grid->addWidget(new QLabel(text), row, 0, rows, 1, Qt::AlignRight | Qt::AlignTop);
  };
  const auto control = [&](QWidget* widget, int row) {
    grid->addWidget(widget, row, 1, 1, kColumns - 1, Qt::AlignLeft);
  };
  label(tr("Display sharing area border:"), 0, 3);
  control(borderScreen_, 0);
  control(borderWindow_, 1);
  control(borderPortion_, 2);
  AddSpacer(grid, 3);
  label(tr("Preferred video codec:"), 4);
  control(codec_, 4);
  grid->addWidget(codecHint_, 5, 0, 1, kColumns);
  AddSpacer(grid, 6);
  // From here on rows are counted, since the next block may be left out. With it, the AI rows
  // start at 10, the framerate at 15 and the Slack box is at 18; without it, they are at 7, 12 and
  // 15.
  int row = 7;
  // Where full resolution cannot be offered its rows go, and the later rows move up.
  if (Utils::SupportsFullResolutionCapture()) {
    grid->addWidget(fullResolutionLabel_, row, 0, Qt::AlignRight);
    control(fullResolution_, row);
    grid->addWidget(fullResolutionDescription_, row + 1, 0, 1, kColumns);
    AddSpacer(grid, row + 2);
    row += 3;
  } else {
    // The three widgets stay alive because ConfigurationUpdated, SaveConfiguration and ApplyTheme
    // use them regardless. As no layout takes them, setParent is what makes the page own them, and
    // the explicit hide keeps them from appearing along with the page when it is shown.
    fullResolutionLabel_->hide();
    fullResolution_->hide();
    fullResolutionDescription_->hide();
    fullResolutionLabel_->setParent(this);
    fullResolution_->setParent(this);
    fullResolutionDescription_->setParent(this);
  }
  grid->addWidget(aiLabel_, row, 0, Qt::AlignRight);
  control(aiScreenAccess_, row);
  control(aiCards_, row + 1);
  control(aiCaptions_, row + 2);
  grid->addWidget(aiDescription_, row + 3, 0, 1, kColumns);
  AddSpacer(grid, row + 4);
  row += 5;
  grid->addWidget(framerateLabel_, row, 0, Qt::AlignRight);
  control(automaticFramerate_, row);
  grid->addWidget(framerateSlider_, row + 1, 1, 1, 5);
  grid->addWidget(framerateField_, row + 1, 6);
  AddSpacer(grid, row + 2);
  row += 3;
  label(tr("Starting a call from Slack will share your:"), row);
  grid->addWidget(slack_, row, 1, 1, 8, Qt::AlignLeft);
  label(tr("Starting a call from MSTeams will share your:"), row + 1);
  grid->addWidget(msteams_, row + 1, 1, 1, 8, Qt::AlignLeft);
}

void ScreenSharingConfigurationWidget::ConnectControls() {
  using Self = ScreenSharingConfigurationWidget;
  // SaveConfiguration hangs on signals that setChecked, setCurrentIndex, setValue and setText do
  // not emit: clicked, activated, sliderReleased and editingFinished. With toggled or valueChanged
  // in their place, a value shown by ConfigurationUpdated would go out again as a new save.
  connect(automaticFramerate_, &QCheckBox::clicked, this,
          &Self::ScreenSharingAutomaticFramerateClicked);
  connect(automaticFramerate_, &QCheckBox::clicked, this, &Self::SaveConfiguration);
  // These two signals also fire when code sets the value, which is what keeps the slider and the
  // field in step; neither of them saves.
  connect(framerateSlider_, &QSlider::valueChanged, this, &Self::ConstantFramerateChanged);
  connect(framerateField_, &QLineEdit::textChanged, this, &Self::ConstantFramerateChanged);
  for (QCheckBox* box : {borderScreen_, borderWindow_, borderPortion_}) {
    connect(box, &QCheckBox::clicked, this, &Self::SaveConfiguration);
  }
  connect(codec_, &QComboBox::activated, this, &Self::SaveConfiguration);
  // Saving on release gives one save for a whole drag instead of one for each step passed.
  connect(framerateSlider_, &QSlider::sliderReleased, this, &Self::SaveConfiguration);
  connect(framerateField_, &QLineEdit::editingFinished, this, &Self::SaveConfiguration);
  for (QCheckBox* box : {fullResolution_, aiScreenAccess_, aiCards_, aiCaptions_}) {
    connect(box, &QCheckBox::clicked, this, &Self::SaveConfiguration);
  }
  connect(slack_, &QComboBox::activated, this, &Self::SaveConfiguration);
  connect(msteams_, &QComboBox::activated, this, &Self::SaveConfiguration);
}

ScreenSharingConfigurationWidget::~ScreenSharingConfigurationWidget() {
  VLOG(kLogVerbose) << "ScreenSharingConfigurationWidget: destroy";
}

void ScreenSharingConfigurationWidget::Init() {
  VLOG(kLogInfo) << "ScreenSharingConfigurationWidget: initialization of screen sharing widget";
  // The automatic box starts unchecked, so before any record arrives this leaves the slider and
  // the field enabled.
  ScreenSharingAutomaticFramerateClicked();
}

void ScreenSharingConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.Is("screen_sharing", "video_codec")) {
    // A stored name that the box does not offer shows as AV1. Only the display falls back: nothing
    // is saved until the user picks a codec.
    ShowChoice(codec_, record.value_, codec_->findData(QStringLiteral("AV1")));
  } else if (record.Is("screen_sharing", "automatic_framerate")) {
    bool automatic = false;
    if (!RecordBool(record.value_, &automatic)) return;
    if (automaticFramerate_->isChecked() != automatic) automaticFramerate_->setChecked(automatic);
    // setChecked emits no clicked, so the slot that enables or disables the slider and the field
    // has to be called by hand.
    ScreenSharingAutomaticFramerateClicked();
  } else if (record.Is("screen_sharing", "constant_framerate")) {
    Json::UInt64 framerate = 0;
    if (RecordUnsigned(record.value_, &framerate)) ShowFramerate(framerate);
  } else if (record.Is("screen_sharing", "full_resolution_capture")) {
    ShowFlag(fullResolution_, record.value_);
  } else if (record.Is("ai", "tools_screen_access")) {
    ShowFlag(aiScreenAccess_, record.value_);
  } else if (record.Is("ai", "tools_cards")) {
    ShowFlag(aiCards_, record.value_);
  } else if (record.Is("ai", "tools_captions")) {
    ShowFlag(aiCaptions_, record.value_);
  } else if (record.Is("slack_integration", "default_slack_sharing_type")) {
    ShowChoice(slack_, record.value_, -1);
  } else if (record.Is("msteams_integration", "default_msteams_sharing_type")) {
    ShowChoice(msteams_, record.value_, -1);
  } else if (record.Is("users_options", "show_shared_area_border")) {
    // jsoncpp looks up a member by name only in an object or null, so other values must be turned
    // away before the loop.
    if (!record.value_.isObject()) return;
    // `missing` is what a box shows when its member is absent or null. An empty object gives
    // screen off, window on and portion on; {"window": false} turns the window box off and leaves
    // the other two at those defaults.
    const struct {
      QCheckBox* box;
      const char* member;
      bool missing;
    } borders[] = {{borderScreen_, "screen", false},
                   {borderWindow_, "window", true},
                   {borderPortion_, "screen_portion", true}};
    for (const auto& border : borders) {
      const Json::Value& member = record.value_[border.member];
      bool checked = border.missing;
      // A member that is present but that RecordBool refuses leaves its box alone; it does not
      // fall back to `missing`.
      if (!member.isNull() && !RecordBool(member, &checked)) continue;
      if (border.box->isChecked() != checked) border.box->setChecked(checked);
    }
  }
}

// The slider must be set before the field, because its change signal rewrites the field. For a
// stored 60 the slider moves to 30 and puts "30" in the field; the field is then set to "60",
// whose own signal asks the slider for 30 again, which changes nothing and ends the exchange.
void ScreenSharingConfigurationWidget::ShowFramerate(Json::UInt64 framerate) {
  // The slider keeps to its range; the field shows the stored number as it is.
  framerateSlider_->setValue(
      static_cast<int>(std::min<Json::UInt64>(framerate, kMaximumFramerate)));
  // The slider's signal alone would not do: at the start the slider is at 1 and the field empty,
  // so a stored 1 moves nothing and has to be written here.
  if (NumberOf(framerateField_) != framerate) {
    framerateField_->setText(QString::number(framerate));
  }
}

// Works out what to save from sender(), so it has to run as a slot: called directly, it finds no
// control and emits nothing. Choosing VP9 sends {"screen_sharing": {"video_codec": "VP9"}}. A new
// control needs a branch here as well as a connection.
void ScreenSharingConfigurationWidget::SaveConfiguration() {
  Json::Value document;
  const QObject* from = sender();
  const auto box = [from](const QCheckBox* check) { return from == check; };
  if (from == codec_) {
    document["screen_sharing"]["video_codec"] = Choice(codec_);
  } else if (box(automaticFramerate_)) {
    document["screen_sharing"]["automatic_framerate"] = automaticFramerate_->isChecked();
  } else if (from == framerateSlider_) {
    document["screen_sharing"]["constant_framerate"] = framerateSlider_->value();
  } else if (from == framerateField_) {
    document["screen_sharing"]["constant_framerate"] = NumberOf(framerateField_);
  } else if (box(fullResolution_)) {
    document["screen_sharing"]["full_resolution_capture"] = fullResolution_->isChecked();
  } else if (box(aiScreenAccess_)) {
    document["ai"]["tools_screen_access"] = aiScreenAccess_->isChecked();
  } else if (box(aiCards_)) {
    document["ai"]["tools_cards"] = aiCards_->isChecked();
  } else if (box(aiCaptions_)) {
    document["ai"]["tools_captions"] = aiCaptions_->isChecked();
  } else if (from == slack_) {
    document["slack_integration"]["default_slack_sharing_type"] = Choice(slack_);
  } else if (from == msteams_) {
    document["msteams_integration"]["default_msteams_sharing_type"] = Choice(msteams_);
  } else if (box(borderScreen_)) {
    // Each border box sends its own member alone; the document says nothing about the other two.
    document["users_options"]["show_shared_area_border"]["screen"] = borderScreen_->isChecked();
  } else if (box(borderWindow_)) {
    document["users_options"]["show_shared_area_border"]["window"] = borderWindow_->isChecked();
  } else if (box(borderPortion_)) {
    document["users_options"]["show_shared_area_border"]["screen_portion"] =
        borderPortion_->isChecked();
  } else {
    return;
  }
  emit OutSaveConfigurationSignal(document);
}

// Does not look at sender(), which lets Init and ConfigurationUpdated call it directly. Disabling
// keeps the numbers, so they are still there when automatic is switched off.
void ScreenSharingConfigurationWidget::ScreenSharingAutomaticFramerateClicked() {
  const bool manual = !automaticFramerate_->isChecked();
  framerateSlider_->setEnabled(manual);
  framerateField_->setEnabled(manual);
}

// Each control's change is passed to the other, and the exchange stops once both agree. Typing 12
// moves the slider to 12; its signal comes back here, finds "12" already in the field and does
// nothing.
void ScreenSharingConfigurationWidget::ConstantFramerateChanged() {
  if (sender() == framerateSlider_) {
    const QString text = QString::number(framerateSlider_->value());
    // Writing the same text again would move the cursor to the end while the user is typing.
    if (framerateField_->text() != text) framerateField_->setText(text);
  } else if (sender() == framerateField_) {
    // An empty or unreadable field reads as 0, which the slider turns into its least value.
    framerateSlider_->setValue(
        static_cast<int>(std::min<Json::UInt64>(NumberOf(framerateField_), kMaximumFramerate)));
  }
}

// Each call replaces the style sheets whole, so it can run again after the constructor. The
// description labels get sheets of their own, which win over the page's where both set a property.
void ScreenSharingConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("ScreenSharingConfigurationWidget")));
  for (QLabel* label : {codecHint_, fullResolutionDescription_, aiDescription_}) {
    label->setStyleSheet(DescriptionLabelStyleSheet());
  }
  ApplyComboBoxStyle(this);
}
