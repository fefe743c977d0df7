/*
 * Reads the desktop's light or dark preference on request and reports later changes to a receiver.
 * A read asks the settings portal over GIO and falls back on the palette; changes arrive through
 * QtDBus and an event filter, both in DesktopSchemeFollower. The two sides share explicitScheme:
 * while it is not 0 the follower reports nothing, and clearing it makes SetExplicitColorScheme
 * read the desktop afresh.
 */
#include "gui/toolkit/desktop-color-scheme.h"

// Before Qt's headers, whose "signals" keyword clashes with a GIO member name.
#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>

#include <utility>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr int kPortalTimeoutMs = 1000;

int explicitScheme = 0;

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
int FromPortalValue(unsigned value) {
  // The two numberings are crossed: the portal's 1 (dark) becomes 2 and its 2 (light) becomes 1.
  // An unknown value such as 3 counts as no preference.
  switch (value) {
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

// Reacts to the portal's change signal and, without a portal, to palette changes.
class DesktopSchemeFollower : public QObject {
  Q_OBJECT

 public:
  DesktopSchemeFollower(QObject* parent, std::function<void(int)> receiver, bool portalAnswers)
      : QObject(parent), receiver_(std::move(receiver)), portalAnswers_(portalAnswers) {
    if (!QDBusConnection::sessionBus().connect(
            kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
            SLOT(SettingChanged(QDBusMessage)))) {
      VLOG(kLogInfo) << "DesktopColorScheme: the settings portal's changes are not followed "
                        "(no session bus)";
    }
    // A filter on the application object also sees events bound for other objects, hence the test
    // of `watched` in eventFilter.
    qGuiApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange &&
        !portalAnswers_ && explicitScheme == 0) {
      receiver_(ReadPaletteColorScheme());
    }
    return QObject::eventFilter(watched, event);
  }

 private slots:
  void SettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != kAppearance ||
        arguments[1].toString() != kColorSchemeKey) {
      return;
    }
    // The value may sit in several nested variants; they are peeled off until something else
    // appears.
    QVariant inner = arguments[2];
    while (inner.userType() == qMetaTypeId<QDBusVariant>()) {
      inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    // A value of another type is ignored and portalAnswers_ stays as it was.
    if (inner.userType() != QMetaType::UInt) return;
    const int scheme = FromPortalValue(inner.toUInt());
    // Recorded before the explicit scheme is tested, so that palette changes are judged by the
    // portal's latest word once that scheme is cleared.
    portalAnswers_ = scheme != 0;
    if (explicitScheme != 0) return;
    // When the portal withdraws its preference, the palette's scheme is reported at once.
    receiver_(scheme != 0 ? scheme : ReadPaletteColorScheme());
  }

 private:
  std::function<void(int)> receiver_;
  bool portalAnswers_;
};

}  // namespace

int ReadPortalColorScheme() {
  // GIO rather than QtDBus: this runs before the application object exists.
  GError* error = nullptr;
  // Returns a reference of our own to a shared connection, released once the call below is done.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return 0;
  }
  // Blocks the caller for up to kPortalTimeoutMs. The call takes over the floating parameter
  // tuple, so only the reply needs freeing.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalService, kPortalPath, kSettingsInterface, "Read",
      g_variant_new("(ss)", kAppearance, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return 0;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // Read wraps the value in one more variant than ReadOne does.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    // The inner value comes with its own reference, so the wrapper can be released before the next
    // turn.
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  int scheme = 0;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    scheme = FromPortalValue(g_variant_get_uint32(value));
  }
  if (value) g_variant_unref(value);
  return scheme;
}

int ReadPaletteColorScheme() {
  if (!qGuiApp) return 0;
  // Lightness runs from 0 to 255: a window colour of 127 counts as dark (2), one of 128 as light
  // (1).
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? 2 : 1;
}

int ReadDesktopColorScheme() {
  const int portal = ReadPortalColorScheme();
  return portal != 0 ? portal : ReadPaletteColorScheme();
}

void SetExplicitColorScheme(int scheme) {
  explicitScheme = scheme == ColorManager::kLight || scheme == ColorManager::kDark ? scheme : 0;
  const int active = explicitScheme != 0 ? explicitScheme : ReadDesktopColorScheme();
  // An unknown desktop scheme leaves the active one in place.
  if (active != 0) ColorManager::Instance()->SetScheme(active);
}

int ExplicitColorScheme() { return explicitScheme; }

void FollowDesktopColorScheme(QObject* context, bool portalAnswers,
                              std::function<void(int)> receiver) {
  if (!qGuiApp) return;
  // The context owns the follower as its QObject parent, so deleting the context ends the
  // following.
  new DesktopSchemeFollower(context, std::move(receiver), portalAnswers);
}

#include "desktop-color-scheme.moc"
