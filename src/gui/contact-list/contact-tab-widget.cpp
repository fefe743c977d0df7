/*
 * Hosts the contact list and the pages that stand in for it, and relays signals between the list
 * and the rest of the client. The list lives from the constructor on; the widgets around it are
 * made by Build, when the tab first shows or a getter needs them. Until then page changes, texts
 * and group counts are only stored, and Build applies them, so code that touches a built widget
 * checks built_ or calls EnsureBuilt first. Once built, ShowPage switches the stack, and paints of
 * the stack tell the list which part of it is visible.
 */
#include "gui/contact-list/contact-tab-widget.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-group-filter-bar.h"
#include "gui/contact-list/contact-list-empty-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/contacts/invite-contact-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/main/onboarding.h"
#include "gui/main/signaling-server-disconnected-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/page-stack.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

// Name of the dynamic property that holds a button's icon path, so PaintIcon can draw the icon
// again from the button alone.
constexpr char kIconPath[] = "icon_path";
const QString kInstantMeetingCallout = QStringLiteral("instant_meeting");
const QString kAddContactCallout = QStringLiteral("add_contact");
const QString kScheduleMeetingCallout = QStringLiteral("schedule_meeting");

// Renders the icon again in the given colour. Hover, a closing menu and a theme change all come
// through here.
void PaintIcon(QPushButton* button, PaletteColor colour) {
  button->setIcon(
      TintableIcon(button->property(kIconPath).toString(), QSize(20, 20)).ToThemedIcon(colour));
}

}  // namespace

// The search bar belongs to someone else and may be null, so each use of it is guarded. The list's
// signals are connected here, before Build, so their handlers must cope with a tab that has no
// pages yet.
ContactTabWidget::ContactTabWidget(SearchBarWidget* search_bar, QWidget* parent)
    : ThemedWidget(parent), searchBar_(search_bar), list_(new ContactListWidget(this)) {
  VLOG(kLogVerbose) << "ContactTabWidget: create";
  // The list holds the contacts from the start; its page, the other pages and the action bar
  // are made when the tab is first shown (it stays hidden until the user has signed in).
  list_->hide();
  // Any other stored value leaves the list at its default, sorting by status. The text has to
  // match the one the sort menu sends out to be saved.
  if (ConfigManager::Instance()->TextSetting("contacts", "sorting") == "alphabetically") {
    list_->SetSorting(ContactSorting::Alphabetical);
  }

  if (searchBar_) {
    connect(searchBar_, &SearchBarWidget::SearchContactSignal, this,
            &ContactTabWidget::InSearchContactSignal);
  }
  using L = ContactListWidget;
  using T = ContactTabWidget;
  // The invite page answers before the list does.
  connect(this, &T::InMessageContactSignal, this, &T::ForwardToInvitePage);
  // Qt calls the slots of a signal in the order they were connected, so this line has to stay
  // below the one for ForwardToInvitePage.
  connect(this, &T::InMessageContactSignal, list_, &L::InMessageContact);
  connect(this, &T::InMessageContactFromConductorSignal, list_, &L::InMessageContactFromConductor);
  connect(this, &T::InSignalingUrlSignal, list_, &L::InSignalingUrl);
  connect(this, &T::InSearchContactSignal, list_, &L::InSearchContact);
  connect(this, &T::InCommandContactInviteSignal, list_, &L::InCommandContactInvite);
  connect(this, &T::InCliContactSignal, list_, &L::CliContact);
  connect(this, &T::InCommandContactAddSignal, list_, &L::InCommandContactAdd);
  connect(this, &T::InAllSharingInformationSignal, list_, &L::InAllSharingInformationSignal);
  connect(list_, &L::ContactListEmptySignal, this, &T::ContactListEmpty);
  connect(list_, &L::OutFilteredListEmptySignal, this, &T::FilteredListEmpty);
  connect(list_, &L::OutContactListRetrievedYetSignal, this, &T::ContactListRetrievedYet);
  // The list has two signals of this name. The one with a bool opens or leaves the invite page
  // here, while the one with JSON is passed on outwards.
  connect(list_, qOverload<bool, const QString&, bool>(&L::OutInviteContactSignal), this,
          &T::InviteContact);
  connect(list_, &L::OutNoSearchResultSignal, this, &T::ShowSearchNoResult);
  connect(list_, &L::OutGroupsChangedSignal, this, &T::OnGroupsChanged);
  connect(list_, &L::OutContactMessageSignal, this, &T::OutContactMessageSignal);
  connect(list_, &L::OutJoinUserSignal, this, &T::OutJoinUserSignal);
  connect(list_, qOverload<const Json::Value&>(&L::OutInviteContactSignal), this,
          &T::OutInviteContactSignal);
  connect(list_, &L::OutInvitationListRemoveSignal, this, &T::OutInvitationListRemoveSignal);
  connect(list_, &L::OutActiveMicroOfLocalUserSignal, this, &T::OutActiveMicroOfLocalUserSignal);
  connect(list_, &L::OutInvitationEmailSignal, this, &T::OutInvitationEmailSignal);
  connect(list_, &L::OutRefreshNotificationBadgeSignal, this,
          &T::OutRefreshNotificationBadgeSignal);
  connect(list_, &L::OutRedirectJoinSessionRequestToHostSignal, this,
          &T::OutRedirectJoinSessionRequestToHostSignal);
  connect(list_, &L::OutGetAllSharingInformationSignal, this,
          &T::OutGetAllSharingInformationSignal);
  connect(list_, &L::OutSaveScreenAreaRectsSignal, this, &T::OutSaveScreenAreaRectsSignal);
  connect(list_, &L::OutOpenEmojiPickerSignal, this, &T::OutOpenEmojiPickerSignal);
  connect(list_, &L::SelectorWidgetVisibilityChangedSignal, this,
          &T::SelectorWidgetVisibilityChangedSignal);
  connect(PresenceState::Instance(), &PresenceState::OutInCallStatusChangedSignal,
          this, &T::InCallStatusChanged);
}

