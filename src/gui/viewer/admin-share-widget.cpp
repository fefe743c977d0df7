/*
 * Shows what the host shares and sends the requests that change it. SetSharingState stores the
 * mode and window picture, redraws the button and has ApplyPrivileges decide whether a click opens
 * the menu. ShowMenu requests the full lists, deletes the old rows and starts a spinner. The
 * answer comes in parts through SetAllSharingInformation: the general part must precede the
 * applications, since it sets the grab_mode and index that pick the bold row, and the end part
 * swaps the spinner for the list. A row click closes the menu and emits a request without touching
 * the stored state.
 */
#include "gui/viewer/admin-share-widget.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/viewer/elided-label.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer/peer-picture.h"

namespace {

constexpr int kRowHeight = 32;
// ApplyTheme's style sheet matches this property name in its hover rule, so the two must change
// together.
constexpr char kShareRow[] = "share_row";
constexpr char kScreenIndex[] = "screen_index";
constexpr char kHandleWindow[] = "handle_window";

// Bold marks the entry that is being shared; the other entries use the regular weight.
QFont RowFont(bool bold) { return bold ? FontManager::BoldFont(14) : FontManager::RegularFont(14); }

QPushButton* MakeRow(QWidget* parent) {
  auto* row = new QPushButton(parent);
  row->setFlat(true);
  row->setFixedHeight(kRowHeight);
  row->setProperty(kShareRow, true);
  return row;
}

Json::Value Message(const char* type) {
  Json::Value message(Json::objectValue);
  message["type"] = type;
  return message;
}

double Ratio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

}  // namespace

// Builds the button and the drop-down once; later calls fill in rows and colours. No click handler
// is attached to admin_button here, so the button opens nothing until ApplyPrivileges has run for
// an administrator.
NCAdminShareWidget::NCAdminShareWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NCAdminShareWidget: create";
  setAttribute(Qt::WA_StyledBackground, false);
  // The widget filters its own events so that eventFilter sees it being hidden and can take the
  // menu down with it.
  installEventFilter(this);

  share_icon = new QLabel();
  share_icon->setFixedSize(16, 16);
  share_icon->setAlignment(Qt::AlignCenter);
  share_icon->setStyleSheet(QStringLiteral("background-color:transparent;"));
  share_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  chevron = new QLabel();
  chevron->setFixedSize(10, 10);
  chevron->setAlignment(Qt::AlignCenter);
  chevron->setStyleSheet(QStringLiteral("background-color:transparent;"));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);

  admin_button = new PushButton(PushButton::Plain, this);
  admin_button->setFixedSize(44, 28);
  admin_button->setCursor(Qt::PointingHandCursor);
  auto* buttonRow = new QHBoxLayout(admin_button);
  buttonRow->setContentsMargins(8, 0, 5, 0);
  buttonRow->setSpacing(4);
  buttonRow->addWidget(share_icon);
  buttonRow->addWidget(chevron);

  // The avatar sits outside the layout and covers the icon's lower right part: the icon spans
  // roughly 8 to 24 across and 6 to 22 down, the avatar 16 to 28 and 14 to 26. It is created after
  // the labels have joined admin_button, which stacks it above them.
  host_avatar = new AvatarWidget(QSize(12, 12), false, admin_button);
  host_avatar->move(16, 14);
  host_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetHostDisplayName({});

  spinner_label = new QLabel();
  spinner_label->setFixedSize(28, 28);
  spinner = new SpinnerWidget(spinner_label);
  spinner->setFixedSize(16, 16);
  spinner->move(6, 6);

  list_content = new QWidget();
  screens_header = MakeHeader(QStringLiteral(":/share/screen"), {16, 17}, tr("Share a screen"),
                              &screens_header_icon);
  apps_header = MakeHeader(QStringLiteral(":/share/window"), {16, 16}, tr("Share an app"),
                           &apps_header_icon);

  voice_only_row = MakeRow(list_content);
  voice_only_icon = new QLabel();
  voice_only_icon->setFixedSize(16, 17);
  voice_only_label = new QLabel(tr("Voice only"));
  voice_only_label->setFont(RowFont(false));
  voice_only_label->setFixedHeight(kRowHeight);
  auto* voiceRow = new QHBoxLayout(voice_only_row);
  voiceRow->setContentsMargins(0, 0, 0, 0);
  voiceRow->setSpacing(0);
  voiceRow->addSpacing(12);
  voiceRow->addWidget(voice_only_icon);
  voiceRow->addSpacing(12);
  voiceRow->addWidget(voice_only_label, 1);
  connect(voice_only_row, &QPushButton::clicked, this, &NCAdminShareWidget::ShareNothingMode);

  // Screens and applications get layouts of their own, so ClearRows can empty them while the
  // headers and the voice row stay in place.
  screen_rows = new QVBoxLayout();
  app_rows = new QVBoxLayout();
  for (QVBoxLayout* rows : {screen_rows, app_rows}) {
    rows->setAlignment(Qt::AlignTop);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
  }
  auto* lists = new QVBoxLayout(list_content);
  lists->setAlignment(Qt::AlignTop);
  lists->setContentsMargins(0, 0, 0, 0);
  lists->setSpacing(0);
  lists->addWidget(voice_only_row);
  lists->addWidget(screens_header);
  lists->addLayout(screen_rows);
  lists->addWidget(apps_header);
  lists->addLayout(app_rows);

  scroll_area = new QScrollArea();
  scroll_area->setWidgetResizable(true);
  scroll_area->setFrameShape(QFrame::NoFrame);
  scroll_area->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  scroll_area->setWidget(list_content);

  share_menu = new PanelMenu(this);
  panel = new QWidget();
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(2, 6, 2, 6);
  panelLayout->setSpacing(0);
  panelLayout->addWidget(spinner_label, 0, Qt::AlignCenter);
  panelLayout->addWidget(scroll_area);
  auto* action = new QWidgetAction(share_menu);
  action->setDefaultWidget(panel);
  share_menu->addAction(action);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(admin_button);
  // Comes last because it dereferences the labels, icons and areas created above.
  ApplyTheme();
}

