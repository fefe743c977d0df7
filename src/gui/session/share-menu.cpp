/*
 * Runs a panel with two pages, a spinner and the content, and turns clicks into share changes.
 * Popup shows the spinner, emits the request for sharing information and stays in ExecAt until the
 * panel closes. A click on a screen, window or area row goes through ClickedRow, which closes the
 * panel; the handler then changes an extra share on ExtraScreenGrabs, or stops the extras and
 * emits a signal for the main share. An area click opens a selector first, and its accept or
 * cancel slot finishes the work. What a row stands for travels in its dynamic properties, which
 * the handlers read from the sending widget.
 */
#include "gui/session/share-menu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/session/screen-area-selector.h"
#include "gui/session/screen-highlighter.h"
#include "gui/session/share-menu-parts.h"
#include "gui/session/share-resources.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/tintable-icon.h"

using sharemenu::kFullResolutionName;
using sharemenu::kSeparatorSheet;
using sharemenu::kTextSecondarySheet;

ShareMenu::ShareMenu(bool withoutVoiceOnly, QWidget* parent)
    : PanelMenu(parent), withoutVoiceOnly_(withoutVoiceOnly) {
  // Comes before BuildLayout, which already names ":/share/..." pictures for the section headers.
  InitShareResources();
  BuildLayout();
  VLOG(kLogVerbose) << "ShareMenu: create";
  setMouseTracking(true);
  // Made without a parent, so Qt's child deletion does not reach it; the destructor deletes it.
  highlighter_ = new ScreenHighlighter();
  // Subscribed after BuildLayout because ApplyTheme uses the widgets made there, nearly all of
  // them without a null test.
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, true);
}

ShareMenu::~ShareMenu() {
  VLOG(kLogVerbose) << "ShareMenu: destroy";
  SetHandCursor(false);
  // The selector has no parent either and may still be open here. Deleting a null pointer does
  // nothing, so no test is needed.
  delete selector_;
  delete highlighter_;
  hovered_ = nullptr;
}

void ShareMenu::BuildLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignTop);
  layout->setContentsMargins(2, 6, 2, 6);
  layout->setSpacing(0);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  auto* loadingPage = new QWidget(pages_);
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  loadingLayout->setContentsMargins(0, 0, 0, 0);
  loading_ = new QLabel(loadingPage);
  loading_->setFixedSize(28, 28);
  auto* spinnerLayout = new QVBoxLayout(loading_);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  spinner_ = new SpinnerWidget(loading_);
  spinner_->setFixedSize(16, 16);
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  loadingLayout->addWidget(loading_, 0, Qt::AlignCenter);
  // The order of the two addWidget calls fixes the page numbers: 0 is the spinner page that
  // ShowLoading selects, 1 the content.
  pages_->addWidget(loadingPage);
  pages_->addWidget(BuildContentPage());
  pages_->setCurrentIndex(0);
}