ContactTabWidget::~ContactTabWidget() {
  VLOG(kLogVerbose) << "ContactTabWidget: destroy";
}

// Const because the const getters call it: the widgets are made on demand and the caller sees no
// change of state.
void ContactTabWidget::EnsureBuilt() const {
  if (built_) return;
  const_cast<ContactTabWidget*>(this)->Build();
}

void ContactTabWidget::Build() {
  // Set before anything else, because the steps below test it. If the kept page is ServerLost,
  // PageWidget reaches EnsureBuilt again, which would start a second Build if this were still
  // false.
  built_ = true;
  // The stack, its pages and content_ are made without a parent. They get one below, from
  // addWidget and setWidget, which then also settles who deletes them.
  stack_ = new PageStack;
  emptyPage_ = new ContactListEmptyWidget;
  noResultPage_ = new QWidget;
  noResultLabel_ = new QLabel(noResultPage_);
  invitePage_ = new InviteContactWidget;
  content_ = new QWidget;
  scrollArea_ = new QScrollArea(this);
  actionBar_ = new QWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new SeparatorWidget(Qt::Horizontal, 1, this));
  layout->addWidget(actionBar_);
  layout->addWidget(scrollArea_);

  actionBar_->setObjectName("action_bar");
  auto* actions = new QHBoxLayout(actionBar_);
  actions->setContentsMargins(20, 8, 20, 0);
  actions->setSpacing(5);
  actions->addStretch();
  // MakeActionButton parents the buttons to actionBar_, so the bar has to exist by now.
  instantMeetingButton_ = MakeActionButton(tr("Start an instant meeting"), ":/contacts/bolt");
  scheduleButton_ = MakeActionButton(tr("Schedule a meeting"), ":/contacts/calendar");
  sortButton_ = MakeActionButton(tr("Sort/filter users"), ":/contacts/filter");
  for (QPushButton* button : {instantMeetingButton_, scheduleButton_, sortButton_}) {
    actions->addWidget(button, 0, Qt::AlignRight);
  }

  auto* noResultLayout = new QVBoxLayout(noResultPage_);
  noResultLayout->setAlignment(Qt::AlignTop);
  noResultLayout->setContentsMargins(0, 0, 0, 0);
  noResultLayout->setSpacing(0);
  noResultLayout->addSpacing(36);
  noResultLayout->addWidget(noResultLabel_);
  noResultLabel_->setContentsMargins(20, 0, 20, 0);
  noResultLabel_->setAlignment(Qt::AlignCenter);
  noResultLabel_->setWordWrap(true);
  noResultLabel_->setTextFormat(Qt::PlainText);
  noResultLabel_->setFont(FontManager::RegularFont(15));

  content_->setObjectName("contact_widget");
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setAlignment(Qt::AlignTop);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  // The scroll area asks the stack its size on each layout pass. A plain stack answers the
  // largest of its pages: it measured the hidden ones too and shaped all their texts (the
  // welcome page's colour emoji among them). The pages that stand for the list are shorter
  // than the tab, so the shown page's size is the one that counts.
  contentLayout->addWidget(stack_);
  // This moves the list from the tab into the stack. The first page added becomes the current one,
  // until setCurrentWidget below restores the kept page.
  stack_->addWidget(list_);
  stack_->addWidget(emptyPage_);
  stack_->addWidget(noResultPage_);
  stack_->addWidget(invitePage_);
  // Paints of the stack show when the visible part has moved; see eventFilter.
  stack_->installEventFilter(this);
  scrollArea_->setContentsMargins(0, 0, 0, 0);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setWidget(content_);
  scrollArea_->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // The state the tab was given before.
  noResultLabel_->setText(noResultText_);
  if (inviteEmailSet_) invitePage_->SetEmail(inviteEmail_);
  ApplyMeetingButtons();
  ApplyScheduleButton();
  // Runs before currentChanged is connected, so the group bar gets no notice of this switch. That
  // is why its visibility is worked out by hand just below.
  stack_->setCurrentWidget(PageWidget(page_));
  if (groupsKept_) {
    MakeGroupBar();
    groupBar_->SetGroups(groupCounts_);
    UpdateGroupBarVisibility();
  }

  using T = ContactTabWidget;
  if (searchBar_) {
    // A message sent from the invite page also clears the search field, before the message is
    // passed on by the next connection.
    connect(invitePage_, &InviteContactWidget::OutContactMessageSignal, searchBar_,
            &SearchBarWidget::ClearSearchContactLineEdit);
  }
  connect(invitePage_, &InviteContactWidget::OutContactMessageSignal, this,
          &T::OutContactMessageSignal);
  connect(stack_, &QStackedWidget::currentChanged, this, &T::UpdateGroupBarVisibility);
  connect(emptyPage_, &ContactListEmptyWidget::StartInstantMeetingSignal, this,
          &T::StartInstantMeetingSignal);
  connect(sortButton_, &QPushButton::clicked, this, &T::OpenSortMenu);
  connect(instantMeetingButton_, &QPushButton::clicked, this, &T::InstantMeetingClicked);
  connect(scheduleButton_, &QPushButton::clicked, this, &T::ScheduleMeetingClicked);
  ApplyTheme();
  if (isVisible()) {
    // Made while the tab shows (with its parent): shown now, before its first paint, rather
    // than by the layout's queued show.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Windows such as menus are left alone, and so is a child that was shown or hidden on
      // purpose, like a group bar that must stay hidden.
      if (child->isWindow() || child->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
      child->show();
    }
    // Places the children now, so the first paint already finds them at their final positions.
    layout->activate();
  }
}

