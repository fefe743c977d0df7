/*
 * Builds the General settings page and keeps it in step with the stored configuration in both
 * directions. Stored changes come in one record at a time through ConfigurationUpdated, which sets
 * the matching box or list; the user's changes go out as signals, each carrying a small document
 * with just the changed setting. Both directions look up the check boxes in flags_, which ties a
 * box to its section and key. The key is also the box's object name, by which other code here
 * finds it. Saving hangs on signals that Qt sends for user actions, so showing a stored value does
 * not save it again.
 */
#include "gui/settings/general-configuration-widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/media/hold-music-controller.h"
#include "gui/app/site-addresses.h"
#include "gui/app/start-as-fullscreen.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/desktop-color-scheme.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/translation-manager.h"

// The text becomes a number in which 0 means "follow the desktop": "dark" gives kDark, while
// "system", an empty text or an unknown word gives 0.
void ApplyColorScheme(const QString& scheme) {
  const int explicitScheme = scheme == QLatin1String("light")  ? ColorManager::kLight
                             : scheme == QLatin1String("dark") ? ColorManager::kDark
                                                               : 0;
  // Already following the desktop (its changes arrive by themselves): asking the desktop again
  // would cost a bus round trip on every build of the dialog.
  if (explicitScheme == 0 && ExplicitColorScheme() == 0) return;
  // With 0 this line is reached only when an explicit scheme was in force, as when the user goes
  // from "dark" back to "system"; the 0 then replaces that choice.
  SetExplicitColorScheme(explicitScheme);
  // A desktop that states no preference leaves the scheme light.
  if (explicitScheme == 0 && ReadDesktopColorScheme() == 0) {
    ColorManager::Instance()->SetScheme(ColorManager::kLight);
  }
}

namespace {

// Whether the rating is offered after a session, read as the offer reads the stored value: on
// unless it says otherwise.
bool RatingAsked(const Json::Value& stored) {
  // The reader looks values up by member name, so the bare value is wrapped in an object under the
  // same name that the next line asks for.
  Json::Value rating(Json::objectValue);
  rating["enabled"] = stored;
  return JsonMembers(rating).Bool("enabled", true);
}

}  // namespace

