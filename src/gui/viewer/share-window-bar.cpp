/*
 * Connects a bar known only as a QObject to its window, finding signals and slots by signature in
 * their meta-objects at run time. Each table row names one connection and its direction, and a row
 * is skipped when either end lacks its method, so a bar may offer just some of them.
 */
#include "gui/viewer/share-window-bar.h"

#include <QMetaMethod>

#include "gui/viewer/screen-share-window.h"

namespace {

// With fromBar set the bar sends and the window receives; otherwise the roles are swapped.
struct Link {
  bool fromBar;
  const char* signal;
  const char* slot;
};

constexpr Link kLinks[] = {
    {true, "WindowFullscreenSignal()", "ToggleFullscreen()"},
    {true, "WindowScaleToFitSignal()", "ScaleToFit()"},
    {true, "WindowOriginalSizeSignal(unsigned int)", "ShowOriginalSize(unsigned int)"},
    {true, "WindowInteractionModeSignal(Json::Value)", "SetInteractionMode(Json::Value)"},
    {true, "WindowQualitySignal(QString)", "AskQuality(QString)"},
    {false, "RestrictionChangedSignal(Json::Value)", "SetPresenterRestriction(Json::Value)"},
    {false, "QualityShownSignal(QString)", "SetWindowQuality(QString)"},
};

}  // namespace

void ConnectBarToWindow(QObject* bar, ScreenShareWindow* window) {
  if (!bar || !window) return;
  for (const Link& link : kLinks) {
    QObject* sender = link.fromBar ? bar : window;
    QObject* receiver = link.fromBar ? static_cast<QObject*>(window) : bar;
    const QMetaObject* senderMeta = sender->metaObject();
    const QMetaObject* receiverMeta = receiver->metaObject();
    // Lookup compares normalized text, in which "unsigned int" becomes "uint"; the raw spelling
    // from the table would not be found.
    const int signal = senderMeta->indexOfSignal(QMetaObject::normalizedSignature(link.signal));
    const int slot = receiverMeta->indexOfMethod(QMetaObject::normalizedSignature(link.slot));
    // Looked up first: a missing one is expected, not worth Qt's warning.
    if (signal < 0 || slot < 0) continue;
    QObject::connect(sender, senderMeta->method(signal), receiver, receiverMeta->method(slot));
  }
}