void ContactTabWidget::setVisible(bool visible) {
  // A tab made current in a hidden stack is shown with its parent later, in showEvent.
  if (visible && (isWindow() || parentWidget()->isVisible())) EnsureBuilt();
  ThemedWidget::setVisible(visible);
}

// The button has no icon yet: ApplyTheme paints it from the stored path at the end of Build. The
// event filter recolours it on hover.
QPushButton* ContactTabWidget::MakeActionButton(const QString& tooltip, const QString& icon_path) {
  auto* button = new QPushButton(actionBar_);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(20, 20));
  button->setFixedSize(32, 32);
  button->setStyleSheet(".QPushButton { border:none; background-color:transparent; outline:none; }");
  button->setToolTip(tooltip);
  button->setProperty(kIconPath, icon_path);
  button->installEventFilter(this);
  return button;
}

// Action groups are exclusive by default, so one sorting and one filter are checked at a time,
// independently of each other. A sorting choice is also sent out to be saved, while a filter
// choice only goes to the list.
void ContactTabWidget::BuildSortMenu() {
  sortMenu_ = new Menu(this);
  auto action = [this](const QString& text, QActionGroup* group) {
    QAction* added = sortMenu_->addAction(text);
    added->setCheckable(true);
    added->setFont(FontManager::RegularFont(14));
    group->addAction(added);
    return added;
  };
  auto* sortings = new QActionGroup(sortMenu_);
  auto* filters = new QActionGroup(sortMenu_);
  Menu::AddSectionTitle(sortMenu_, tr("Sort users"));
  byStatus_ = action(tr("By status"), sortings);
  alphabetically_ = action(tr("Alphabetically"), sortings);
  sortMenu_->addSeparator();
  Menu::AddSectionTitle(sortMenu_, tr("Show users"));
  allUsers_ = action(tr("All users"), filters);
  onlineOnly_ = action(tr("Online only"), filters);
  pendingOnly_ = action(tr("Pending only"), filters);
  // Every choice is stored, also an unchanged one.
  connect(byStatus_, &QAction::triggered, this, [this] {
    list_->SetSorting(ContactSorting::ByStatus);
    emit OutSaveContactSortingSignal("status");
  });
  connect(alphabetically_, &QAction::triggered, this, [this] {
    list_->SetSorting(ContactSorting::Alphabetical);
    emit OutSaveContactSortingSignal("alphabetically");
  });
  connect(allUsers_, &QAction::triggered, this, [this] { list_->SetFilter(ContactFilter::All); });
  connect(onlineOnly_, &QAction::triggered, this,
          [this] { list_->SetFilter(ContactFilter::OnlineOnly); });
  connect(pendingOnly_, &QAction::triggered, this,
          [this] { list_->SetFilter(ContactFilter::PendingOnly); });
  // The icon goes back to its resting colour when the menu closes, whatever the hover events left.
  // The menu can be made before the button, hence the check.
  connect(sortMenu_, &QMenu::aboutToHide, this, [this] {
    if (sortButton_) PaintIcon(sortButton_, Icon);
  });
}