// The member widgets are created without a parent. The grid installed on this page adopts them as
// they are added, so a widget left out of the grid would be neither shown here nor deleted with
// the page.
GeneralConfigurationWidget::GeneralConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      colorScheme_(new QComboBox),
      launchAsService_(new QCheckBox(tr("Launch Velnor as a service (restart required)"))),
      serviceDescription_(new QLabel(tr("Users will be able to see the lock screen and screen saver,\n"
                                        "useful for remote desktop usage."))),
      ratingDescription_(new QLabel(tr("Asked at the end of a session, at most once a day. Turn "
                                       "this back on if you previously chose to stop being "
                                       "asked."))),
      language_(new QComboBox),
      translationNote_(new QLabel) {
  VLOG(kLogVerbose) << "GeneralConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  colorScheme_->setObjectName(QStringLiteral("color_scheme"));
  launchAsService_->setObjectName(QStringLiteral("launch_as_service"));
  language_->setObjectName(QStringLiteral("language"));
  colorScheme_->addItem(tr("System"), QStringLiteral("system"));
  colorScheme_->addItem(tr("Light"), QStringLiteral("light"));
  colorScheme_->addItem(tr("Dark"), QStringLiteral("dark"));
  // The item's data holds the code that is stored and looked up; its text is only for display.
  // That is why "system" can show a translated word without changing what is saved.
  for (const auto& [code, name] : TranslationManager::AvailableLanguages()) {
    language_->addItem(code == QLatin1String("system") ? tr("System") : name, code);
  }
  // Rich text is needed because ApplyTheme puts a link into this label, and the label opens that
  // link itself without a slot here.
  translationNote_->setTextFormat(Qt::RichText);
  translationNote_->setWordWrap(true);
  translationNote_->setOpenExternalLinks(true);
  ratingDescription_->setWordWrap(true);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  int row = 0;
  // The spacer takes a grid row of its own. The row counter is captured by reference, so each call
  // moves the next widget down by one.
  const auto space = [&](int height) {
    grid->addItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
  };
  const auto labelled = [&](const QString& text, QComboBox* box) {
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(text));
    line->addSpacing(8);
    line->addWidget(box);
    line->addStretch();
    grid->addLayout(line, row++, 0, Qt::AlignLeft);
  };
  labelled(tr("Appearance:"), colorScheme_);
  space(20);
  grid->addWidget(launchAsService_, row++, 0);
  grid->addWidget(serviceDescription_, row++, 0);
  space(20);
  grid->addWidget(AddFlag(tr("Autostart Velnor"), "misc", "launch_at_startup"), row++, 0);
  // Kept off the page: updates install the way the system's packages do.
  AddFlag(tr("Automatically install new updates"), "misc", "auto_update")->hide();
  // The hidden box is a child of the page but sits in no layout, and its row number is skipped. It
  // is still in flags_, so stored changes to it keep arriving.
  ++row;
  // A new row here is enough to get a box that loads and saves, unless the setting counts as on
  // when nothing is stored; then it also needs its own branch in ConfigurationUpdated and a start
  // value below. The key must differ from the other object names on the page, because findChild
  // returns a single match. The texts are only marked for translation here, and tr() translates
  // them in the loop.
  const struct {
    const char* text;
    const char* section;
    const char* key;
  } rows[] = {
      {QT_TR_NOOP("Automatically sign in"), "server", "automatically_sign_in"},
      {QT_TR_NOOP("Get notified when a user is online"), "misc", "notify_online"},
      {QT_TR_NOOP("Get notified of new messages"), "misc", "notify_chat"},
      {QT_TR_NOOP("Play sounds for invites and new messages"), "misc", "notify_with_sound"},
      {QT_TR_NOOP("Play sounds for spotlight mode"), "misc", "spotlight_with_sound"},
      {QT_TR_NOOP("Play music while I wait alone"), "audio", "hold_music_enabled"},
      {QT_TR_NOOP("Always show the session toolbar"), "session_bar", "always_show"},
      {QT_TR_NOOP("Enter fullscreen automatically when joining a session"), "native_client",
       "start_as_fullscreen"},
      {QT_TR_NOOP("Ask me how my sessions went"), "rating", "enabled"},
  };
  for (const auto& flag : rows) {
    grid->addWidget(AddFlag(tr(flag.text), flag.section, flag.key), row++, 0);
  }
  // The boxes with a default: they show what the hold music, the viewer and the rating offer do,
  // which is on until the document says otherwise.
  findChild<QCheckBox*>(QStringLiteral("hold_music_enabled"))->setChecked(true);
  // An empty optional stands for "nothing stored", so the start value comes from the same function
  // that later reads the stored one.
  findChild<QCheckBox*>(QStringLiteral("start_as_fullscreen"))
      ->setChecked(StartsAsFullscreen(std::nullopt));
  // A null value plays the same part here, and RatingAsked supplies the default.
  findChild<QCheckBox*>(QStringLiteral("enabled"))->setChecked(RatingAsked(Json::Value()));
  grid->addWidget(ratingDescription_, row++, 0);
  space(20);
  labelled(tr("Language (restart required):"), language_);
  grid->addWidget(translationNote_, row++, 0);

  using Self = GeneralConfigurationWidget;
  // clicked and activated are used rather than toggled and currentIndexChanged because setChecked
  // and setCurrentIndex do not send them; otherwise ConfigurationUpdated would trigger a save. The
  // loop must follow the last AddFlag call, or later boxes would not be connected.
  connect(launchAsService_, &QCheckBox::clicked, this, &Self::LauchAsServiceCheckBox);
  for (const Flag& flag : flags_) {
    connect(flag.box, &QCheckBox::clicked, this, &Self::SaveConfiguration);
  }
  connect(colorScheme_, &QComboBox::activated, this, &Self::SaveConfiguration);
  connect(language_, &QComboBox::activated, this, &Self::SaveConfiguration);
  // Besides the colours this sets the text of translationNote_, which is empty until now.
  ApplyTheme();
}