NCAdminShareWidget::~NCAdminShareWidget() { VLOG(kLogVerbose) << "NCAdminShareWidget: destroy"; }

QPushButton* NCAdminShareWidget::MakeHeader(const QString& iconPath, QSize iconSize,
                                            const QString& text, QLabel** iconLabel) {
  auto* header = new QPushButton(list_content);
  header->setFlat(true);
  header->setFixedHeight(kRowHeight);
  auto* icon = new QLabel();
  icon->setFixedSize(32, 32);
  icon->setAlignment(Qt::AlignCenter);
  // The path and size travel with the label so ApplyTheme can render the picture again in the
  // current colours.
  icon->setProperty("icon_path", iconPath);
  icon->setProperty("icon_size", iconSize);
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("share_header_label"));
  label->setFont(FontManager::BoldFont(14));
  label->setFixedHeight(kRowHeight);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addSpacing(4);
  row->addWidget(icon);
  row->addSpacing(4);
  row->addWidget(label, 1);
  *iconLabel = icon;
  return header;
}

QList<QPushButton*> NCAdminShareWidget::ScreenRows() const {
  QList<QPushButton*> rows;
  for (int i = 0; i < screen_rows->count(); ++i) {
    if (auto* row = qobject_cast<QPushButton*>(screen_rows->itemAt(i)->widget())) rows << row;
  }
  return rows;
}

// Returns plain widgets because the list may hold the notice added by EndApplications, which is
// not a button.
QList<QWidget*> NCAdminShareWidget::AppRows() const {
  QList<QWidget*> rows;
  for (int i = 0; i < app_rows->count(); ++i) {
    if (QWidget* row = app_rows->itemAt(i)->widget()) rows << row;
  }
  return rows;
}

void NCAdminShareWidget::RequestSharingState() {
  VLOG(kLogVerbose) << "NCAdminShareWidget: initialization of native client share widget";
  Json::Value message = Message("sharing_state_request");
  message["size"] = 32;
  emit OutMessageSignal(message);
}

void NCAdminShareWidget::SetSharingState(const Json::Value& data) {
  const Json::Value& state = JsonMembers(data).Object("current_state");
  grab_mode = JsonMembers(JsonMembers(state).Object("grab_info")).QStringOf("grab_mode");
  // Cleared first so that leaving Window mode does not keep the picture of the window shared
  // before.
  shared_window_icon = QPixmap();
  if (grab_mode == QLatin1String("Window")) {
    shared_window_icon = DecodePeerPicture(JsonMembers(state).String("shared_window_icon", ""));
  }
  RefreshIcon();
  ApplyPrivileges();
}