QWidget* ShareMenu::BuildContentPage() {
  auto* page = new QWidget(pages_);
  auto* layout = sharemenu::ZeroLayout(new QVBoxLayout(page));

  scroll_ = new QScrollArea(page);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  auto* inner = new QWidget(scroll_);
  auto* list = sharemenu::ZeroLayout(new QVBoxLayout(inner));
  // Without this entry the three voice-only pointers stay null, which is why ApplyTheme tests
  // voiceOnly_ before it touches them.
  if (!withoutVoiceOnly_) {
    voiceOnly_ = sharemenu::MakeRow(inner, this, QString(), false);
    auto* row = sharemenu::ZeroLayout(new QHBoxLayout(voiceOnly_));
    row->addSpacing(4);
    voiceOnlyIcon_ = sharemenu::RowLabel(voiceOnly_, QSize(32, 32));
    row->addWidget(voiceOnlyIcon_);
    row->addSpacing(4);
    voiceOnlyText_ = sharemenu::RowLabel(voiceOnly_, QSize());
    voiceOnlyText_->setText(tr("Voice only"));
    voiceOnlyText_->setFont(FontManager::RegularFont(14));
    voiceOnlyText_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(voiceOnlyText_);
    connect(voiceOnly_, &QPushButton::clicked, this, &ShareMenu::OnAudioOnlyClicked);
    list->addWidget(voiceOnly_);
  }
  // Adds a header and, straight below it, an empty layout that is returned for the section's rows.
  // Rows put into that layout later stay under their own header, whatever the other sections hold.
  // The header is also kept in headers_ for restyling on a theme change.
  auto addSection = [&](const QString& title, const QString& icon, QSize iconSize) {
    QPushButton* header = sharemenu::MakeHeader(inner, title, icon, iconSize);
    headers_.append(header);
    list->addWidget(header);
    auto* rows = sharemenu::ZeroLayout(new QVBoxLayout());
    rows->setAlignment(Qt::AlignTop);
    list->addLayout(rows);
    return rows;
  };
  screenRows_ = addSection(tr("Share a screen"), ":/share/screen", QSize(16, 17));
  areaRows_ = addSection(tr("Share portion of screen"), ":/share/selector", QSize(15, 14));
  windowRows_ = addSection(tr("Share a window"), ":/share/window", QSize(16, 16));
  // The scroll area stretches `inner` to its viewport; this stretch takes the spare height, so
  // that short lists stay packed at the top.
  list->addStretch(1);
  scroll_->setWidget(inner);
  // The only widget of the page with a stretch factor: it takes the height that the sections below
  // leave over. Those sit outside the scroll area and so stay in view while the list scrolls.
  layout->addWidget(scroll_, 1);

  privateSection_ = new QWidget(page);
  auto* privateLayout = sharemenu::ZeroLayout(new QVBoxLayout(privateSection_));
  privateLayout->setContentsMargins(0, 4, 0, 0);
  privateLayout->addWidget(sharemenu::MakeSeparator(privateSection_));
  privateTitle_ = new QLabel(tr("Hidden from participants"), privateSection_);
  privateTitle_->setFont(FontManager::BoldFont(14));
  privateTitle_->setContentsMargins(8, 0, 0, 0);
  privateTitle_->setFixedHeight(28);
  privateLayout->addWidget(privateTitle_);
  privateRows_ = sharemenu::ZeroLayout(new QVBoxLayout());
  privateLayout->addLayout(privateRows_);
  privateSection_->hide();
  layout->addWidget(privateSection_);

  fullResolutionSection_ = new QWidget(page);
  auto* fullLayout = sharemenu::ZeroLayout(new QVBoxLayout(fullResolutionSection_));
  fullLayout->setContentsMargins(0, 4, 0, 0);
  fullLayout->setSpacing(4);
  fullLayout->addWidget(sharemenu::MakeSeparator(fullResolutionSection_));
  fullResolution_ = sharemenu::MakeRow(fullResolutionSection_, this, kFullResolutionName, true);
  fullResolution_->setToolTip(
      tr("Sends a much sharper picture, at the cost of more resources for you and more "
         "bandwidth for the viewers in HD."));
  auto* fullRow = sharemenu::ZeroLayout(new QHBoxLayout(fullResolution_));
  fullRow->addSpacing(4);
  fullResolutionCheck_ = sharemenu::RowLabel(fullResolution_, QSize(32, 32));
  fullRow->addWidget(fullResolutionCheck_);
  fullRow->addSpacing(4);
  fullResolutionText_ = sharemenu::RowLabel(fullResolution_, QSize());
  fullResolutionText_->setText(tr("Full resolution"));
  fullResolutionText_->setFont(FontManager::RegularFont(14));
  fullRow->addWidget(fullResolutionText_);
  connect(fullResolution_, &QPushButton::clicked, this, &ShareMenu::OnFullResolutionClicked);
  fullLayout->addWidget(fullResolution_);
  layout->addWidget(fullResolutionSection_);

  hint_ = new QLabel(tr("Ctrl-click to share several"), page);
  hint_->setFont(FontManager::RegularFont(12));
  hint_->setContentsMargins(8, 6, 8, 0);
  hint_->setStyleSheet(ColorManager::Instance()->ResolveTokens(kTextSecondarySheet));
  hint_->hide();
  layout->addWidget(hint_);
  return page;
}