GeneralConfigurationWidget::~GeneralConfigurationWidget() {
  VLOG(kLogVerbose) << "GeneralConfigurationWidget: destroy";
}

// Creates the box and registers it for loading and saving, but leaves placing it to the caller.
// Flag keeps the two pointers and not copies of the text, so section and key must outlive the
// page, as string literals do.
QCheckBox* GeneralConfigurationWidget::AddFlag(const QString& text, const char* section,
                                               const char* key) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QString::fromLatin1(key));
  flags_.append({box, section, key});
  return box;
}

void GeneralConfigurationWidget::Init() {
  VLOG(kLogInfo) << "GeneralConfigurationWidget: initialization of settings dialog";
}

// Handles one changed setting per call and stops at the first match. Settings that need a rule of
// their own come before the search through flags_; a record that matches nothing is ignored.
void GeneralConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  // When the value cannot be read as a boolean, the box keeps the state it has.
  const auto showFlag = [&](QCheckBox* box) {
    bool checked = false;
    if (RecordBool(record.value_, &checked) && box->isChecked() != checked) {
      box->setChecked(checked);
    }
  };
  if (record.Is("misc", "launch_as_service")) {
    showFlag(launchAsService_);
    return;
  }
  // This setting and the next two are also in flags_, so they must be caught before the loop
  // below. The loop would read them as plain booleans and leave the box alone on an unreadable
  // value, while these branches use the reading rules behind the boxes' start values.
  if (record.Is("audio", "hold_music_enabled")) {
    QCheckBox* box = findChild<QCheckBox*>(QStringLiteral("hold_music_enabled"));
    const bool checked = HoldMusicController::ReadsAsEnabled(record.value_);
    if (box->isChecked() != checked) box->setChecked(checked);
    return;
  }
  if (record.Is("rating", "enabled")) {
    QCheckBox* box = findChild<QCheckBox*>(QStringLiteral("enabled"));
    const bool checked = RatingAsked(record.value_);
    if (box->isChecked() != checked) box->setChecked(checked);
    return;
  }
  if (record.Is("native_client", "start_as_fullscreen")) {
    QCheckBox* box = findChild<QCheckBox*>(QStringLiteral("start_as_fullscreen"));
    const bool checked = StartsAsFullscreen(record.value_);
    if (box->isChecked() != checked) box->setChecked(checked);
    return;
  }
  for (const Flag& flag : flags_) {
    if (record.Is(flag.section, flag.key)) {
      showFlag(flag.box);
      return;
    }
  }
  std::string text;
  if (record.Is("misc", "color_scheme")) {
    if (!RecordString(record.value_, &text)) return;
    const QString scheme = QString::fromStdString(text);
    // An unknown scheme gives -1 and leaves the list as it is, yet it is still applied below,
    // where it counts as following the desktop.
    const int index = colorScheme_->findData(scheme);
    if (index >= 0 && index != colorScheme_->currentIndex()) colorScheme_->setCurrentIndex(index);
    // Every time, so the stored scheme holds again whenever the dialog is built.
    ApplyColorScheme(scheme);
  } else if (record.Is("misc", "language")) {
    if (!RecordString(record.value_, &text)) return;
    const QString language = QString::fromStdString(text);
    const int index = language_->findData(language);
    // A language that is not in the list changes neither the list nor confirmedLanguage_.
    if (index < 0) return;
    confirmedLanguage_ = language;
    if (index != language_->currentIndex()) language_->setCurrentIndex(index);
  }
}