void NCAdminShareWidget::SetAllSharingInformation(const Json::Value& data) {
  const std::string subtype = JsonMembers(data).String("subtype", "");
  if (subtype == "general_information") {
    AddScreens(data);
  } else if (subtype == "application_list_item") {
    AddApplication(data);
  } else if (subtype == "application_list_end") {
    EndApplications();
  }
}

void NCAdminShareWidget::AddScreens(const Json::Value& data) {
  grab_mode = JsonMembers(JsonMembers(data).Object("grab_info")).QStringOf("grab_mode");
  voice_only_label->setFont(RowFont(grab_mode == QLatin1String("None")));
  shared_screen_index = JsonMembers(data).Int("shared_screen_index", -1);
  shared_application_index = JsonMembers(data).Int("shared_application_index", -1);
  const Json::Value& screens = JsonMembers(data).Array("screens");
  for (Json::ArrayIndex i = 0; i < screens.size(); ++i) {
    QPushButton* row = MakeRow(list_content);
    row->setAttribute(Qt::WA_Hover);
    row->setMouseTracking(true);
    row->installEventFilter(this);
    // The click handler sends this reported index back, whereas the label and the bold test use
    // the position in the array.
    row->setProperty(kScreenIndex, JsonMembers(screens[i]).Int("index", 0));
    connect(row, &QPushButton::clicked, this, &NCAdminShareWidget::ChangeSharedScreenIndex);
    auto* label = new QLabel(tr("Screen") + QStringLiteral(" %1 ").arg(i + 1));
    // The position counts from 0 and the label from 1: in Desktop mode with shared_screen_index 1,
    // the second row, Screen 2, is bold. The mode is tested too, so an index reported in another
    // mode marks nothing.
    const bool shared = static_cast<int>(i) == shared_screen_index &&
                        grab_mode == QLatin1String("Desktop");
    label->setFont(RowFont(shared));
    label->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(40);
    layout->addWidget(label, 1);
    screen_rows->addWidget(row);
  }
}

// Appends one application row. Its position comes from application_count, which ShowMenu sets to
// -1, so the first item counts as 0.
void NCAdminShareWidget::AddApplication(const Json::Value& item) {
  ++application_count;
  QPushButton* row = MakeRow(list_content);
  const quint64 handle = JsonMembers(item).UInt64("handle", 0);
  row->setProperty(kHandleWindow, QVariant::fromValue<quint64>(handle));
  connect(row, &QPushButton::clicked, this, &NCAdminShareWidget::ChangeSharedWindowIndex);

  auto* icon = new QLabel();
  icon->setFixedWidth(18);
  icon->setFixedHeight(kRowHeight);
  icon->setAlignment(Qt::AlignCenter);
  QPixmap picture = DecodePeerPicture(JsonMembers(item).String("icon", ""));
  if (!picture.isNull()) {
    const double ratio = Ratio();
    // Scaled in device pixels and then tagged with the ratio, so it stays sharp at 18 logical
    // pixels: at a ratio of 1.5 the picture is 27 pixels wide.
    picture = picture.scaledToWidth(qRound(18 * ratio), Qt::SmoothTransformation);
    picture.setDevicePixelRatio(ratio);
    icon->setPixmap(picture);
  }
  auto* title = new NCElidedLabel();
  // Needs the general part first. With shared_application_index 2 in Window mode, the third item
  // raises the count from 1 to 2 and becomes bold; an index of -1 matches no row.
  const bool shared = application_count == shared_application_index &&
                      grab_mode == QLatin1String("Window");
  title->setFont(RowFont(shared));
  title->setFixedHeight(kRowHeight);
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title->SetFullText(JsonMembers(JsonMembers(item).Object("title")).QStringOf("short_title"));

  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(40);
  layout->addWidget(icon);
  layout->addSpacing(12);
  layout->addWidget(title, 1);
  app_rows->addWidget(row);
}

