/*
 * Builds the settings window, fills its tabs with pages and passes traffic both ways between them
 * and the rest of the program. Change records and device data come in through the public slots and
 * are handed to the pages; page requests go out by signals connected straight to the dialog's own.
 * Tab titles, the Tab enum and tabContents_ share one order, and a tab index is used for all
 * three. ChangePage, Show and SetRemoteDesktopEnabled end in the same sizing steps, FitWidth and
 * then FitHeight, which measure every tab and not just the one shown.
 */
#include "gui/settings/configuration-dialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/settings/advanced-configuration-widget.h"
#include "gui/settings/audio-configuration-widget.h"
#include "gui/settings/captions-configuration-widget.h"
#include "gui/settings/cli-configuration-widget.h"
#include "gui/settings/general-configuration-widget.h"
#include "gui/settings/network-configuration-widget.h"
#include "gui/settings/private-apps-configuration-widget.h"
#include "gui/settings/remote-control-configuration-widget.h"
#include "gui/settings/remote-desktop-configuration-widget.h"
#include "gui/settings/screen-sharing-configuration-widget.h"
#include "gui/settings/shortcuts-configuration-widget.h"
#include "gui/settings/sections-configuration-widget.h"
#include "gui/settings/webcam-configuration-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/excluded-from-capture.h"

namespace {

constexpr int kMinimumWidth = 730;
// Room left between the dialog and the screen's available edges.
constexpr int kScreenMargin = 80;

}  // namespace

