/*
 * Builds the main window, themes it, and takes it down or quits it. Two stacks are nested: the
 * outer one swaps the sign-in pages, the signed-in panel and the profile page, while the inner one
 * sits in the signed-in panel and swaps the tabs. The constructor makes the widgets, hands them to
 * the layouts and connects them in one fixed order, because later steps use pointers set by
 * earlier ones and receivers run in the order of connection. The resulting widgets are shared as
 * raw member pointers by the build steps, the theme and the flows.
 */
#include "gui/main-window/application.h"
#include "gui/toolkit/page-stack.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/session-transcript-tab-widget.h"
#include "gui/main-window/link-commands.h"
#include "gui/main-window/meeting-flow.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main-window/settings-hand-over.h"
#include "gui/main-window/tab-navigation.h"
#include "gui/main-window/window-relays.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/news-card.h"
#include "gui/main/rejected-version-tab-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-window.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

using A = Application;

// The order is a chain of needs: BuildHeaderBar makes the signedInPanel_ that the selector is
// parented to and the searchBar_ that the contact tab takes, TabNavigation needs its pages, and
// ApplyTheme needs the appPage_ that BuildPages makes. Check what a step reads before moving it.
Application::Application(QWidget* parent) : ApplicationSignals(parent) {
  VLOG(kLogVerbose) << "Application: create";
  setAttribute(Qt::WA_NativeWindow);
  setWindowIcon(ResourceIcon(QStringLiteral(":/icons/logo")));
  setWindowTitle(QStringLiteral("Velnor"));
  setFixedSize(420, 600);
  // winId() creates the native window if there is none yet, so the exclusion has a handle to act
  // on before anything is shown.
  ExcludeWindowFromCapture(winId());
  // Receivers of one signal run in the order they were connected: the presence, the profile and
  // rating pages hear a connection status before the sign-in pages and the tabs.
  statusProfileWidget_ = StatusProfileWidget::Instance();
  settings_ = std::make_unique<SettingsHandOver>();
  WirePresence();
  connect(this, &A::InConfigurationUpdatedSignal, this, &A::SettingsConfigurationUpdated);
  // The pages are made inside their stack: a page with a sheet of its own that joins a parent
  // later is restyled, widget by widget, once more.
  stack_ = new PageStack;
  // The window is already fixed at 420 by 600, so the stack takes that size now and does not wait
  // for a layout to give it one.
  stack_->resize(size());
  // So are the tabs, inside theirs.
  tabsStack_ = new PageStack;
  tabsStack_->resize(size());
  enterpriseProfileWidget_ = new EnterpriseProfileWidget(stack_);
  window_relays::ProfilePage(this, enterpriseProfileWidget_);
  connect(enterpriseProfileWidget_, &EnterpriseProfileWidget::Back, this, &A::Back);
  ratingWidget_ = new RatingWidget(tabsStack_);
  window_relays::RatingPage(this, ratingWidget_);
  // RatingShow and ReturnToPreviousTab go through tabs_, which is still null at this point: the
  // rating page must not emit either signal before the TabNavigation is made below.
  connect(ratingWidget_, &RatingWidget::ShowSignal, this, &A::RatingShow);
  connect(ratingWidget_, &RatingWidget::CloseSignal, this, &A::ReturnToPreviousTab);
  BuildActions();
  connection_ = new ConnectionWidget(stack_);
  window_relays::ConnectionPages(this, connection_);
  connect(connection_, &ConnectionWidget::OpenMenuSignal, this, qOverload<QWidget*>(&A::OpenMenu));
  BuildHeaderBar();
  panelSelector_ = new PanelSelectorWidget(signedInPanel_);
  using P = PanelSelectorWidget;
  connect(panelSelector_, &P::ShowContactTabWidgetSignal, this, &A::ShowContactTabWidget);
  connect(panelSelector_, &P::ShowSessionTabWidgetSignal, this, &A::ShowSessionTabWidget);
  window_relays::PanelSelector(this, panelSelector_);
  contactTab_ = new ContactTabWidget(searchBar_, tabsStack_);
  window_relays::ContactTab(this, contactTab_);
  sessionTab_ = new SessionTabWidget(tabsStack_);
  // Made without a parent widget, so no parent is there to delete it: the destructor does.
  sessionWindow_ = new SessionWindow(false, PresenceState::Instance());
  window_relays::SessionHub(sessionWindow_, sessionTab_);
  rejectedVersionTab_ = new RejectedVersionTabWidget(tabsStack_);
  sessionRecordFinishedTab_ = new SessionRecordFinishedTabWidget(tabsStack_);
  sessionTranscriptTab_ = new SessionTranscriptTabWidget(tabsStack_);
  // Receives the page pointers as they are now, so each page listed has to be made above this
  // line.
  tabs_ = std::make_unique<TabNavigation>(
      this, TabNavigation::Pages{tabsStack_, contactTab_, sessionTab_, sessionRecordFinishedTab_,
                                 sessionTranscriptTab_, ratingWidget_, panelSelector_});
  WireEndPages();
  WireSessionTab();
  AttachTabs(sessionTab_, contactTab_);
  BuildSignedInPanel();
  BuildPages();
  // ApplyTheme dereferences menuButton_, appPage_, signedInPanel_ and headerBar_, so it may not be
  // subscribed before BuildPages has made the last of them.
  ColorManager::Subscribe(
      this, [this] { ApplyTheme(); }, true);
  WireOwnSignals();
  WireCommands();
  // After the presence, the pages and the tabs: they hear a status before the window acts on it.
  connect(this, &Application::InConnectionStatusSignal, this, &Application::InConnectionStatus);
  WireMeetings();
  WireRelays();
  WireTabs();
  // This filter sees the native messages of the whole application, not only of this window, which
  // is why the destructor has to take it out again.
  QCoreApplication::instance()->installNativeEventFilter(this);
  NotificationBadgeWidget::InitBlinking();
  Utils::Instance()->mainWindow = this;
  // No call yet: the selector starts as a call's end leaves it (hidden, the contacts tab shown),
  // rather than with an empty share pill.
  panelSelector_->UpdateForCallState(0);
}