void NCAdminShareWidget::EndApplications() {
  // Still -1 means that no application followed ShowMenu, so a notice without a click handler
  // fills the section.
  if (application_count == -1) {
    auto* empty = new QWidget(list_content);
    auto* label = new QLabel(tr("Open an app to share it."));
    label->setFont(RowFont(false));
    label->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(empty);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(32);
    layout->addWidget(label, 1);
    app_rows->addWidget(empty);
  }
  spinner->Stop();
  spinner_label->hide();
  scroll_area->show();
}

void NCAdminShareWidget::ClearRows() {
  for (QVBoxLayout* rows : {screen_rows, app_rows}) {
    // takeAt hands the item over to the caller, and the item does not own its widget, so both are
    // deleted. The widget goes first because it is reached through the item.
    while (QLayoutItem* item = rows->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  }
}

void NCAdminShareWidget::SetHostName(const QString& name) {
  host_avatar->SetName(name, Qt::transparent, false);
}

void NCAdminShareWidget::SetHostUser(const QString& email, const QString& name) {
  host_avatar->SetUser(email, name, Qt::transparent, false);
}

void NCAdminShareWidget::SetHostDisplayName(const QString& name) {
  host_display_name = name;
  admin_button->setToolTip(name.isEmpty() ? tr("Change what is remotely shared")
                                          : tr("Change what %1 shares").arg(name.toHtmlEscaped()));
}

void NCAdminShareWidget::ApplyPrivileges() {
  // Runs with every state message, so the old connection goes first; otherwise two messages would
  // leave two connections and one click would run ShowMenu twice. The null receiver drops every
  // connection to clicked, including one made elsewhere through AdminButton.
  disconnect(admin_button, &QPushButton::clicked, nullptr, nullptr);
  if (NCGlobalData::Instance()->Privileges() == QLatin1String("administrator")) {
    connect(admin_button, &QPushButton::clicked, this, &NCAdminShareWidget::ShowMenu);
  }
}

void NCAdminShareWidget::ShowMenu() {
  emit MenuShownSignal();
  Json::Value request = Message("all_sharing_information_request");
  request["size"] = 32;
  emit OutMessageSignal(request);
  ClearRows();
  scroll_area->hide();
  spinner->Start();
  spinner_label->show();
  // One below the first position, since AddApplication increments before it compares;
  // EndApplications reads -1 as an empty list.
  application_count = -1;
  // The menu gives a widget its size hint's height; the panel must fill the menu so that rows
  // added while it is open can be reached.
  const QSize menuSize(230, 230);
  const int frame = share_menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, share_menu);
  const int horizontal =
      share_menu->style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, share_menu) + frame;
  const int vertical =
      share_menu->style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, share_menu) + frame;
  const QMargins margins = share_menu->contentsMargins();
  // Takes the menu's borders off both sides: with a style margin of 1, a frame of 1 and no
  // contents margins, 230 - 2 * 2 gives a panel 226 wide.
  panel->setFixedSize(menuSize.width() - 2 * horizontal - margins.left() - margins.right(),
                      menuSize.height() - 2 * vertical - margins.top() - margins.bottom());
  const QPoint corner = mapToGlobal(QPoint(0, 0));
  // Centres the menu under the widget, 115 being half of its 230 width, with a gap of 8 below: a
  // widget 44 wide at x 500 puts the menu at 500 + 22 - 115 = 407.
  share_menu->ExecAt(QPoint(corner.x() + width() / 2 - 115, corner.y() + height() + 8), menuSize);
  // Stops the spinner also when no application_list_end has arrived to do it.
  spinner->Stop();
  ClearButtonHover(admin_button);
}

void NCAdminShareWidget::CloseMenu() { share_menu->close(); }

void NCAdminShareWidget::ShareNothingMode() {
  share_menu->close();
  emit OutMessageSignal(Message("share_nothing_request"));
}

void NCAdminShareWidget::ChangeSharedScreenIndex() {
  // sender() yields the clicked row because this runs as a slot of the row's signal; called
  // outside a signal it gives null and nothing is sent.
  auto* row = qobject_cast<QPushButton*>(sender());
  if (!row) return;
  share_menu->close();
  Json::Value message = Message("shared_screen_change_request");
  // The row still exists after close(), since rows are deleted by ClearRows at the next opening.
  message["screen_index"] = row->property(kScreenIndex).toInt();
  emit OutMessageSignal(message);
}