// Finds the changed setting through sender(), so it works only as a slot; called directly it would
// match nothing and save nothing. Ticking "Get notified of new messages", for example, sends
// {"misc": {"notify_chat": true}}.
void GeneralConfigurationWidget::SaveConfiguration() {
  const QObject* from = sender();
  Json::Value document;
  if (from == colorScheme_) {
    const QString scheme = colorScheme_->currentData().toString();
    document["misc"]["color_scheme"] = scheme.toStdString();
    emit OutSaveConfigurationSignal(document);
    ApplyColorScheme(scheme);
    return;
  }
  if (from == language_) {
    const QString language = language_->currentData().toString();
    // activated is also sent when the user picks the entry that is already selected. Without this
    // check, choosing "system" while "system" is confirmed would save again and ask for a restart.
    if (language == confirmedLanguage_) return;
    // Updated before the question and kept even if the user declines the restart, since the
    // language is saved either way. Picking it again then asks nothing.
    confirmedLanguage_ = language;
    document["misc"]["language"] = language.toStdString();
    document["misc"]["language_pending"] = true;
    emit OutSaveConfigurationSignal(document);
    AskRestartForLanguage();
    return;
  }
  for (const Flag& flag : flags_) {
    if (from == flag.box) {
      document[flag.section][flag.key] = flag.box->isChecked();
      emit OutSaveConfigurationSignal(document);
      return;
    }
  }
}

// The box has already flipped when clicked arrives. If it was off, the click turned it on, and any
// answer but Yes turns it off again and saves nothing. setChecked does not send clicked, so the
// question is not repeated.
void GeneralConfigurationWidget::LauchAsServiceCheckBox() {
  const auto answer = ExcludedFromCaptureQMessageBox::warning(
      this, tr("Restart Velnor"), tr("Velnor has to be restarted, do you really want to continue?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  if (answer != QMessageBox::Yes) {
    launchAsService_->setChecked(!launchAsService_->isChecked());
    return;
  }
  // The receiver gets the autostart state together with the service choice; a box that is not
  // found counts as off.
  const QCheckBox* autostart = findChild<QCheckBox*>(QStringLiteral("launch_at_startup"));
  emit OutSaveLaunchAsServiceSignal(launchAsService_->isChecked(),
                                    autostart && autostart->isChecked());
}

// Only asks and signals; SaveConfiguration has already sent the language out. Any answer but Yes
// does nothing.
void GeneralConfigurationWidget::AskRestartForLanguage() {
  const auto answer = ExcludedFromCaptureQMessageBox::question(
      this, tr("Restart Velnor"),
      tr("The new language will be applied when Velnor restarts. Restart now?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  if (answer == QMessageBox::Yes) emit OutRestartApplicationSignal();
}

// Colours are written into the style sheets and the link text as fixed values, so all of them must
// be set again when the scheme changes.
void GeneralConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("GeneralConfigurationWidget")));
  for (QLabel* label : {serviceDescription_, ratingDescription_, translationNote_}) {
    label->setStyleSheet(DescriptionLabelStyleSheet());
  }
  // A rich-text link takes no colour from the sheet: Qt's own link blue is unreadable on the
  // dark surface, so the address is drawn in the scheme's accent.
  const QString email = SiteAddressText(SiteAddress::SupportEmail).toHtmlEscaped();
  // In the inner text %1 is the link colour and %2 the address, used both as the target and as the
  // visible words. The finished link then replaces %1 in the translated sentence.
  translationNote_->setText(
      tr("If you find any issues with our translations, or would like us to support a new "
         "language, please reach out to us at %1.")
          .arg(QStringLiteral("<a style=\"color:%1\" href=\"mailto:%2\">%2</a>")
                   .arg(ColorManager::Instance()->Color(PaletteColor::Accent), email)));
  ApplyComboBoxStyle(this);
}