void ContactTabWidget::OpenSortMenu() {
  if (!sortMenu_) BuildSortMenu();
  // The marks are read from the list at each opening, because the sorting can be set without the
  // menu, as the constructor does. setChecked does not emit triggered, so nothing is saved or
  // sorted again here.
  byStatus_->setChecked(list_->Sorting() == ContactSorting::ByStatus);
  alphabetically_->setChecked(list_->Sorting() == ContactSorting::Alphabetical);
  allUsers_->setChecked(list_->Filter() == ContactFilter::All);
  onlineOnly_->setChecked(list_->Filter() == ContactFilter::OnlineOnly);
  pendingOnly_->setChecked(list_->Filter() == ContactFilter::PendingOnly);
  const QPoint corner = sortButton_->mapToGlobal(QPoint(0, 0));
  // Opens below the button with the right edges lined up, so the menu extends to the left.
  sortMenu_->popup(QPoint(corner.x() + sortButton_->width() - sortMenu_->sizeHint().width(),
                          corner.y() + sortButton_->height()));
}

void ContactTabWidget::Init() {
  VLOG(kLogInfo) << "ContactTabWidget: initialization of contact tab";
  // Cleared before the list starts, so that an empty list counts as not loaded yet, rather than as
  // a user without contacts, until ContactListRetrievedYet runs.
  listRetrieved_ = false;
  ShowPage(Page::List);
  list_->Init();
}

void ContactTabWidget::Reset() { list_->Reset(); }