void NCAdminShareWidget::ChangeSharedWindowIndex() {
  auto* row = qobject_cast<QPushButton*>(sender());
  if (!row) return;
  share_menu->close();
  Json::Value message = Message("shared_window_change_request");
  // The cast names the exact JsonCpp type; quint64 can be a different built-in type of the same
  // width, which would make the constructor call ambiguous.
  message["window"] = Json::UInt64(row->property(kHandleWindow).value<quint64>());
  emit OutMessageSignal(message);
}

// Picks the button's picture from grab_mode. Desktop, an empty mode before the first state message
// and unknown values all end in the screen icon.
void NCAdminShareWidget::RefreshIcon() {
  QPixmap picture;
  if (grab_mode == QLatin1String("None")) {
    picture = IconPixmap(QStringLiteral(":/share/headphone"), {16, 16});
  } else if (grab_mode == QLatin1String("ScreenArea")) {
    picture = IconPixmap(QStringLiteral(":/share/selector"), {16, 16});
  } else if (grab_mode == QLatin1String("Window")) {
    if (!shared_window_icon.isNull()) {
      const double ratio = Ratio();
      // Fits the window picture into 16 logical pixels while keeping its proportions; at a ratio
      // of 2 the box is 32 by 32, and a 64 by 32 picture becomes 32 by 16.
      picture = shared_window_icon.scaled(QSize(16, 16) * ratio, Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation);
      picture.setDevicePixelRatio(ratio);
    } else {
      picture = IconPixmap(QStringLiteral(":/share/window"), {16, 16});
    }
  } else {
    picture = IconPixmap(QStringLiteral(":/share/screen"), {16, 16});
  }
  share_icon->setPixmap(CutBadgeNotch(picture));
}

bool NCAdminShareWidget::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first because the filter already runs during construction, for example when
  // a child is added, while share_menu is still null.
  if (event->type() == QEvent::Hide && share_menu->isVisible()) {
    auto* row = qobject_cast<QPushButton*>(watched);
    if (watched == this || (row && row->property(kScreenIndex).isValid())) share_menu->hide();
  }
  return ThemedWidget::eventFilter(watched, event);
}

void NCAdminShareWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  admin_button->SetCustomStyleSheet(SetControlButtonStyle(QStringLiteral("PushButton")));
  chevron->setPixmap(ChevronDownPixmap());
  RefreshIcon();
  // Set on the container, so rows added later pick the style up without code of their own.
  list_content->setStyleSheet(colors->ResolveTokens(
      "QWidget, QLabel { background-color:transparent; } QLabel { color:@textPrimary; } "
      "QPushButton { background-color:transparent; border:none; outline:none; } "
      // The labels inside a row are transparent, so the hovered row's colour shows through them
      // (a descendant rule would ignore the row's hover state and paint them always).
      "QPushButton[share_row=\"true\"]:hover { background-color:@neutralHoverBg; } "
      "QLabel#share_header_label { background-color:transparent; color:@textSecondary; }"));
  scroll_area->setStyleSheet(colors->ResolveTokens(
      "QScrollArea, QScrollArea > QWidget > QWidget { background-color:transparent; } "
      "QScrollBar:vertical { background:@surface; width:8px; margin:0px; } "
      "QScrollBar::handle:vertical { background:@border; border-radius:4px; min-height:24px; } "
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height:0px; } "
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background:transparent; }"));
  // The leading dot limits the rule to plain QLabel objects, so a subclass inside would not take
  // the background.
  spinner_label->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:@panel; border-radius:5px; }"));
  voice_only_icon->setPixmap(TintableIcon(QStringLiteral(":/share/headphone"), {16, 17})
                                 .ToThemedIcon(TextPrimary)
                                 .pixmap(QSize(16, 17), Ratio()));
  // Reads back what MakeHeader stored and draws in the secondary text colour, matching the header
  // labels.
  for (QLabel* icon : {screens_header_icon, apps_header_icon}) {
    const QSize size = icon->property("icon_size").toSize();
    icon->setPixmap(TintableIcon(icon->property("icon_path").toString(), size)
                        .ToThemedIcon(TextSecondary)
                        .pixmap(size, Ratio()));
  }
}