// The filter is removed first, so that no native message arrives while the parts are being
// deleted. The widgets deleted by hand leave their parent's list of children as they go, so the
// base class does not delete them a second time.
Application::~Application() {
  VLOG(kLogVerbose) << "Application: destroy";
  QCoreApplication::instance()->removeNativeEventFilter(this);
  AvatarManager::DeleteInstance();
  StatusProfileWidget::DeleteInstance();
  NotificationBadgeWidget::ReleaseBlinking();
  delete ratingWidget_;
  ratingWidget_ = nullptr;
  delete sessionWindow_;
  sessionWindow_ = nullptr;
  // The meeting-link window goes with the meetings.
  commands_.reset();
  // Only commands_ and meetings_ end here. tabs_ and settings_ follow as members after this body,
  // and the remaining child widgets go last, in the base class.
  meetings_.reset();
}

// Call it on a fully constructed window, as contactTab_ and commands_ are used unchecked. The
// window keeps a plain pointer and does not delete the manager.
void Application::SetSharedResourceManager(SharedResourceManager* manager) {
  sharedResourceManager_ = manager;
  // The rows' share menus switch the share before a call goes out.
  contactTab_->SetSharedResourceManager(manager);
  commands_->SetSharedResourceManager(manager);
}

// The result is true whatever the receivers do, so it tells the caller nothing about the video
// configuration. Receivers have to be connected before the call to hear the signal.
bool Application::Init() {
  emit OutInitVideoConfigSignal();
  return true;
}

bool Application::IsSessionBarVisible() const {
  return sessionTab_->IsSessionBarVisible();
}