// From here on an empty list really means no contacts, and the empty page may be shown. The first
// onboarding check that can show something also starts here, since listRetrieved_ is one of its
// conditions.
void ContactTabWidget::ContactListRetrievedYet() {
  listRetrieved_ = true;
  if (list_->IsEmpty()) {
    ShowPage(Page::Empty);
  } else {
    ShowPage(Page::List);
    if (searchBar_) searchBar_->RepeatSearch();
  }
  emit OutContactListRetrievedYetSignal();
  ScheduleOnboardingCheck();
}

// While the contacts are not retrieved, an empty list changes no page. Contacts that turn up
// before then do not complete the callout for adding one either.
void ContactTabWidget::ContactListEmpty(bool is_empty) {
  if (searchBar_ && searchBar_->isHidden()) searchBar_->show();
  if (is_empty) {
    if (listRetrieved_) ShowPage(Page::Empty);
  } else {
    ShowPage(Page::List);
    if (listRetrieved_) Onboarding::Complete(kAddContactCallout);
  }
}

void ContactTabWidget::FilteredListEmpty(bool is_empty) {
  if (is_empty) {
    ShowNoResult(tr("No user matches the selected filter."));
  } else if (page_ == Page::NoResult) {
    ShowPage(Page::List);
  }
}

void ContactTabWidget::ShowSearchNoResult() {
  ShowNoResult(tr("No user matches your search. To add someone new, enter their full email "
                  "address."));
}

// The text is kept as well as shown, because Build fills the label from it when the page is made
// later.
void ContactTabWidget::ShowNoResult(const QString& text) {
  noResultText_ = text;
  if (built_) noResultLabel_->setText(text);
  ShowPage(Page::NoResult);
}

// Hiding the invitation leads to the list if it has contacts, or to the empty page once the
// contacts are retrieved; before that the page stays. An email given before Build is kept, with
// inviteEmailSet_ telling an address that was set from one that never was.
void ContactTabWidget::InviteContact(bool show, const QString& email, bool from_search) {
  if (show) {
    if (built_) {
      invitePage_->SetEmail(email);
    } else {
      inviteEmailSet_ = true;
      inviteEmail_ = email;
    }
    ShowPage(Page::Invite);
  } else if (!list_->IsEmpty()) {
    ShowPage(Page::List);
    // A scroll area made later starts at the top.
    if (from_search && built_) scrollArea_->verticalScrollBar()->setValue(0);
  } else if (listRetrieved_) {
    ShowPage(Page::Empty);
  }
}

// States other than these three are ignored. The page shown before the loss is not remembered:
// when the server is back, the tab goes to the list or the empty page, even if an invitation was
// open.
void ContactTabWidget::SetServerAvailability(const QString& state) {
  if (state == "server_not_available_and_in_call_state_native_client" ||
      state == "server_not_available_and_in_call_state_host") {
    if (searchBar_) searchBar_->SetSearchEnabled(false);
    ShowPage(Page::ServerLost);
  } else if (state == "server_is_available") {
    if (searchBar_) searchBar_->SetSearchEnabled(true);
    if (!list_->IsEmpty()) {
      ShowPage(Page::List);
    } else if (listRetrieved_) {
      ShowPage(Page::Empty);
    }
  }
}

// Before Build the counts are only kept. Leading empty maps are dropped, but one that follows real
// groups replaces them: after {}, {"Sales": 2} and {} the kept map is empty again, so Build does
// not show a group that is gone.
void ContactTabWidget::OnGroupsChanged(const QMap<QString, int>& group_counts) {
  // Most lists have no groups: the bar, hidden until one comes, is made then.
  if (!built_) {
    if (!groupsKept_ && group_counts.isEmpty()) return;
    groupsKept_ = true;
    groupCounts_ = group_counts;
    return;
  }
  if (!groupBar_) {
    if (group_counts.isEmpty()) return;
    MakeGroupBar();
  }
  groupBar_->SetGroups(group_counts);
  UpdateGroupBarVisibility();
}