QSize ConfigurationScrollArea::sizeHint() const {
  // QScrollArea's own hint is capped at a size derived from the font, which would hide the real
  // height of a tall page from FitHeight. It serves only until setWidget has been called.
  return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

ConfigurationDialog::ConfigurationDialog(QWidget* parent)
    : ThemedDialog(parent),
      tabBar_(new QTabBar),
      contentFrame_(new QFrame),
      scrollArea_(new ConfigurationScrollArea),
      general_(new GeneralConfigurationWidget),
      captions_(new CaptionsConfigurationWidget),
      screenSharing_(new ScreenSharingConfigurationWidget),
      privateApps_(new PrivateAppsConfigurationWidget),
      remoteControl_(new RemoteControlConfigurationWidget),
      remoteDesktop_(new RemoteDesktopConfigurationWidget),
      remoteControlSections_(new SectionsConfigurationWidget),
      network_(new NetworkConfigurationWidget),
      shortcuts_(new ShortcutsConfigurationWidget),
      advanced_(new AdvancedConfigurationWidget),
      cli_(new CliConfigurationWidget),
      audio_(new AudioConfigurationWidget),
      webcam_(new WebcamConfigurationWidget) {
  VLOG(kLogVerbose) << "ConfigurationDialog: create";
  setAttribute(Qt::WA_NativeWindow);
  setWindowTitle(tr("Preferences"));
  setFixedWidth(kMinimumWidth);
  setModal(false);
  // CustomizeWindowHint switches off the default decorations, so only the title bar and close
  // button named here are requested.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  // The order must match the Tab enum and tabContents_. The doubled ampersand shows as a single
  // one, since a lone "&" in a tab text marks a shortcut key. QT_TR_NOOP only marks the texts for
  // translation; tr() below looks them up.
  static const char* const kTitles[] = {
      QT_TR_NOOP("General"),        QT_TR_NOOP("Audio && Video"), QT_TR_NOOP("Captions"),
      QT_TR_NOOP("Screen sharing"), QT_TR_NOOP("Private apps"),   QT_TR_NOOP("Remote Control"),
      QT_TR_NOOP("Shortcuts"),      QT_TR_NOOP("Advanced")};
  for (const char* title : kTitles) tabBar_->addTab(tr(title));
  // Connected after the tabs are added: the first addTab() already makes tab 0 current and emits
  // currentChanged, and ChangePage would then reach FitWidth while contentFrame_ has no layout.
  connect(tabBar_, &QTabBar::currentChanged, this, &ConfigurationDialog::ChangePage);
  RelayPageSignals();
  AssemblePages();

  // Tab 0 is already current, so this emits nothing and ChangePage does not run; the page has to
  // be focused and shown by hand.
  tabBar_->setCurrentIndex(kGeneral);
  tabContents_[kGeneral]->setFocus(Qt::OtherFocusReason);
  tabContents_[kGeneral]->show();
  ApplyTheme();
}

// Every page's request leaves by the dialog's signal of the same name.
void ConfigurationDialog::RelayPageSignals() {
  using D = ConfigurationDialog;
  // Signals are connected to signals, so the arguments pass on unchanged with no slot between. A
  // new page signal needs its own line here, or it ends at the page.
  connect(general_, &GeneralConfigurationWidget::OutSaveLaunchAsServiceSignal, this,
          &D::OutSaveLaunchAsServiceSignal);
  connect(general_, &GeneralConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  connect(general_, &GeneralConfigurationWidget::OutRestartApplicationSignal, this,
          &D::OutRestartApplicationSignal);
  connect(captions_, &CaptionsConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  connect(screenSharing_, &ScreenSharingConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  connect(privateApps_, &PrivateAppsConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  connect(remoteControl_, &RemoteControlConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  // Passwords travel on signals of their own; no OutSaveConfigurationSignal of this page is
  // relayed.
  connect(remoteDesktop_, &RemoteDesktopConfigurationWidget::OutChangePasswordSignal, this,
          &D::OutChangePasswordSignal);
  connect(remoteDesktop_, &RemoteDesktopConfigurationWidget::OutChangePasswordAdminSignal, this,
          &D::OutChangePasswordAdminSignal);
  connect(remoteDesktop_, &RemoteDesktopConfigurationWidget::OutUnsetPasswordSignal, this,
          &D::OutUnsetPasswordSignal);
  connect(remoteDesktop_, &RemoteDesktopConfigurationWidget::OutUnsetAdminPasswordSignal, this,
          &D::OutUnsetAdminPasswordSignal);
  connect(network_, &NetworkConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  connect(network_, &NetworkConfigurationWidget::OutDeviceCheckSignal, this,
          &D::OutDeviceCheckSignal);
  connect(shortcuts_, &ShortcutsConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  connect(shortcuts_, &ShortcutsConfigurationWidget::OutRestoreDefaultsShortcutsSignal, this,
          &D::OutRestoreDefaultsShortcutsSignal);
  connect(advanced_, &AdvancedConfigurationWidget::OutSaveConfigurationSignal, this,
          &D::OutSaveConfigurationSignal);
  using A = AudioConfigurationWidget;
  connect(audio_, &A::OutSaveConfigurationSignal, this, &D::OutSaveConfigurationSignal);
  connect(audio_, &A::OutGetAudioDevicesSignal, this, &D::OutGetAudioDevicesSignal);
  connect(audio_, &A::OutAudioInputDeviceFallbackedToSameAsSystemSignal, this,
          &D::OutAudioInputDeviceFallbackedToSameAsSystemSignal);
  connect(audio_, &A::OutAudioOutputDeviceFallbackedToSameAsSystemSignal, this,
          &D::OutAudioOutputDeviceFallbackedToSameAsSystemSignal);
  // The chosen device goes out as guid and name, apart from the JSON document that
  // OutSaveConfigurationSignal carries.
  connect(audio_, &A::OutSaveInputAudioConfigurationSignal, this,
          &D::OutSaveInputAudioConfigurationSignal);
  connect(audio_, &A::OutSaveOutputAudioConfigurationSignal, this,
          &D::OutSaveOutputAudioConfigurationSignal);
  using W = WebcamConfigurationWidget;
  connect(webcam_, &W::OutSaveConfigurationSignal, this, &D::OutSaveConfigurationSignal);
  connect(webcam_, &W::OutWebcamDeviceFallbackedToNone, this, &D::OutWebcamDeviceFallbackedToNone);
  connect(webcam_, &W::OutSaveWebcamConfigurationSignal, this,
          &D::OutSaveWebcamConfigurationSignal);
  connect(webcam_, &W::OutSaveWebcamBackgroundConfigurationSignal, this,
          &D::OutSaveWebcamBackgroundConfigurationSignal);
}

void ConfigurationDialog::AssemblePages() {
  // The audio and video, remote desktop and command-line tool pages join their sections here.
  auto* audioVideo = new SectionsConfigurationWidget;
  audioVideo->AddSection(tr("Audio"), audio_);
  audioVideo->AddSection(tr("Video"), webcam_);
  // This container is a member, unlike the two local ones, because SetRemoteDesktopEnabled later
  // shows or hides a section through it.
  remoteControlSections_->AddSection(QString(), remoteControl_);
  remoteControlSections_->AddSection(tr("Remote Desktop"), remoteDesktop_);
  auto* advancedSections = new SectionsConfigurationWidget;
  advancedSections->AddSection(tr("Network"), network_);
  advancedSections->AddSection(QString(), advanced_);
  advancedSections->AddSection(tr("Command-line tool"), cli_);

  // Indexed by Tab: entry 5, for example, is kRemoteControl and holds remoteControlSections_.
  // Moving an entry means moving its title and enum value too.
  tabContents_ = {general_,       audioVideo,             captions_,  screenSharing_,
                  privateApps_,   remoteControlSections_, shortcuts_, advancedSections};
  contentFrame_->setFrameShape(QFrame::StyledPanel);
  contentFrame_->setObjectName(QStringLiteral("content"));
  auto* contentLayout = new QHBoxLayout(contentFrame_);
  contentLayout->setContentsMargins(0, 15, 0, 15);
  // Each tab at its own height at the top: the window is as high as the tallest one, and the
  // others keep their sections as they are rather than stretching them.
  for (QWidget* content : tabContents_) {
    // An explicit hide() outlasts the parent's show(), so only the page that is later shown by
    // name appears when the window opens.
    content->hide();
    contentLayout->addWidget(content, 0, Qt::AlignTop);
  }

  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The frame follows the viewport's width, which is why FitHeight can take the width of a page
  // from the frame. With the horizontal bar off, FitWidth has to provide enough room.
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setWidget(contentFrame_);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->addWidget(tabBar_);
  layout->addWidget(scrollArea_);
}

ConfigurationDialog::~ConfigurationDialog() {
  VLOG(kLogVerbose) << "ConfigurationDialog: destroy";
}

int ConfigurationDialog::CurrentTab() const {
  return tabBar_->currentIndex();
}

QWidget* ConfigurationDialog::TabContent(int tab_index) const {
  // An index out of range is expected: ChangePage defaults to -1, and QTabBar reports -1 when no
  // tab is current.
  return tab_index >= 0 && tab_index < tabContents_.size() ? tabContents_[tab_index] : nullptr;
}

bool ConfigurationDialog::HasSelectedDevice() const {
  return webcam_->HasSelectedDevice();
}

void ConfigurationDialog::AudioDevices(const QMap<QString, QString>& input_audio_devices,
                                       const QMap<QString, QString>& output_audio_devices,
                                       bool alsa_adm) {
  audio_->AudioDevices(input_audio_devices, output_audio_devices, alsa_adm);
}

void ConfigurationDialog::InputVuMeter(float value) {
  audio_->UpdateVuMeter(value);
}

void ConfigurationDialog::SetVuMeterAudioInputDevice(const QString& guid, const QString& name,
                                                     bool need_restart) {
  audio_->SetVuMeterAudioInputDevice(guid, name, need_restart);
}

void ConfigurationDialog::ConfigurationUpdated(const Json::Value& configuration) {
  // Each page gets the whole record and has to ignore what is not its own. The calls are spelled
  // out because the base class has no virtual ConfigurationUpdated, so a new page needs a line
  // here. cli_ declares no such method.
  general_->ConfigurationUpdated(configuration);
  audio_->ConfigurationUpdated(configuration);
  webcam_->ConfigurationUpdated(configuration);
  screenSharing_->ConfigurationUpdated(configuration);
  privateApps_->ConfigurationUpdated(configuration);
  remoteControl_->ConfigurationUpdated(configuration);
  remoteDesktop_->ConfigurationUpdated(configuration);
  captions_->ConfigurationUpdated(configuration);
  network_->ConfigurationUpdated(configuration);
  shortcuts_->ConfigurationUpdated(configuration);
  advanced_->ConfigurationUpdated(configuration);
}

void ConfigurationDialog::Init() {
  VLOG(kLogInfo) << "ConfigurationDialog: initialization of settings";
  // Init is not virtual in the base class either. webcam_, captions_ and privateApps_ get no call
  // here.
  general_->Init();
  audio_->Init();
  screenSharing_->Init();
  remoteControl_->Init();
  remoteDesktop_->Init();
  network_->Init();
  shortcuts_->Init();
  advanced_->Init();
  cli_->Init();
}

void ConfigurationDialog::Show() {
  // Read before show() changes it: a window already open stays where the user has put it.
  const bool wasVisible = isVisible();
  // Width goes before height in every place, since FitHeight measures wrapped text at the frame's
  // width.
  FitWidth();
  FitHeight();
  // Placed before it is mapped, so the window manager puts it there at once instead of moving
  // a window already on screen (and the pointer finds it where it is drawn).
  if (!wasVisible) {
    // Place centres the frame by its size, so the new size must be applied first.
    adjustSize();
    Place();
  }
  setModal(false);
  show();
  raise();
  activateWindow();
  // Carries out the layout now instead of at a later event. The second fit then measures real
  // widths and knows whether the vertical scroll bar is visible.
  if (layout()) layout()->activate();
  FitWidth();
  FitHeight();
  adjustSize();
}

void ConfigurationDialog::Place() {
  QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveCenter(available.center());
  // Keeps any difference between pos() and the frame's corner; it is zero when the two agree.
  const QPoint offset = pos() - frameGeometry().topLeft();
  // The lower bound matters for a frame larger than the area: height 1100 in an area of 1040
  // starting at 0 centres to top -30, which is raised to 0 so that the title bar stays on the
  // screen.
  move(QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())) +
       offset);
}

void ConfigurationDialog::ShowVideoTab() {
  // Only selects the tab, and ChangePage follows through currentChanged if the index differs.
  // Opening the window is left to Show(); the three methods below work alike.
  tabBar_->setCurrentIndex(kVideo);
}

void ConfigurationDialog::ShowCaptionsTab() {
  tabBar_->setCurrentIndex(kCaptions);
}

void ConfigurationDialog::ShowPrivateAppsTab() {
  tabBar_->setCurrentIndex(kPrivateApps);
}

void ConfigurationDialog::ShowAdvancedTab() {
  tabBar_->setCurrentIndex(kAdvanced);
}

void ConfigurationDialog::ConfigManagerError() {
  ExcludedFromCaptureQMessageBox::critical(this, tr("Configuration modification"),
                                           tr("Error while modifying configuration."));
}

void ConfigurationDialog::ConfigManagerOk() {}

void ConfigurationDialog::SetRemoteDesktopEnabled(const bool& enabled) {
  remoteDesktop_->SetRemoteDesktopEnabled(enabled);
  remoteControlSections_->SetSectionVisible(remoteDesktop_, enabled);
  // A hidden dialog needs no fitting now, because Show() measures everything again.
  if (isVisible()) {
    FitHeight();
    adjustSize();
  }
}

void ConfigurationDialog::SetSentryCanBeEnabled(bool can_enable) {
  advanced_->SetSentryCanBeEnabled(can_enable);
}

void ConfigurationDialog::accept() {
  // QDialog hides the window here, and event() answers that hide with close(); reject() takes the
  // same path.
  QDialog::accept();
}

void ConfigurationDialog::reject() {
  QDialog::reject();
}

void ConfigurationDialog::ChangePage(int tab_index) {
  // All pages sit side by side in one row layout, so the old one must be hidden before another is
  // shown. An index without a tab leaves every page hidden.
  for (QWidget* content : tabContents_) content->hide();
  if (QWidget* content = TabContent(tab_index)) {
    // Focus set on a hidden widget is remembered by Qt and given once the widget is shown.
    content->setFocus(Qt::OtherFocusReason);
    content->show();
  }
  FitWidth();
  FitHeight();
  adjustSize();
}

bool ConfigurationDialog::event(QEvent* event) {
  // However the dialog was hidden (the window manager included), it is closed.
  if (event->type() == QEvent::Hide) close();
  return ThemedDialog::event(event);
}

void ConfigurationDialog::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "ConfigurationDialog: close event";
  ThemedDialog::closeEvent(event);
}

void ConfigurationDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "ConfigurationDialog: show event";
  // Repeated at each show because the exclusion is applied to a native window id, and Qt can give
  // a widget a new one.
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
}

void ConfigurationDialog::FitWidth() {
  int content = 0;
  for (QWidget* widget : tabContents_) {
    content = std::max(content, widget->minimumSizeHint().width());
  }
  const QMargins frameMargins = contentFrame_->layout()->contentsMargins();
  content += frameMargins.left() + frameMargins.right() + 2 * contentFrame_->frameWidth();
  // A visible vertical bar takes its width from the viewport, so the window must grow by as much
  // to keep the pages whole.
  if (scrollArea_->verticalScrollBar()->isVisible()) {
    content += scrollArea_->verticalScrollBar()->sizeHint().width();
  }
  int margins = 0;
  // Adds the side margins of each layout between the scroll area and the dialog. The walk stops at
  // the dialog, or a parent window's margins would be counted too.
  for (QWidget* widget = scrollArea_->parentWidget(); widget; widget = widget->parentWidget()) {
    if (QLayout* layout = widget->layout()) {
      const QMargins m = layout->contentsMargins();
      margins += m.left() + m.right();
    }
    if (widget == this) break;
  }
  // With a tab bar of 640, content of 700 and margins of 22 the sum is 722, so the minimum of 730
  // applies.
  int width = std::max(std::max(tabBar_->sizeHint().width(), content) + margins, kMinimumWidth);
  if (QScreen* screen = this->screen()) {
    width = std::min(width, screen->availableGeometry().width() - kScreenMargin);
  }
  // The minimum is applied again after the screen limit and wins over it: 800 available pixels
  // give a limit of 720, yet the window stays 730 wide.
  setFixedWidth(std::max(width, kMinimumWidth));
}

void ConfigurationDialog::FitHeight() {
  // Sized for the tallest tab, hidden ones too, as the width is for the widest: a window that
  // changed height from tab to tab would move the tab bar's neighbours under the pointer. Wrapped
  // texts take the height they need at the width a tab gets.
  const QMargins frameMargins = contentFrame_->layout()->contentsMargins();
  // Can be zero or less before the frame has had a layout pass; the loop then leaves out the
  // height-for-width measure.
  const int contentWidth =
      contentFrame_->contentsRect().width() - frameMargins.left() - frameMargins.right();
  int tallest = 0;
  for (QWidget* widget : tabContents_) {
    tallest = std::max({tallest, widget->sizeHint().height(), widget->minimumSizeHint().height()});
    if (contentWidth > 0 && widget->hasHeightForWidth()) {
      tallest = std::max(tallest, widget->heightForWidth(contentWidth));
    }
  }
  // Counted as the frame layout's own minimum is below, which the frame's border adds to.
  const QMargins border = contentFrame_->contentsMargins();
  tallest += frameMargins.top() + frameMargins.bottom() + border.top() + border.bottom() +
             2 * contentFrame_->frameWidth();
  // The frame's hint and its layout's minimum leave hidden pages out, as Qt layouts do, so only
  // tallest speaks for the other tabs.
  const int need = std::max({contentFrame_->sizeHint().height(),
                             contentFrame_->layout()->totalMinimumSize().height() +
                                 2 * contentFrame_->frameWidth(),
                             tallest});
  // Raising the scroll area's minimum raises the dialog's layout minimum, which the next line
  // reads; the order matters.
  scrollArea_->setMinimumHeight(need);
  int height = std::max(sizeHint().height(), layout()->totalMinimumSize().height());
  if (QScreen* screen = this->screen()) {
    const int limit = screen->availableGeometry().height() - kScreenMargin;
    if (height > limit) {
      // The excess is taken from the scroll area, which then scrolls. With 1000 pixels available
      // the limit is 920: a need of 900 and a height of 960 give a minimum of 860. Left at 900,
      // the minimum would not fit into the fixed height.
      scrollArea_->setMinimumHeight(std::max(need - (height - limit), 0));
      height = limit;
    }
  }
  setFixedHeight(height);
}

void ConfigurationDialog::ApplyTheme() {
  // The border rule names the object "content" set in AssemblePages. A bare QFrame selector would
  // also frame the labels and other QFrame subclasses inside the pages.
  setStyleSheet(ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "ConfigurationDialog { background:@surface; } "
      "QFrame#content { background:@surface; border:1px solid @border; border-top:none; } "
      "QTabBar { background:@surface; } "
      "QTabBar::tab { background:@panel; color:@textSecondary; border:1px solid @border; "
      "border-bottom:none; padding:5px 8px; } "
      "QTabBar::tab:selected { background:@surface; color:@textPrimary; } "
      "QTabBar::tab:!selected { margin-top:2px; } "
      "QTabBar::tab:!selected:hover { color:@textPrimary; } "
      "QTabBar QToolButton { background:@panel; color:@textPrimary; "
      "border:1px solid @border; }")));
  ApplyComboBoxStyle(this);
}
