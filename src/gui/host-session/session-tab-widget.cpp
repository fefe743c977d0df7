#include "gui/host-session/session-tab-widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contacts/invitation-list-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-bars-heard.h"
#include "gui/host-session/list-scroll-bar-style.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/session-control-bar.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"

namespace {

// The same sheet again would only restyle the widget's subtree once more.
void SetSheet(QWidget* widget, const QString& sheet) {
  const QString resolved = ColorManager::Instance()->ResolveTokens(sheet);
  if (widget->styleSheet() != resolved) widget->setStyleSheet(resolved);
}

// The row shown while nobody has joined: the spinner and its text, centred under a gap.
QWidget* MakeWaitingRow(QWidget* parent, SpinnerWidget** spinner, QLabel** label) {
  auto* row = new QWidget(parent);
  *spinner = new SpinnerWidget(row);
  (*spinner)->setFixedSize(24, 24);
  *label = new QLabel(SessionTabWidget::tr("Waiting for participants..."), row);
  (*label)->setFont(FontManager::RegularFont(15));
  SetSheet(*label, QStringLiteral(".QLabel { color:@textPrimary; }"));
  auto* waiting_line = new QHBoxLayout;
  waiting_line->setContentsMargins(0, 0, 0, 0);
  waiting_line->setSpacing(0);
  waiting_line->addStretch();
  waiting_line->addWidget(*spinner);
  waiting_line->addSpacing(8);
  waiting_line->addWidget(*label);
  waiting_line->addStretch();
  auto* waiting_box = new QVBoxLayout(row);
  waiting_box->setAlignment(Qt::AlignTop);
  waiting_box->setContentsMargins(20, 0, 20, 0);
  waiting_box->setSpacing(0);
  waiting_box->addSpacing(45);
  waiting_box->addLayout(waiting_line);
  return row;
}

}  // namespace

SessionTabWidget::SessionTabWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "SessionTabWidget: create";
  using T = SessionTabWidget;

  chatDockOpen_ = false;

  // Connected before any bar, so the presence state holds the state before the bars show it,
  // and what the bars would have heard is kept for the bars made later.
  connect(this, &T::InCurrentSharingStateSignal, this, [](const Json::Value& state) {
    PresenceState::Instance()->UpdateSharingState(state);
  });
  heard_.Listen(this, [this] { return floatingBar_ != nullptr; });

  InstallHooks();
  // The floating bar acts on the host's pressed shortcuts; one pressed before it exists (while
  // presenting as a guest, say) makes the bars, and the new floating bar takes that press.
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          [this](const Json::Value& shortcut) {
            if (floatingBar_ != nullptr) return;
            const JsonMembers members(shortcut);
            if (members.String("event", "") != "detected") return;
            if (members.String("hook", "") != "host_hook") return;
            EnsureBars();
            floatingBar_->Shortcuts(shortcut);
          });

  // The bars (floating, tab, hub) are made at the first session start: none is on screen before
  // one, and every widget that exists when the window first shows is polished before its first
  // paint. The pages below the strip wait for the tab's first show, for the same reason.
  barStrip_ = new QStackedWidget(this);
  barStrip_->setFixedHeight(48);
  connect(barStrip_, &QStackedWidget::currentChanged, this, &T::SyncBarStripHeight);

  // The call panels come with the tab; what they show is made when a call first needs it.
  slackPanel_ = new SessionStartedWithSlackWidget(this);
  slackPanel_->hide();
  teamsPanel_ = new SessionStartedWithMSTeamsWidget(this);
  teamsPanel_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));
  layout->addWidget(barStrip_);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));

  PresenceState* profile = PresenceState::Instance();
  connect(profile, &PresenceState::InvitationListCountChangedSignal, this,
          &T::ListCountChanged);
  connect(profile, &PresenceState::UsersListCountChangedSignal, this, &T::ListCountChanged);
  connect(profile, &PresenceState::SlackCallStateChangedSignal, this, &T::ListCountChanged);
  connect(profile, &PresenceState::MSTeamsCallStateChangedSignal, this, &T::ListCountChanged);
  connect(profile, &PresenceState::OutInCallStatusChangedSignal, this,
          &T::OutInCallStatusChanged);

  ApplyTheme();
}