void ContactTabWidget::MakeGroupBar() {
  groupBar_ = new ContactGroupFilterBar(this);
  groupBar_->hide();
  // Index 1 puts the bar between the separator line and the action bar. The cast relies on the
  // QVBoxLayout that Build installs, so this may run only after that.
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, groupBar_);
  connect(groupBar_, &ContactGroupFilterBar::GroupSelectedSignal, list_,
          &ContactListWidget::SetGroupFilter);
}

// The bar goes with the list page alone. It is called on each page switch and on each change of
// groups, since either can alter the answer.
void ContactTabWidget::UpdateGroupBarVisibility() {
  if (!groupBar_) return;
  groupBar_->setVisible(page_ == Page::List && groupBar_->HasGroups());
}

void ContactTabWidget::ShowPage(Page page) {
  // Stored before the stack switches, because currentChanged runs UpdateGroupBarVisibility, which
  // reads page_. Before Build this is all that happens, and Build shows the kept page.
  page_ = page;
  if (built_) stack_->setCurrentWidget(PageWidget(page));
}

// Except for the list, the pages exist only after Build. The one for a lost server is made when it
// is first asked for.
QWidget* ContactTabWidget::PageWidget(Page page) const {
  switch (page) {
    case Page::List:
      return list_;
    case Page::Empty:
      return emptyPage_;
    case Page::NoResult:
      return noResultPage_;
    case Page::Invite:
      return invitePage_;
    case Page::ServerLost:
      return ServerDisconnectedPage();
  }
  return list_;
}

// Before Build, messages other than an answer to "add" are dropped for the invite page, though the
// list still gets them. An "add" answer builds the whole tab even while it is hidden. Once built,
// each message is passed on and the page sorts them out itself.
void ContactTabWidget::ForwardToInvitePage(const Json::Value& message) {
  // An answer to "add" may need a box over the page: the page is made for it.
  if (!built_) {
    if (!message.isObject() || !message.isMember("input") || !message.isMember("output")) return;
    const Json::Value& input = message["input"];
    if (!input.isObject() || JsonMembers(input).QStringOf("action") != "add") return;
    EnsureBuilt();
  }
  invitePage_->InMessageContact(message);
}

void ContactTabWidget::InCallStatusChanged(const Json::Value&) { list_->OnInCallStatusChanged(); }

// Shows at most one callout per call, in the order instant meeting, add contact, schedule. A step
// whose widget is hidden or disabled is passed over, and one that needs an empty list is skipped
// when there are contacts.
void ContactTabWidget::ShowNextOnboardingCallout() {
  if (!listRetrieved_ || !built_ || !isVisible()) return;
  // The callback is handed to the callout and may run after the tab is gone, so it holds a guarded
  // pointer instead of this.
  QPointer<ContactTabWidget> self(this);
  auto next = [self] {
    if (self) self->ScheduleOnboardingCheck();
  };
  if (instantMeetingButton_->isVisible() && instantMeetingButton_->isEnabled() &&
      !Onboarding::IsSeen(kInstantMeetingCallout)) {
    Onboarding::ShowCallout(kInstantMeetingCallout, tr("Meet in one click"),
                            tr("Share a meeting link with anyone, people can join from their web "
                               "browser or from the Velnor app."),
                            instantMeetingButton_, next);
  } else if (list_->IsEmpty() && searchBar_ && searchBar_->isVisible() &&
             !Onboarding::IsSeen(kAddContactCallout)) {
    Onboarding::ShowCallout(kAddContactCallout, tr("Add your contacts"),
                            tr("Enter an email address in the search bar to invite someone, then "
                               "call them or share your screen in one click."),
                            searchBar_, next);
  } else if (scheduleButton_->isVisible() && scheduleButton_->isEnabled()) {
    Onboarding::ShowCallout(kScheduleMeetingCallout, tr("Plan ahead"),
                            tr("Schedule a meeting and send its link to the people you invite."),
                            scheduleButton_, next);
  }
}

void ContactTabWidget::ScheduleOnboardingCheck() {
  // Passing this as context cancels the call if the tab is destroyed within the second. Several
  // checks may be pending at once, and each tests the conditions anew when it runs.
  QTimer::singleShot(1000, this, &ContactTabWidget::ShowNextOnboardingCallout);
}