int Application::RemoteUsersCount() const {
  return sessionTab_->RemoteUsersCount();
}

void Application::BuildActions() {
  // The slot's type takes no arguments, which picks the right overload and drops the checked flag
  // that triggered carries. The window is the parent and so owns each action.
  const auto action = [this](const QString& text, void (Application::*slot)()) {
    auto* created = new QAction(text, this);
    connect(created, &QAction::triggered, this, slot);
    return created;
  };
  QAction* preferences = action(tr("Preferences"), &Application::ConfigurationDialogShow);
  QAction* sendFeedback = action(tr("Send feedback"), &Application::OpenFeedbackPlatform);
  QAction* reportIssue = action(tr("Report an issue"), &Application::ReportIssueShow);
  checkUpdatesAction_ = action(tr("Check for updates..."), &Application::UpdateShow);
  // Hidden but still added to the menu below, so offering it later takes only setVisible and it
  // keeps its place after Preferences.
  checkUpdatesAction_->setVisible(false);
  QAction* help = action(tr("Help"), &Application::HelpWebsiteShow);
  QAction* deviceCheck = action(tr("Check this device"), &Application::DeviceCheckShow);
  remoteDesktopAction_ = action(tr("Join a remote desktop"), &Application::RemoteDesktopShow);
  remoteDesktopAction_->setVisible(false);
  QAction* about = action(tr("About"), &Application::AboutShow);
  quitAction_ = action(tr("Quit"), &Application::Quit);
  mainMenu_ = new Menu(this);
  mainMenu_->setFont(FontManager::RegularFont(14));
  mainMenu_->installEventFilter(this);
  mainMenu_->addActions({preferences, checkUpdatesAction_});
  mainMenu_->addSeparator();
  mainMenu_->addActions({about, help, deviceCheck, reportIssue, sendFeedback});
  mainMenu_->addSeparator();
  mainMenu_->addAction(remoteDesktopAction_);
  mainMenu_->addSeparator();
  mainMenu_->addAction(quitAction_);
}

// Expects statusProfileWidget_ to be set already. The button and the search bar are made without a
// parent: the row is installed on headerBar_, so adding them to it makes them its children.
void Application::BuildHeaderBar() {
  // The signed-in panel is made inside its stack, its header and the selector inside it (a part
  // with a sheet of its own that joins a parent later is restyled, widget by widget, once more).
  // The card sizes its texts by the width it is made at: it joins it later.
  signedInPanel_ = new QWidget(stack_);
  headerBar_ = new QWidget(signedInPanel_);
  menuButton_ = new QPushButton;
  menuButton_->setFlat(true);
  menuButton_->setCursor(Qt::PointingHandCursor);
  menuButton_->setFocusPolicy(Qt::NoFocus);
  menuButton_->setIconSize(QSize(20, 20));
  menuButton_->setFixedSize(20, 20);
  menuButton_->installEventFilter(this);
  connect(menuButton_, &QPushButton::clicked, this, qOverload<>(&Application::OpenMenu));
  searchBar_ = new SearchBarWidget;
  auto* row = new QHBoxLayout(headerBar_);
  row->setContentsMargins(20, 5, 20, 5);
  row->setSpacing(0);
  row->addWidget(statusProfileWidget_);
  row->addSpacing(15);
  // The stretch gives the search field what the others leave. Of 420 pixels, 40 go to the margins,
  // 30 to the two gaps and 20 to the button, so the profile card and the field share 330.
  row->addWidget(searchBar_, 1);
  row->addSpacing(15);
  row->addWidget(menuButton_);
}

