// The contact row's context menu: removing the contact after a confirmation, and moving it into
// a group, out of it, or into a new group.

#include <QAction>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "common/foundation/log-message.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"

namespace {

constexpr int kMaxGroups = 20;
constexpr int kMaxGroupNameLength = 24;

}  // namespace

void ContactListItemWidget::BuildContextMenu() {
  menu_ = new Menu(this);
  menu_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  menu_->installEventFilter(this);
  groupMenu_ = new Menu(tr("Add to group"), menu_);
  groupMenu_->setFont(FontManager::RegularFont(14));
  groupMenu_->menuAction()->setFont(FontManager::RegularFont(14));
  menu_->addMenu(groupMenu_);
  removeFromGroup_ = menu_->addAction(tr("Remove from group"));
  removeFromGroup_->setFont(FontManager::RegularFont(14));
  removeUser_ = menu_->addAction(tr("Remove user"));
  removeUser_->setFont(FontManager::RegularFont(14));
  removeBox_ = new ExcludedFromCaptureQMessageBox(
      QMessageBox::Question, tr("Remove user"),
      tr("Do you really want to remove this user from your contact list?"),
      QMessageBox::Yes | QMessageBox::No, this);
  removeBox_->setTextFormat(Qt::PlainText);
  connect(menu_, &QMenu::aboutToShow, this, &ContactListItemWidget::RebuildGroupMenu);
  connect(removeFromGroup_, &QAction::triggered, this,
          [this] { emit OutSetContactGroupSignal(email_, QString()); });
  connect(removeUser_, &QAction::triggered, this,
          &ContactListItemWidget::ShowRemoveContactConfirmationDialog);
}

void ContactListItemWidget::OpenContextMenu() {
  if (menu_->isVisible()) return;
  if (status_ == QLatin1String("Pending") || status_ == QLatin1String("Approval")) return;
  menu_->exec(mapToGlobal(QPoint(25, height() / 2)));
}

void ContactListItemWidget::RebuildGroupMenu() {
  groupMenu_->setTitle(group_.isEmpty() ? tr("Add to group") : tr("Move to group"));
  groupMenu_->clear();
  for (const QString& name : groups_) {
    QAction* action = groupMenu_->addAction(name);
    action->setFont(FontManager::RegularFont(14));
    action->setCheckable(true);
    action->setChecked(name == group_);
    connect(action, &QAction::triggered, this, [this, name] {
      if (name != group_) emit OutSetContactGroupSignal(email_, name);
    });
  }
  if (!groups_.isEmpty()) groupMenu_->addSeparator();
  QAction* create = groupMenu_->addAction(tr("New group..."));
  create->setFont(FontManager::RegularFont(14));
  connect(create, &QAction::triggered, this, &ContactListItemWidget::CreateNewGroup);
  removeFromGroup_->setVisible(!group_.isEmpty());
}

void ContactListItemWidget::ShowRemoveContactConfirmationDialog() {
  VLOG(kLogVerbose) << "ContactListItemWidget: show confirmation dialog";
  removeBox_->setText(
      tr("Do you really want to remove %1 from your contact list?").arg(username_));
  if (removeBox_->exec() == QMessageBox::Yes) emit OutRemoveContactSignal(email_);
}

QString ContactListItemWidget::SanitizeGroupName(const QString& name) {
  static const QRegularExpression kControl(QStringLiteral("[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F\\x7F]"));
  QString cleaned = name;
  cleaned.remove(kControl);
  return cleaned.simplified();
}

void ContactListItemWidget::CreateNewGroup() {
  QString name = PromptNewGroupName();
  if (name.isEmpty()) return;
  for (const QString& existing : groups_) {
    if (existing.compare(name, Qt::CaseInsensitive) == 0) name = existing;
  }
  if (name == group_) return;
  emit OutSetContactGroupSignal(email_, name);
}

QString ContactListItemWidget::PromptNewGroupName() {
  ExcludedFromCaptureQMessageBox box(QMessageBox::NoIcon, tr("New group"),
                                     tr("Enter a name for the new group:"),
                                     QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) {
    label->setTextInteractionFlags(Qt::NoTextInteraction);
  }
  auto* edit = new QLineEdit(&box);
  edit->setObjectName("new_group_name");
  edit->setMaxLength(kMaxGroupNameLength);
  edit->setFont(FontManager::RegularFont(14));
  auto* error = new QLabel(&box);
  error->setObjectName("new_group_error");
  error->setStyleSheet(ColorManager::Instance()->ResolveTokens("color:@critical;"));
  error->setFont(FontManager::RegularFont(12));
  error->setWordWrap(true);
  error->setTextFormat(Qt::PlainText);
  error->hide();
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (grid && buttons && grid->indexOf(buttons) >= 0) {
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    grid->addWidget(edit, row, column, 1, columnSpan);
    grid->addWidget(error, row + 1, column, 1, columnSpan);
    grid->addWidget(buttons, row + 2, column, rowSpan, columnSpan);
  } else if (grid) {
    grid->addWidget(edit, grid->rowCount(), 0, 1, grid->columnCount());
    grid->addWidget(error, grid->rowCount(), 0, 1, grid->columnCount());
  }
  QAbstractButton* ok = box.button(QMessageBox::Ok);
  const QString reserved = tr("All");
  const QStringList groups = groups_;
  auto validate = [=] {
    const QString name = SanitizeGroupName(edit->text());
    QString problem;
    bool allowed = true;
    const bool known = std::any_of(groups.begin(), groups.end(), [&](const QString& group) {
      return group.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (name.isEmpty()) {
      allowed = false;
    } else if (name.compare(reserved, Qt::CaseInsensitive) == 0) {
      allowed = false;
      problem = tr("\"%1\" is a reserved name.").arg(reserved);
    } else if (known) {
      allowed = true;
    } else if (groups.size() >= kMaxGroups) {
      allowed = false;
      problem = tr("You can't have more than %1 groups.").arg(kMaxGroups);
    }
    if (ok) ok->setEnabled(allowed);
    error->setText(problem);
    error->setVisible(!problem.isEmpty());
  };
  connect(edit, &QLineEdit::textChanged, &box, validate);
  validate();
  edit->setFocus();
  if (box.exec() != QMessageBox::Ok) return QString();
  return SanitizeGroupName(edit->text());
}