void ContactTabWidget::showEvent(QShowEvent* event) {
  // Catches a tab that is shown along with its parent, which setVisible did not build. The tab
  // already counts as visible here and its children have had their turn, so Build shows the new
  // ones itself.
  EnsureBuilt();
  ThemedWidget::showEvent(event);
  ScheduleOnboardingCheck();
}

void ContactTabWidget::hideEvent(QHideEvent* event) {
  // Withdrawn, not seen: they come back when the tab shows again.
  if (built_) Onboarding::HideCallout(kInstantMeetingCallout, instantMeetingButton_);
  if (searchBar_) Onboarding::HideCallout(kAddContactCallout, searchBar_);
  if (built_) Onboarding::HideCallout(kScheduleMeetingCallout, scheduleButton_);
  Onboarding::HideCallout(QStringLiteral("contact_call"));
  Onboarding::HideCallout(QStringLiteral("contact_chat"));
  ThemedWidget::hideEvent(event);
}

bool ContactTabWidget::HasPendingApproval(const Json::Value& context) const {
  return list_->HasPendingApproval(context);
}

void ContactTabWidget::RefreshRowsForCallState(bool watching) {
  // Stored before the update, so that whatever reads it while the rows refresh gets the new value.
  watchingOtherSession_ = watching;
  list_->Update();
}

void ContactTabWidget::MinimizeChatWindows() { list_->MinimizeChatWindows(); }

void ContactTabWidget::OnRemoteUserAdded(const Json::Value& user_description) {
  list_->OnRemoteUserAdded(user_description);
}

void ContactTabWidget::OnRemoteUserRemoved(const Json::Value& user_description) {
  list_->OnRemoteUserRemoved(user_description);
}

void ContactTabWidget::EndSessionHost() { list_->EndSessionHost(); }

void ContactTabWidget::InvitationNotSent(const QString& email) { list_->InvitationNotSent(email); }

void ContactTabWidget::SetSharedResourceManager(SharedResourceManager* manager) {
  list_->SetSharedResourceManager(manager);
}

void ContactTabWidget::InMailIsEnabled(const bool& enabled) { list_->SetMailEnabled(enabled); }

// Like the getters below that call EnsureBuilt, this makes all the tab's widgets if they are not
// there yet, even when the tab has never been shown.
QWidget* ContactTabWidget::CurrentPage() const {
  EnsureBuilt();
  return stack_->currentWidget();
}

// Needs no Build, since the list is made in the constructor.
QWidget* ContactTabWidget::ListPage() const { return list_; }

QWidget* ContactTabWidget::EmptyPage() const {
  EnsureBuilt();
  return emptyPage_;
}

QWidget* ContactTabWidget::NoResultPage() const {
  EnsureBuilt();
  return noResultPage_;
}

QWidget* ContactTabWidget::InvitePage() const {
  EnsureBuilt();
  return invitePage_;
}

QScrollArea* ContactTabWidget::ScrollArea() const {
  EnsureBuilt();
  return scrollArea_;
}

// Still null after Build as long as no groups have come, so callers have to check it.
ContactGroupFilterBar* ContactTabWidget::GroupBar() const {
  EnsureBuilt();
  return groupBar_;
}

// The menus are made when first opened or reached; they need nothing else of the tab.
Menu* ContactTabWidget::SortMenu() const {
  if (!sortMenu_) const_cast<ContactTabWidget*>(this)->BuildSortMenu();
  return sortMenu_;
}

Menu* ContactTabWidget::ScheduleMenu() const {
  if (!scheduleMenu_) {
    auto* self = const_cast<ContactTabWidget*>(this);
    // Assigned through self because the method is const. Build is not needed for this, so the menu
    // may exist before the button, and the lambda checks for it.
    self->scheduleMenu_ = new Menu(self);
    connect(scheduleMenu_, &QMenu::aboutToHide, self, [self] {
      if (self->scheduleButton_) PaintIcon(self->scheduleButton_, Icon);
    });
  }
  return scheduleMenu_;
}

QPushButton* ContactTabWidget::SortButton() const {
  EnsureBuilt();
  return sortButton_;
}