QString ShareMenu::FollowMouseText() { return tr("Any (follow the mouse)"); }

bool ShareMenu::IsOpen() const { return isVisible(); }

void ShareMenu::CloseMenu() {
  // Ends the modal run, so ExecAt in Popup can return. The highlighter is no child of the panel
  // and has to be hidden by itself.
  close();
  highlighter_->hide();
}

void ShareMenu::CloseScreenAreaSelector() {
  // Deletes on the spot, so this is for callers outside the selector's own signals. The slots
  // connected to those signals use DismissSelector, which defers the deletion.
  delete selector_;
  selector_ = nullptr;
}

void ShareMenu::SetScreenAreaEnabled(bool enabled) { screenAreaEnabled_ = enabled; }

void ShareMenu::SetCurrentSharingState(Json::Value) {}

void ShareMenu::Popup(const QPoint& position, int width, int baseHeight) {
  if (isVisible()) return;
  // Must precede the request: if the answer arrives inside the emit, a later ShowLoading would put
  // the spinner back over it and wait for another.
  ShowLoading();
  emit RequestSharingInformationSignal();
  int height = baseHeight;
  // isHidden() reports the widget's own hidden state, not that of its parents, so it can be asked
  // while the panel is still off screen. With a base height of 230, two screens and no section
  // shown, the panel gets 230 + 32 = 262.
  if (!hint_->isHidden()) height += hint_->sizeHint().height();
  RefreshFullResolution();
  if (QGuiApplication::screens().size() > 1) height += 32;
  if (!fullResolutionSection_->isHidden()) height += fullResolutionSection_->sizeHint().height();
  // Run before the section is measured, so that the height follows the refreshed rows.
  RefreshPrivateApps();
  if (!privateSection_->isHidden()) height += privateSection_->sizeHint().height();
  ExecAt(position, QSize(width, height));
  // ClickedRow sets the flag before it closes the panel. ClosedSignal is thus held back here after
  // a click on a screen, window or area row, and the flag is cleared for the next opening.
  if (entryClicked_) {
    entryClicked_ = false;
  } else {
    emit ClosedSignal();
  }
}

void ShareMenu::ShowLoading() {
  spinner_->Start();
  pages_->setCurrentIndex(0);
  awaitingInformation_ = true;
}

bool ShareMenu::MaySelectSeveral(const QString& grabMode) {
  // These two modes refuse before the call state is looked at: even a host gets false for "None".
  if (grabMode == QLatin1String("None") || grabMode == QLatin1String("Unknown")) return false;
  PresenceState* presence = PresenceState::Instance();
  switch (presence->CallState()) {
    case PresenceState::Host:
      return true;
    case PresenceState::NativeClient:
      return presence->PresentingAsGuest();
    default:
      return false;
  }
}

// ---- Clicks -----------------------------------------------------------------------------------