void Application::BuildSignedInPanel() {
  // The casts give the list one element type: the tabs are of different classes, and a braced list
  // in a range loop cannot deduce a common base by itself.
  for (QWidget* tab :
       {static_cast<QWidget*>(contactTab_), static_cast<QWidget*>(sessionTab_),
        static_cast<QWidget*>(rejectedVersionTab_),
        static_cast<QWidget*>(sessionRecordFinishedTab_),
        static_cast<QWidget*>(sessionTranscriptTab_), static_cast<QWidget*>(ratingWidget_)}) {
    tabsStack_->addWidget(tab);
  }
  tabsStack_->setCurrentWidget(contactTab_);
  signedInPanel_->setObjectName(QStringLiteral("central_widget"));
  signedInPanel_->setFocusPolicy(Qt::ClickFocus);
  auto* column = new QVBoxLayout(signedInPanel_);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(headerBar_);
  column->addWidget(new SeparatorWidget(Qt::Horizontal, 1, signedInPanel_));
  column->addWidget(panelSelector_);
  // The pointer has to be set before WireNewsCard connects it. The card gets its parent only when
  // the column takes it.
  newsCard_ = new NewsCard(nullptr);
  WireNewsCard();
  column->addWidget(newsCard_);
  // The stack was made without a parent and becomes a child of the signed-in panel here. With the
  // only stretch in the column it takes the height left under the header, the selector and the
  // card.
  column->addWidget(tabsStack_, 1);
  column->addSpacing(3);
}

// Ownership is closed here: the grid makes stack_ a child of appPage_, and the window takes
// appPage_ as its central widget, so the pages are deleted with the window. The sign-in pages are
// the ones shown first.
void Application::BuildPages() {
  stack_->addWidget(connection_);
  stack_->addWidget(signedInPanel_);
  stack_->addWidget(enterpriseProfileWidget_);
  stack_->setCurrentWidget(connection_);
  appPage_ = new QWidget;
  appPage_->setObjectName(QStringLiteral("app_page"));
  auto* grid = new QGridLayout(appPage_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(stack_, 0, 0);
  setCentralWidget(appPage_);
}

// Can run again at each change of theme, so it sets everything anew from the current colours and
// adds up nothing between runs.
void Application::ApplyTheme() {
  const TintableIcon cog(QStringLiteral(":/icons/cog"), QSize(20, 20));
  menuIcon_ = cog.ToThemedIcon(Icon);
  menuIconHover_ = cog.ToThemedIcon(IconHover);
  // The hover state is kept outside the icons, so a change of theme under the pointer does not
  // drop the button back to its plain icon.
  menuButton_->setIcon(menuButtonHovered_ ? menuIconHover_ : menuIcon_);
  menuButton_->setStyleSheet(
      QStringLiteral(".QPushButton { border:none; background-color:transparent; outline:none; }"));
  QPalette panel = palette();
  panel.setBrush(QPalette::Window, QColor(ColorManager::Instance()->Color(Panel)));
  for (QWidget* widget : {appPage_, signedInPanel_, headerBar_}) {
    // A child widget does not paint its Window brush unless it fills its background, so the
    // palette alone would not show.
    widget->setAutoFillBackground(true);
    widget->setPalette(panel);
  }
}

// The rating and sign-in pages are told first and the sign-in page is brought up, then the "quit"
// status goes out with an empty value. Only after that does the call state choose one of three
// ways to end, and a single signal is emitted for it.
void Application::Quit() {
  VLOG(kLogInfo) << "Application: closing velnor";
  ratingWidget_->OnApplicationClosed();
  connection_->AppClosedByUser();
  stack_->setCurrentWidget(connection_);
  emit OutConnectionStatusSignal("quit", Json::Value());
  PresenceState* presence = PresenceState::Instance();
  if (presence->CallState() == PresenceState::NativeClient) {
    // The viewer controller ends the viewed session before the client quits.
    emit OutQuitApplicationNativeClientEndSignal();
    return;
  }
  // Both counts must be zero to quit directly. With no invitation but one user, or one invitation
  // and no user, the session is asked to end instead.
  if (presence->InvitationsCount() == 0 && presence->UsersCount() == 0) {
    emit OutQuitSignal();
  } else {
    emit OutEndSessionSignal(true);
  }
}
