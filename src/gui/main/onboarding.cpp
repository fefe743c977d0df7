#include "gui/main/onboarding.h"

#include <utility>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/callout.h"

namespace {

struct PendingCallout {
  QString key;
  QString title;
  QString text;
  QPointer<QWidget> anchor;
  Onboarding::CloseAction action;
};

// Process-wide, main thread only; never freed, so nothing runs after the application is gone.
struct Tables {
  QHash<QString, QPointer<Callout>> shown;
  QHash<QString, Onboarding::CloseAction> closeActions;
  QList<PendingCallout> pending;
};

Tables& State() {
  static Tables* tables = new Tables();
  return *tables;
}

// The key's callout while it lives; null for none or a destroyed one.
Callout* LiveCallout(const QString& key) {
  const auto found = State().shown.constFind(key);
  return found == State().shown.constEnd() ? nullptr : found.value().data();
}

// The widget and every parent up to its window are shown. While a window hides, Qt marks the
// window hidden first and then its children one after another: a control not reached yet still
// says it is visible although its window is going (or being destroyed).
bool OnScreen(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (!widget->isVisible()) return false;
    if (widget->isWindow()) return true;
  }
  return false;
}

Json::Value SeenList() {
  const Json::Value seen = ConfigManager::Instance()->Setting("onboarding", "seen");
  return seen.isArray() ? seen : Json::Value(Json::arrayValue);
}

}  // namespace

namespace Onboarding {

bool IsSeen(const QString& key) {
  const std::string bytes = key.toStdString();
  for (const Json::Value& element : SeenList()) {
    if (element.isString() && element.asString() == bytes) return true;
  }
  return false;
}

void MarkSeen(const QString& key) {
  if (IsSeen(key)) return;
  Json::Value change(Json::objectValue);
  Json::Value& seen = change["onboarding"]["seen"] = SeenList();
  seen.append(key.toStdString());
  // The mirror keeps the key even when the core cannot be told: the tip stays hidden for the
  // run, and the next save of the document carries it.
  if (!ConfigManager::Instance()->SendChanges(change, /*needConfirmation=*/false,
                                              /*keepOnFailure=*/true)) {
    VLOG(kLogError) << "Onboarding: saving " << key.toStdString() << " as seen failed";
  }
}

void ShowCallout(const QString& key, const QString& title, const QString& text, QWidget* anchor,
                 CloseAction action) {
  if (!anchor || IsSeen(key) || LiveCallout(key)) return;
  Tables& state = State();
  QWidget* window = anchor->window();
  if (HasCalloutInWindow(window)) {
    for (PendingCallout& entry : state.pending) {
      if (entry.key != key) continue;
      entry.title = title;
      entry.text = text;
      entry.anchor = anchor;
      entry.action = std::move(action);
      return;
    }
    state.pending.append({key, title, text, anchor, std::move(action)});
    return;
  }
  auto* callout = new Callout(title, text, window);
  state.shown.insert(key, callout);
  if (action) state.closeActions.insert(key, std::move(action));
  QObject::connect(callout, &Callout::ClosedSignal, callout, [key] {
    MarkSeen(key);
    CloseCallout(key);
  });
  callout->ShowAnchored(anchor);
}

void Complete(const QString& key) {
  MarkSeen(key);
  State().pending.removeIf([&key](const PendingCallout& entry) { return entry.key == key; });
  CloseCallout(key);
}

void HideCallout(const QString& key, QObject* anchor) {
  State().pending.removeIf([&](const PendingCallout& entry) {
    return entry.key == key && (!anchor || (entry.anchor && entry.anchor.data() == anchor));
  });
  Callout* callout = LiveCallout(key);
  if (!callout) return;
  QWidget* pointsAt = callout->Anchor();
  if (!anchor || (pointsAt && pointsAt == anchor)) CloseCallout(key);
}

void CloseCallout(const QString& key) {
  Tables& state = State();
  if (state.shown.contains(key)) {
    const QPointer<Callout> callout = state.shown.take(key);
    if (callout) {
      callout->hide();
      callout->deleteLater();
    }
  }
  const CloseAction action = state.closeActions.take(key);
  if (action) action();
  ShowPendingCallouts();
}

bool IsCalloutAnchoredTo(const QString& key, QObject* widget) {
  Callout* callout = LiveCallout(key);
  return callout && callout->Anchor() == widget;
}

bool HasCalloutInWindow(QWidget* window) {
  for (const QPointer<Callout>& callout : std::as_const(State().shown)) {
    if (!callout) continue;
    QWidget* anchor = callout->Anchor();
    if (anchor && anchor->window() == window) return true;
  }
  return false;
}

void ShowPendingCallouts() {
  const QList<PendingCallout> queue = std::exchange(State().pending, {});
  for (const PendingCallout& entry : queue) {
    if (!entry.anchor || !OnScreen(entry.anchor)) continue;
    ShowCallout(entry.key, entry.title, entry.text, entry.anchor, entry.action);
  }
}

}  // namespace Onboarding