bool ShareMenu::PromoteLastExtraShare(QObject* row) {
  // Ctrl-click on a row so marked ends the newest extra share and signals it as the new main one.
  // True means the click is used up; false lets the caller treat it as an ordinary click.
  if (!row->property("main_beside_extras").toBool()) return false;
  if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) return false;
  ExtraScreenGrabs* extras = ExtraScreenGrabs::Instance();
  ExtraScreenGrabs::ShareRecord last;
  if (!extras->LastShare(&last) || last.index < 0) return false;
  // `last` is a local record, so its kind, index and rectangle can still be read once the share is
  // stopped.
  extras->StopShareById(last.share_id);
  // The index is a window handle for a window and a screen number otherwise, hence the narrowing
  // to int in the other two branches only.
  if (last.kind == "window") {
    emit ChangeSharedWindowIndexSignal(last.index);
  } else if (last.kind == "area") {
    emit ChangeSharedScreenAreaSignal(static_cast<int>(last.index), last.rect);
  } else {
    emit ChangeSharedScreenIndexSignal(static_cast<int>(last.index));
  }
  return true;
}

// Both are needed: the row's permission, stored as a property, and Ctrl held while the click is
// handled. Without permission a Ctrl-click acts as a plain click.
static bool CtrlAdd(const QObject* row) {
  return row->property("may_add").toBool() &&
         (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
}

QObject* ShareMenu::ClickedRow() {
  // Set before CloseMenu, because Popup reads it as soon as ExecAt returns.
  entryClicked_ = true;
  // sender() is meaningful only while a slot of this object runs for a signal, so this helper must
  // be called directly from the click slots.
  QObject* row = sender();
  if (!row) return nullptr;
  CloseMenu();
  if (PromoteLastExtraShare(row)) return nullptr;
  return row;
}

void ShareMenu::OnScreenClicked() {
  QObject* row = ClickedRow();
  if (!row) return;
  const int index = row->property("screen_index").toInt();
  if (CtrlAdd(row)) {
    ExtraScreenGrabs::Instance()->ToggleScreen(index);
    return;
  }
  // A plain click replaces everything: the extras end first, then the new main share is announced.
  // The window handler and the accepted area keep the same order.
  ExtraScreenGrabs::Instance()->StopAll();
  emit ChangeSharedScreenIndexSignal(index);
}

void ShareMenu::OnWindowClicked() {
  QObject* row = ClickedRow();
  if (!row) return;
  // Read as 64 bits, the width of the signal's argument; toInt() would fail on a handle beyond the
  // int range.
  const qlonglong handle = row->property("handle_window").toLongLong();
  if (CtrlAdd(row)) {
    ExtraScreenGrabs::Instance()->ToggleWindow(handle);
    return;
  }
  ExtraScreenGrabs::Instance()->StopAll();
  emit ChangeSharedWindowIndexSignal(handle);
}

void ShareMenu::OnScreenAreaClicked() {
  QObject* row = ClickedRow();
  if (!row) return;
  if (CtrlAdd(row)) {
    // Ctrl on an area that is already an extra share stops the area shares of that screen and
    // needs no selector.
    if (row->property("extra_shared").toBool()) {
      ExtraScreenGrabs::Instance()->StopAreaShares(row->property("screen_index").toInt());
      return;
    }
    // The area is known only when the selector answers, so whether it is to be an extra share is
    // remembered until then.
    areaAsExtra_ = true;
  } else {
    areaAsExtra_ = false;
  }
  OpenSelector(row);
}

void ShareMenu::OpenSelector(QObject* row) {
  // At most one selector exists: an earlier one is deleted before its successor is made.
  delete selector_;
  selector_ = new ScreenAreaSelectorWidget();
  connect(selector_, &ScreenAreaSelectorWidget::OutSaveScreenAreaRectsSignal, this,
          &ShareMenu::SaveScreenAreaRectsSignal);
  connect(selector_, &ScreenAreaSelectorWidget::OutChangeSharedScreenAreaSignal, this,
          &ShareMenu::ScreenAreaSelectionAccepted);
  connect(selector_, &ScreenAreaSelectorWidget::CancelSignal, this,
          &ShareMenu::ScreenAreaSelectionCanceled);
  selector_->installEventFilter(this);
  selector_->ShowOnScreen(row->property("screen_index").toInt(),
                          row->property("screen_left").toInt(),
                          row->property("screen_top").toInt(),
                          row->property("screen_width").toInt(),
                          row->property("screen_height").toInt());
  // Paired with the false that the accept and cancel slots emit.
  emit SelectorWidgetVisibilityChangedSignal(true);
}

// The selector goes away at once: left shown until its deferred deletion, the application-modal
// overlay keeps the pointer and keyboard grabbed, and the next menu's clicks land on it.
void ShareMenu::DismissSelector() {
  if (!selector_) return;
  selector_->hide();
  // Deferred because the callers run inside a signal of the selector itself. Clearing the pointer
  // at once lets OpenSelector make a new one before the deletion happens.
  selector_->deleteLater();
  selector_ = nullptr;
}

void ShareMenu::ScreenAreaSelectionAccepted(int screen_index, QRect area) {
  DismissSelector();
  if (areaAsExtra_) {
    // Used up here, so that the choice does not carry over to a later selection.
    areaAsExtra_ = false;
    ExtraScreenGrabs::Instance()->ShareArea(screen_index, area);
  } else {
    ExtraScreenGrabs::Instance()->StopAll();
    emit ChangeSharedScreenAreaSignal(screen_index, area);
  }
  // Every close of the selector says so: the main window hid itself when it opened.
  emit SelectorWidgetVisibilityChangedSignal(false);
}

void ShareMenu::ScreenAreaSelectionCanceled() {
  areaAsExtra_ = false;
  DismissSelector();
  // Popup kept this signal back when the area row was clicked; with the selection canceled nothing
  // was chosen after all, so it is sent now.
  emit ClosedSignal();
  emit SelectorWidgetVisibilityChangedSignal(false);
}

void ShareMenu::OnAudioOnlyClicked() {
  // Does not go through ClickedRow, so entryClicked_ stays unset and Popup sends ClosedSignal for
  // this click too.
  CloseMenu();
  emit SwitchToShareNothingModeSignal();
}

// ---- Theme --------------------------------------------------------------------------------

void ShareMenu::ApplyTheme() {
  // The sheets hold colour tokens such as @panel, resolved to text when set, so they must be
  // resolved and set again when the theme changes.
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(
      "QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { "
      "background-color:transparent; }");
  // The leading dot matches QLabel itself and no subclass, and the sheet also applies to children:
  // the spinner inside does not get the panel background.
  loading_->setStyleSheet(colors->ResolveTokens(".QLabel { background-color:@panel; "
                                                "border-radius:5px; }"));
  for (QPushButton* header : headers_) sharemenu::StyleHeader(header);
  if (voiceOnly_) {
    voiceOnly_->setStyleSheet(colors->ResolveTokens(sharemenu::kHoverRowSheet));
    voiceOnlyText_->setStyleSheet(colors->ResolveTokens(sharemenu::kTextPrimarySheet));
    voiceOnlyIcon_->setStyleSheet(sharemenu::kTransparentLabelSheet);
    voiceOnlyIcon_->setPixmap(sharemenu::TintedPixmap(":/share/headphone", QSize(16, 17),
                                                      TextPrimary));
  }
  fullResolution_->setStyleSheet(colors->ResolveTokens(sharemenu::kHoverRowSheet));
  fullResolutionSection_->setStyleSheet(colors->ResolveTokens(kSeparatorSheet));
  fullResolutionCheck_->setStyleSheet(sharemenu::kTransparentLabelSheet);
  RefreshFullResolution();
  privateSection_->setStyleSheet(colors->ResolveTokens(kSeparatorSheet));
  privateTitle_->setStyleSheet(colors->ResolveTokens(kTextSecondarySheet));
  RefreshPrivateApps();
  scroll_->setStyleSheet(colors->ResolveTokens(
      "QScrollBar:vertical { background:@surface; width:8px; margin:0px; }"
      "QScrollBar::handle:vertical { background:@border; border-radius:4px; min-height:24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
      "background:transparent; }"));
}
