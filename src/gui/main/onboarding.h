#pragma once

#include <functional>

#include <QString>

class QObject;
class QWidget;

// One-time tips (callouts) beside the controls they introduce, each named by a key and
// remembered for good in the configuration list "onboarding"/"seen" once the user closes it or
// uses its feature. At most one tip is on screen per top-level window; further offers for that
// window wait in a queue and are offered again when the shown one goes.
//
// Main thread only. Nothing here reports failure to its caller: a save the core did not take is
// logged and the key stays seen for the run.
namespace Onboarding {

// Runs when the key's callout leaves the screen, once; owners offer their next tip from it.
using CloseAction = std::function<void()>;

bool IsSeen(const QString& key);
// Records the key in the mirror at once and sends the whole document to the core.
void MarkSeen(const QString& key);
// Shows the tip next to the anchor, queues it behind the window's shown tip, or does nothing
// (seen key, or the key already on screen).
void ShowCallout(const QString& key, const QString& title, const QString& text, QWidget* anchor,
                 CloseAction action = {});
// The user has used the feature: seen, no longer queued, its callout closed.
void Complete(const QString& key);
// Withdraws the tip without marking it seen (its control is going); with an anchor, only where
// it points at that control.
void HideCallout(const QString& key, QObject* anchor = nullptr);
// Removes the key's callout, runs its close action, then offers the queue again.
void CloseCallout(const QString& key);
bool IsCalloutAnchoredTo(const QString& key, QObject* widget);
// A live callout points at a control of this top-level window.
bool HasCalloutInWindow(QWidget* window);
// Offers every queued tip once, oldest first; entries whose control is gone or hidden drop out.
void ShowPendingCallouts();

}  // namespace Onboarding