void SessionTabWidget::EnsurePages() {
  if (pageStack_ != nullptr) return;
  VLOG(kLogVerbose) << "SessionTabWidget: make the pages";
  using T = SessionTabWidget;

  // The pages are made inside the page stack and the lists inside the scroll area's container,
  // each sheet set before its children come: a widget with a sheet of its own that joins a
  // parent later, or that gets an ancestor's sheet after it, is restyled, widget by widget, once
  // more.
  pageStack_ = new QStackedWidget(this);
  // Below the bar strip among the tab's children, where it was when made before it.
  pageStack_->stackUnder(barStrip_);
  listPage_ = new QScrollArea(pageStack_);
  listContainer_ = new QWidget(listPage_->viewport());
  ApplyPageSheets();

  userList_ = new UserListWidget(listContainer_);
  connect(userList_, &UserListWidget::OutShowScreenSignal, this, &T::OutShowScreenSignal);
  connect(userList_, &UserListWidget::OutPrivilegesSignal, this, &T::OutPrivilegesSignal);
  connect(userList_, &UserListWidget::OutKickSignal, this, &T::OutKickSignal);
  connect(userList_, &UserListWidget::OutGiveInputTokenSignal, this, &T::OutGiveInputTokenSignal);
  connect(userList_, &UserListWidget::OutRemoveTokenSignal, this, &T::OutRemoveTokenSignal);
  connect(userList_, &UserListWidget::OutRefreshNotificationBadgeSignal, this,
          &T::OutRefreshNotificationBadgeSignal);
  connect(userList_, &UserListWidget::OutNetworkQualityRequestSignal, this,
          &T::OutNetworkQualityRequestSignal);
  userList_->InInputMode(listInputMode_);
  if (listPresentersHeard_) userList_->SetPresenters(listPresenters_);
  if (listSessionEnding_) userList_->SetSessionEnding();

  invitationList_ = new InvitationListWidget(listContainer_);
  connect(invitationList_, &InvitationListWidget::OutRemoveInvitationSignal, this,
          &T::OutRemoveInvitationSignal);
  connect(invitationList_, &InvitationListWidget::OutRemoveAllInvitationsSignal, this,
          &T::OutRemoveAllInvitationsSignal);
  connect(invitationList_, &InvitationListWidget::OutShowSessionTabSignal, this,
          &T::OutShowSessionTabSignal);
  connect(invitationList_, &InvitationListWidget::OutContactMessageSignal, this,
          &T::OutContactMessageSignal);

  waitingRow_ = MakeWaitingRow(listContainer_, &waitingSpinner_, &waitingLabel_);

  listContainer_->setContentsMargins(0, 0, 0, 0);
  // Its lists stack from the top: growing by a row paints only the new strip.
  listContainer_->setAttribute(Qt::WA_StaticContents);
  auto* list_box = new QVBoxLayout(listContainer_);
  list_box->setContentsMargins(0, 0, 0, 0);
  list_box->setSpacing(0);
  list_box->setAlignment(Qt::AlignTop);
  list_box->addWidget(userList_);
  list_box->addWidget(invitationList_);
  list_box->addWidget(waitingRow_);

  listPage_->setContentsMargins(0, 0, 0, 0);
  listPage_->setWidgetResizable(true);
  listPage_->setFrameShape(QFrame::NoFrame);
  listPage_->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  // Painted again on every join, as the list grows: its groove is drawn once per size. Owned by
  // the tab, which outlives the bar.
  auto* bar_style = new ListScrollBarStyle();
  bar_style->setParent(this);
  listPage_->verticalScrollBar()->setStyle(bar_style);
  listPage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listPage_->setWidget(listContainer_);

  // The call panels join the stack when a call first needs one.
  pageStack_->addWidget(listPage_);
  pageStack_->setCurrentWidget(listPage_);
  static_cast<QVBoxLayout*>(layout())->addWidget(pageStack_);

  if (waitingRowFollowed_) UpdateWaitingRow();
  ApplyTheme();
  RestoreFocusOrder();
}

