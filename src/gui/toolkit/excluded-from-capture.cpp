/*
 * Applies the capture setting to menus and message boxes each time they are shown, through
 * FollowCaptureSetting in their show handlers. Message boxes also take the active scheme's colours
 * then, and tie hiding to closing: hideEvent stores the result and closeEvent puts it back. The
 * static functions mirror QMessageBox's own and lead to ShowMessageBox, which builds the box,
 * chooses its default button and runs it modally.
 */
#include "gui/toolkit/excluded-from-capture.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QPushButton>

#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/color-manager.h"

void FollowCaptureSetting(QWidget* window) {
  // winId() creates the native window if there is none yet, so there is always a window to mark.
  SetWindowCaptureExcluded(window->winId(), CaptureExclusionWanted());
}

// ---- Menus ----------------------------------------------------------------------------------

// X11's counterpart of dropping CS_DROPSHADOW: the hint asks for no window-manager shadow.
ExcludedFromCaptureQMenu::ExcludedFromCaptureQMenu(QWidget* parent) : QMenu(parent) {
  setWindowFlag(Qt::NoDropShadowWindowHint, true);
}

ExcludedFromCaptureQMenu::ExcludedFromCaptureQMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent) {
  setWindowFlag(Qt::NoDropShadowWindowHint, true);
}

void ExcludedFromCaptureQMenu::showEvent(QShowEvent* event) {
  // Qt sends the show event just before the window appears, so the mark is set before the menu can
  // be seen.
  FollowCaptureSetting(this);
  QMenu::showEvent(event);
}

// ---- Message boxes --------------------------------------------------------------------------

// Qt 6.4 draws every message box itself (native ones came with 6.5's DontUseNativeDialog), so
// the box is always a window of ours that can be marked.

ExcludedFromCaptureQMessageBox::ExcludedFromCaptureQMessageBox(QWidget* parent)
    : QMessageBox(parent) {}

ExcludedFromCaptureQMessageBox::ExcludedFromCaptureQMessageBox(Icon icon, const QString& title,
                                                               const QString& text,
                                                               StandardButtons buttons,
                                                               QWidget* parent,
                                                               Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags) {}

namespace {

// Qt's own look is light whatever the scheme: the box takes the interface's colours, its
// default button the accent.
constexpr char kBoxSheet[] =
    "QMessageBox { background-color:@surface; }"
    "QMessageBox QLabel { color:@textPrimary; background-color:transparent; }"
    "QMessageBox QPushButton { background-color:@surface; color:@neutralText; border:1px solid "
    "@neutralBorder; border-radius:6px; padding:4px 12px; min-width:64px; min-height:20px; }"
    "QMessageBox QPushButton:hover { background-color:@neutralHoverBg; color:@neutralTextHover; }"
    "QMessageBox QPushButton:default { background-color:@accent; color:#ffffff; border:1px solid "
    "@accent; }"
    "QMessageBox QPushButton:default:hover { background-color:@accentHover; }";

}  // namespace

QString MessageBoxStyleSheet() {
  // Tokens are resolved at the time of the call: a sheet already set on a box keeps its old
  // colours until this is called again.
  return ColorManager::Instance()->ResolveTokens(QString::fromLatin1(kBoxSheet));
}

void ExcludedFromCaptureQMessageBox::showEvent(QShowEvent* event) {
  FollowCaptureSetting(this);
  // Set on every show: the scheme may have changed since the box was made.
  setStyleSheet(MessageBoxStyleSheet());
  // The base handler works out the box's size, so the sheet with its padding and minimum sizes
  // must be in place first.
  QMessageBox::showEvent(event);
}

void ExcludedFromCaptureQMessageBox::hideEvent(QHideEvent*) {
  // Stored before close(), whose way through closeEvent restores it. The value -1 means nothing is
  // stored.
  savedResult_ = result();
  close();
}

void ExcludedFromCaptureQMessageBox::closeEvent(QCloseEvent* event) {
  close();  // nothing while a close is under way
  if (savedResult_ != -1) {
    setResult(savedResult_);
    // Used once, so that a box shown again does not get the result of its earlier run.
    savedResult_ = -1;
  }
  // QMessageBox's own handler is not called: it refuses the close when the box has no escape
  // button.
  event->accept();
}

// Hides the base class's static of the same name, as do the three below; they differ only in the
// icon. A call written as QMessageBox::critical still shows a plain box.
QMessageBox::StandardButton ExcludedFromCaptureQMessageBox::critical(
    QWidget* parent, const QString& title, const QString& text, StandardButtons buttons,
    StandardButton defaultButton) {
  return ShowMessageBox(parent, Critical, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ExcludedFromCaptureQMessageBox::information(
    QWidget* parent, const QString& title, const QString& text, StandardButtons buttons,
    StandardButton defaultButton) {
  return ShowMessageBox(parent, Information, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ExcludedFromCaptureQMessageBox::question(
    QWidget* parent, const QString& title, const QString& text, StandardButtons buttons,
    StandardButton defaultButton) {
  return ShowMessageBox(parent, Question, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ExcludedFromCaptureQMessageBox::warning(
    QWidget* parent, const QString& title, const QString& text, StandardButtons buttons,
    StandardButton defaultButton) {
  return ShowMessageBox(parent, Warning, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton ExcludedFromCaptureQMessageBox::ShowMessageBox(
    QWidget* parent, Icon icon, const QString& title, const QString& text,
    StandardButtons buttons, StandardButton defaultButton) {
  // Starts without buttons; the loop adds them one by one, because it needs each button object to
  // choose the default.
  ExcludedFromCaptureQMessageBox box(icon, title, text, NoButton, parent,
                                     Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  // QMessageBox keeps its buttons in this inner box, which knows their roles. If it is not found,
  // only an explicit defaultButton can be chosen.
  auto* buttonBox = box.findChild<QDialogButtonBox*>();
  // Standard buttons are single bits, so doubling visits each from Ok up to RestoreDefaults.
  for (uint bit = Ok; bit <= RestoreDefaults; bit <<= 1) {
    if (!(buttons & bit)) continue;
    QPushButton* button = box.addButton(static_cast<StandardButton>(bit));
    // The first match stays the default; later buttons are merely added.
    if (box.defaultButton() || !button) continue;
    const bool chosen = defaultButton != NoButton
                            ? defaultButton == static_cast<StandardButton>(bit)
                            : buttonBox && buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole;
    // With no defaultButton given, Ok | Cancel makes Ok the default by its accept role. Yes | No
    // sets none here, since Yes has a role of its own.
    if (chosen) box.setDefaultButton(button);
  }
  if (box.exec() == -1) return Cancel;
  // If the box was closed without a click there is no clicked button, and the result is NoButton.
  return box.standardButton(box.clickedButton());
}
