/*
 * Maps palette entries to colour strings for the active scheme and tells subscribers when that
 * scheme changes. SetScheme stores the new value before it emits, so callbacks that ask Color or
 * ResolveTokens already get the new colours. ResolveTokens goes through Color for each token,
 * which makes kPalette the one place where values are kept.
 */
#include "gui/toolkit/color-manager.h"

#include <QElapsedTimer>

#include "common/foundation/log-message.h"

namespace {

struct Entry {
  const char* light;
  const char* dark;
};

// Indexed by PaletteColor, so the rows must keep the enum's order: Accent is 5 and finds "#7848df"
// and "#7f5be8". The assertion below catches a wrong count, not swapped rows.
constexpr Entry kPalette[] = {
    {"#2e383d", "#e6edf3"}, {"#625d70", "#9aa4ad"}, {"#ffffff", "#1e1f22"},
    {"#f0f0f0", "#202123"}, {"#dadada", "#3a3d42"}, {"#7848df", "#7f5be8"},
    {"#7f5be8", "#a694f1"}, {"#c4bbf7", "#4a4470"}, {"#dc2626", "#dc2626"},
    {"#ef4444", "#ef4444"}, {"#fca5a5", "#fca5a5"}, {"#16a34a", "#4ade80"},
    {"#525252", "#d4d4d4"}, {"#171717", "#fafafa"}, {"#e5e5e5", "#404040"},
    {"#e8e8ec", "#404040"}, {"#4b5563", "#9ca3af"}, {"#6b7280", "#d1d5db"},
    {"#eceef1", "#35373b"}, {"#e0e3e7", "#43464b"}, {"#ef4444", "#ff6b6b"},
    {"#f6f4fe", "#35373b"}, {"#ddd9fb", "#4a3f82"}, {"#c4bbf7", "#9aa4ad"},
    {"#7848df", "#7f5be8"}, {"#7848df", "#7f5be8"}, {"#ddd9fb", "#3f3a63"},
};
constexpr int kPaletteSize = static_cast<int>(sizeof(kPalette) / sizeof(kPalette[0]));
static_assert(kPaletteSize == SpinnerTrack + 1);

struct Token {
  const char* text;
  PaletteColor color;
};

// A token that begins a longer one comes after it, so "@accentHover" is never read as
// "@accent" followed by "Hover".
constexpr Token kTokens[] = {
    {"@textPrimary", TextPrimary},
    {"@textSecondary", TextSecondary},
    {"@surface", Surface},
    {"@panel", Panel},
    {"@border", Border},
    {"@accentHover", AccentHover},
    {"@accentDisabled", AccentDisabled},
    {"@accent", Accent},
    {"@criticalHover", CriticalHover},
    {"@criticalDisabled", CriticalDisabled},
    {"@critical", Critical},
    {"@success", Success},
    {"@neutralTextHover", NeutralTextHover},
    {"@neutralText", NeutralText},
    {"@neutralBorder", NeutralBorder},
    {"@neutralHoverBg", NeutralHoverBg},
    {"@controlBgHover", ControlBgHover},
    {"@controlBg", ControlBg},
    {"@switchTrackChecked", SwitchTrackChecked},
    {"@switchTrack", SwitchTrack},
    {"@switchThumbChecked", SwitchThumbChecked},
    {"@switchThumb", SwitchThumb},
    {"@error", Error},
};

ColorManager* instance = nullptr;

}  // namespace

ColorManager* ColorManager::Instance() {
  // Created on first use without a lock, which relies on the main-thread rule.
  if (!instance) instance = new ColorManager();
  return instance;
}

ColorManager::ColorManager() { VLOG(kLogVerbose) << "ColorManager: create"; }

ColorManager::~ColorManager() { VLOG(kLogVerbose) << "ColorManager: destroy"; }

void ColorManager::SetScheme(int scheme) {
  if (scheme == 0) scheme = kLight;
  if (scheme == scheme_) return;
  scheme_ = scheme;
  VLOG(kLogInfo) << "ColorManager: active scheme is now " << (scheme == kDark ? "dark" : "light");
  // Directly connected slots run inside the emit, so the time covers their restyling.
  QElapsedTimer timer;
  timer.start();
  emit ThemeChanged();
  VLOG(kLogInfo) << "ColorManager: re-theme took " << timer.elapsed() << " ms";
}

QString ColorManager::Color(PaletteColor color) const {
  const int index = static_cast<int>(color);
  // The int overload casts whatever it is given, so the index can lie outside the table.
  if (index < 0 || index >= kPaletteSize) return QStringLiteral("#000000");
  return QString::fromLatin1(scheme_ == kDark ? kPalette[index].dark : kPalette[index].light);
}

QString ColorManager::ResolveTokens(const QString& sheet) const {
  QString resolved = sheet;
  if (!resolved.contains(QLatin1Char('@'))) return resolved;
  // Each pass replaces one token throughout the sheet, in table order. The inserted "#rrggbb" has
  // no "@", so a later pass can't match it. In the light scheme "@accentHover" becomes "#7f5be8";
  // with "@accent" first it would end as "#7848dfHover".
  for (const Token& token : kTokens) {
    resolved.replace(QLatin1String(token.text), Color(token.color));
  }
  return resolved;
}

void ColorManager::Subscribe(QObject* context, std::function<void()> callback, bool callNow) {
  ColorManager* colors = Instance();
  // An empty callback would throw on the first change: there is nothing to run.
  if (!callback) return;
  // Tying the connection to the context ends it when the context is destroyed, so the callback may
  // use that object.
  connect(colors, &ColorManager::ThemeChanged, context, callback);
  if (callNow) callback();
}