// The bars that die with the tab must not call back into it, and the viewer side must not reach
// a tab that is gone through the hooks.
SessionTabWidget::~SessionTabWidget() {
  VLOG(kLogVerbose) << "SessionTabWidget: destroy";
  Utils* utils = Utils::Instance();
  utils->HostWindowBarHook = nullptr;
  utils->FloatingBarGeometryHook = nullptr;
  utils->ParticipantEmailHook = nullptr;
  utils->ParticipantNameHook = nullptr;
  for (SessionBarWidget* bar : std::as_const(bars_))
    disconnect(bar, &QObject::destroyed, this, nullptr);
  if (floatingBar_ != nullptr) floatingBar_->removeEventFilter(this);
  delete floatingWindow_;
  floatingWindow_ = nullptr;
  floatingBar_ = nullptr;
  delete hubBar_;
  hubBar_ = nullptr;
  delete chatPanel_;
  chatPanel_ = nullptr;
}

void SessionTabWidget::InstallHooks() {
  Utils* utils = Utils::Instance();
  utils->HostWindowBarHook = [this](const QString& token) { return CreateWindowBar(token); };
  utils->FloatingBarGeometryHook = [this] {
    return floatingWindow_ ? floatingWindow_->CurrentGeometry() : QRect();
  };
  utils->ParticipantEmailHook = [this](const QString& token) {
    return JsonMembers(UserDescription(token)).QStringOf("email");
  };
  utils->ParticipantNameHook = [this](const QString& token) {
    return JsonMembers(UserDescription(token)).QStringOf("username");
  };
}

void SessionTabWidget::Initialize() {
  VLOG(kLogInfo) << "SessionTabWidget: initialization of session tab";
  Utils* utils = Utils::Instance();
  if (QWidget* viewer_list = utils->ViewerUsersList;
      viewer_list && (!PagesMade() || pageStack_->indexOf(viewer_list) < 0)) {
    EnsurePages();
    pageStack_->addWidget(viewer_list);
    viewer_list->setVisible(true);
  }
  if (QWidget* viewer_bar = utils->ViewerMainBar;
      viewer_bar && barStrip_->indexOf(viewer_bar) < 0) {
    barStrip_->addWidget(viewer_bar);
    if (auto* control_bar = qobject_cast<SessionControlBar*>(viewer_bar)) {
      connect(control_bar, &SessionControlBar::HeightChangedSignal, this,
              &SessionTabWidget::SyncBarStripHeight, Qt::UniqueConnection);
    }
  }
  emit OutGetCurrentSharingStateSignal();
  UpdateWaitingRow();
}

void SessionTabWidget::SyncBarStripHeight() {
  if (QWidget* current = barStrip_->currentWidget()) {
    barStrip_->setFixedHeight(current->minimumHeight());
  }
}

void SessionTabWidget::UpdateWaitingRow() {
  waitingRowFollowed_ = true;
  if (!PagesMade()) return;
  const bool empty =
      PresenceState::Instance()->UsersCount() == 0 && !sessionEndRequested_;
  waitingRow_->setVisible(empty);
  if (empty) {
    waitingSpinner_->Start();
  } else {
    waitingSpinner_->Stop();
  }
}

// A tab shown before any session shows its bar and its pages (made with the bars) as they would
// have been.
void SessionTabWidget::setVisible(bool visible) {
  if (visible) EnsureBars();
  ThemedWidget::setVisible(visible);
}

bool SessionTabWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == floatingBar_ && floatingBar_ &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    RefreshToolbarEntries();
  }
  return false;
}

QWidget* SessionTabWidget::SlackPanel() {
  return CallPanel(slackPanel_);
}

