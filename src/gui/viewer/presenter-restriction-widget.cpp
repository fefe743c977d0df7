/*
 * Shows a button with a menu of interaction modes and reports the one picked. The kRestrictions
 * table supplies the entries, their icons and the fallback, and actions_ is filled in its order,
 * so index i means the same mode in both. A pick in the menu runs SetMode and then emits the
 * signal, while a call to SetMode from elsewhere only updates the display.
 */
#include "gui/viewer/presenter-restriction-widget.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "gui/toolkit/bar-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

struct Restriction {
  const char* mode;
  const char* text;
  const char* icon;
};

// The menu lists the modes in this order. The texts are only marked for translation here; the
// constructor translates them with tr() under the same context.
constexpr Restriction kRestrictions[] = {
    {"none", QT_TRANSLATE_NOOP("PresenterRestrictionWidget", "No control"), ":/calls/control_none"},
    {"control", QT_TRANSLATE_NOOP("PresenterRestrictionWidget", "Shared control"),
     ":/calls/control_shared"},
    {"spotlight", QT_TRANSLATE_NOOP("PresenterRestrictionWidget", "Spotlight (guests only)"),
     ":/calls/control_spotlight"},
    {"draw", QT_TRANSLATE_NOOP("PresenterRestrictionWidget", "Draw (guests only)"),
     ":/calls/control_draw"},
    {"draw_together", QT_TRANSLATE_NOOP("PresenterRestrictionWidget", "Draw together"),
     ":/calls/control_draw_together"},
};

const Restriction& RestrictionOf(const QString& mode) {
  for (const Restriction& restriction : kRestrictions) {
    if (mode == QLatin1String(restriction.mode)) return restriction;
  }
  // Index 1 is "control", the mode shown for an unknown one, so that row must stay second in the
  // table.
  return kRestrictions[1];
}

}  // namespace

PresenterRestrictionWidget::PresenterRestrictionWidget(QWidget* parent) : ThemedWidget(parent) {
  // The base's styled background is not wanted: the button is the whole widget.
  setAttribute(Qt::WA_StyledBackground, false);
  button_ = MakeIconButton(this, &icon_);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(button_);
  setFixedSize(34, 28);

  menu_ = new Menu(this);
  menu_->setFont(FontManager::RegularFont(14));
  for (const Restriction& restriction : kRestrictions) {
    QAction* action = menu_->addAction(tr(restriction.text));
    const QString mode = QLatin1String(restriction.mode);
    connect(action, &QAction::triggered, this, [this, mode] {
      // The mode is set before the signal goes out, so a slot that asks for Mode() already gets
      // the new one.
      SetMode(mode);
      emit RestrictionChangedSignal(mode);
    });
    actions_.append(action);
  }
  // Both the widget and its menu are watched, because the menu is a separate popup window that
  // does not vanish just because the bar is hidden.
  installEventFilter(this);
  menu_->installEventFilter(this);
  connect(button_, &QPushButton::clicked, this, &PresenterRestrictionWidget::ShowMenu);
  // SetMode touches the icon, the actions and the menu, so it can run only once all three exist.
  // ApplyTheme then gives the entries their icons.
  SetMode("control");
  ApplyTheme();
}

QString PresenterRestrictionWidget::ShownMode() const {
  return QLatin1String(RestrictionOf(mode_).mode);
}

void PresenterRestrictionWidget::SetMode(const QString& mode) {
  // The mode is kept as given, even when unknown: after SetMode("other"), Mode() returns "other"
  // while the "control" entry is bold and its icon is shown.
  mode_ = mode;
  const QString shown = ShownMode();
  for (int i = 0; i < actions_.size(); ++i) {
    const bool current = shown == QLatin1String(kRestrictions[i].mode);
    actions_[i]->setFont(current ? FontManager::BoldFont(14) : FontManager::RegularFont(14));
  }
  ShowIcon();
  setToolTip(mode_ == "draw_together" ? tr("Set everybody (including you) to draw mode")
                                      : tr("Restrict interaction mode for the participants"));
  // A menu open during a change from elsewhere is closed too.
  menu_->close();
}

void PresenterRestrictionWidget::ShowIcon() {
  icon_->setPixmap(IconPixmap(QLatin1String(RestrictionOf(mode_).icon), icon_->size()));
}

void PresenterRestrictionWidget::ApplyTheme() {
  button_->SetCustomStyleSheet(SetControlButtonStyle("PushButton"));
  ShowIcon();
  for (int i = 0; i < actions_.size(); ++i) {
    // Themed icons carry fixed colours, so they are made anew for each theme.
    actions_[i]->setIcon(TintableIcon(QLatin1String(kRestrictions[i].icon), QSize(16, 16))
                             .ToThemedIcon(TextPrimary));
  }
}

void PresenterRestrictionWidget::ShowMenu() {
  // exec() returns only when the menu has closed, so the button's hover look is cleared after that
  // and not while the menu is open.
  menu_->exec(MenuPointBelow(this, menu_));
  ClearButtonHover(button_);
}

bool PresenterRestrictionWidget::eventFilter(QObject* watched, QEvent* event) {
  // Never left open over a bar that went away.
  if ((watched == this || watched == menu_) && event->type() == QEvent::Hide &&
      menu_->isVisible()) {
    menu_->hide();
  }
  // The event is passed on, not swallowed, so hiding takes its normal course.
  return ThemedWidget::eventFilter(watched, event);
}