QPushButton* ContactTabWidget::InstantMeetingButton() const {
  EnsureBuilt();
  return instantMeetingButton_;
}

QPushButton* ContactTabWidget::ScheduleButton() const {
  EnsureBuilt();
  return scheduleButton_;
}

QWidget* ContactTabWidget::ServerDisconnectedPage() const {
  // The page is added to stack_, which is why the tab has to be built first.
  EnsureBuilt();
  // Shown only when the server is lost during a call, and nothing else reads it.
  if (!serverDisconnectedPage_) {
    serverDisconnectedPage_ = new SignalingServerDisconnectedWidget(stack_);
    stack_->addWidget(serverDisconnectedPage_);
  }
  return serverDisconnectedPage_;
}

// Reads the region again, since it may have moved between the paint and this queued call. The
// values are in the stack's own coordinates: a view 600 high, scrolled down by 110, gives top 110
// and bottom 709, because QRect's bottom is the last row inside.
void ContactTabWidget::ReportVisibleExtent() {
  // Cleared first, so that a paint caused by the list moving its rows can queue another report.
  extentQueued_ = false;
  const QRect visible = stack_->visibleRegion().boundingRect();
  if (visible.top() == lastVisibleTop_ && visible.bottom() == lastVisibleBottom_) return;
  lastVisibleTop_ = visible.top();
  lastVisibleBottom_ = visible.bottom();
  list_->SetVisibleRange(lastVisibleTop_, lastVisibleBottom_);
}

bool ContactTabWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == stack_ && event->type() == QEvent::Paint) {
    // Moving rows inside a paint would paint again; the list lays out after this paint.
    const QRect visible = stack_->visibleRegion().boundingRect();
    // The flag merges the paints that come before the queued call into one report, and an
    // unchanged range queues nothing.
    if (!extentQueued_ &&
        (visible.top() != lastVisibleTop_ || visible.bottom() != lastVisibleBottom_)) {
      extentQueued_ = true;
      QMetaObject::invokeMethod(this, &ContactTabWidget::ReportVisibleExtent,
                                Qt::QueuedConnection);
    }
    // False lets the stack paint as usual; the filter only watches.
    return false;
  }
  auto* button = qobject_cast<QPushButton*>(watched);
  if (button && (button == instantMeetingButton_ || button == scheduleButton_ ||
                 button == sortButton_)) {
    // Enter and Leave are not consumed, so the button still handles them itself.
    if (event->type() == QEvent::Enter) PaintIcon(button, IconHover);
    if (event->type() == QEvent::Leave) PaintIcon(button, Icon);
  }
  return ThemedWidget::eventFilter(watched, event);
}

// Does nothing before Build, which calls it once the widgets exist, so a theme change while
// unbuilt is not lost.
void ContactTabWidget::ApplyTheme() {
  if (!built_) return;
  ColorManager* colors = ColorManager::Instance();
  QPalette surface = palette();
  surface.setBrush(QPalette::All, QPalette::Window, QColor(colors->Color(Surface)));
  // The viewport is a widget of its own between the scroll area and content_, so it needs the
  // surface colour too, or its own background could show.
  for (QWidget* widget : {static_cast<QWidget*>(this), actionBar_,
                          static_cast<QWidget*>(stack_), content_, scrollArea_->viewport()}) {
    widget->setPalette(surface);
    widget->setAutoFillBackground(true);
  }
  scrollArea_->verticalScrollBar()->setStyleSheet(colors->ResolveTokens(
      "QScrollBar:vertical { background:@surface; width:8px; margin:0px; }"
      "QScrollBar::handle:vertical { background:@border; border-radius:4px; min-height:24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background:transparent; }"));
  noResultLabel_->setStyleSheet(
      colors->ResolveTokens(".QLabel { color:@textPrimary; background-color:transparent; }"));
  // Puts the icons back to the resting colour of the new theme. A button under the mouse gets its
  // hover colour again at the next Enter.
  for (QPushButton* button : {instantMeetingButton_, scheduleButton_, sortButton_}) {
    PaintIcon(button, Icon);
  }
}