QWidget* SessionTabWidget::TeamsPanel() {
  return CallPanel(teamsPanel_);
}

QWidget* SessionTabWidget::CallPanel(SessionStartedWithCallWidget* panel) {
  EnsurePages();
  if (pageStack_->indexOf(panel) < 0) {
    pageStack_->addWidget(panel);
    panel->EnsureBuilt();
    RestoreFocusOrder();
  }
  return panel;
}

SessionStartedWithCallWidget* SessionTabWidget::SlackCallPanel() {
  SlackPanel();
  return slackPanel_;
}

SessionStartedWithCallWidget* SessionTabWidget::TeamsCallPanel() {
  TeamsPanel();
  return teamsPanel_;
}

namespace {

bool TakesFocus(const QWidget* widget) {
  return widget->focusPolicy() != Qt::NoFocus;
}

// The widgets of `root` that take the focus, `root` too, in the window's focus order, less
// those already `taken`.
QList<QWidget*> FocusableIn(QWidget* root, const QSet<QWidget*>& taken) {
  QList<QWidget*> found;
  if (root == nullptr) return found;
  QWidget* widget = root;
  do {
    if (TakesFocus(widget) && !taken.contains(widget) &&
        (widget == root || root->isAncestorOf(widget))) {
      found.append(widget);
    }
    widget = widget->nextInFocusChain();
  } while (widget != nullptr && widget != root);
  return found;
}

// Chains the focusable controls of `roots`, each root's in its own chain order and each control
// once, after the last control before `owner` outside it.
void ChainFocus(QWidget* owner, const QList<QWidget*>& roots) {
  QSet<QWidget*> taken;
  QList<QWidget*> order;
  for (QWidget* root : roots) {
    const QList<QWidget*> found = FocusableIn(root, taken);
    for (QWidget* widget : found) taken.insert(widget);
    order.append(found);
  }
  if (order.isEmpty()) return;
  // The last control before the owner, outside it.
  QWidget* before = nullptr;
  for (QWidget* widget = owner->previousInFocusChain();
       widget != nullptr && widget != owner && widget != owner->window();
       widget = widget->previousInFocusChain()) {
    if (TakesFocus(widget) && !owner->isAncestorOf(widget)) {
      before = widget;
      break;
    }
  }
  if (before != nullptr) order.prepend(before);
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace

// A widget made after the tab comes last in the window's focus chain. The tab's controls take
// the focus where the tab stands among the window's, in the order they had when all were made
// with the tab: the lists, the tab bar, the list page, the call panels, then the rest.
void SessionTabWidget::RestoreFocusOrder() {
  QList<QWidget*> roots;
  if (PagesMade()) roots << userList_ << invitationList_ << waitingRow_;
  roots << tabBar_;
  if (PagesMade()) roots << listPage_;
  for (SessionStartedWithCallWidget* panel :
       {static_cast<SessionStartedWithCallWidget*>(slackPanel_),
        static_cast<SessionStartedWithCallWidget*>(teamsPanel_)}) {
    if (panel->IsBuilt()) roots << panel;
  }
  roots << this;
  ChainFocus(this, roots);
}

void SessionTabWidget::ApplyPageSheets() {
  SetSheet(pageStack_, QStringLiteral(".QStackedWidget { background-color:@surface; }"));
  SetSheet(listPage_, QStringLiteral(".QScrollArea { background-color:@surface; }"));
  SetSheet(listContainer_, QStringLiteral(".QWidget { background-color:@surface; }"));
}

void SessionTabWidget::ApplyTheme() {
  if (!PagesMade()) return;
  SetSheet(listContainer_, QStringLiteral(".QWidget { background-color:@surface; }"));
  SetSheet(listPage_, QStringLiteral(".QScrollArea { background-color:@surface; }"));
  SetSheet(pageStack_, QStringLiteral(".QStackedWidget { background-color:@surface; }"));
  SetSheet(waitingLabel_, QStringLiteral(".QLabel { color:@textPrimary; }"));
}
