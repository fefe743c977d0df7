#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "common/foundation/singleton.h"

// The 27 named colours of the palette; each has a light and a dark value, and all but Icon,
// IconHover, SpinnerArc and SpinnerTrack are also style-sheet tokens ("@surface").
enum PaletteColor : int {
  TextPrimary = 0,
  TextSecondary,
  Surface,
  Panel,
  Border,
  Accent,
  AccentHover,
  AccentDisabled,
  Critical,
  CriticalHover,
  CriticalDisabled,
  Success,
  NeutralText,
  NeutralTextHover,
  NeutralBorder,
  NeutralHoverBg,
  Icon,
  IconHover,
  ControlBg,
  ControlBgHover,
  Error,
  SwitchTrack,
  SwitchTrackChecked,
  SwitchThumb,
  SwitchThumbChecked,
  SpinnerArc,
  SpinnerTrack,
};

// The single source of colour of the interface: the active scheme (1 light, 2 dark), the
// palette's colours for it, style sheets with tokens resolved, and the theme-change signal.
// Main thread only.
class ColorManager : public QObject, public Singleton<ColorManager> {
  Q_OBJECT

 public:
  static constexpr int kLight = 1;
  static constexpr int kDark = 2;

  static ColorManager* Instance();
  ~ColorManager() override;

  int Scheme() const { return scheme_; }
  bool IsDark() const { return scheme_ == kDark; }
  // 0 counts as light; an unchanged value does nothing.
  void SetScheme(int scheme);

  // "#rrggbb" of the entry in the active scheme; "#000000" outside the palette.
  QString Color(PaletteColor color) const;
  QString Color(int color) const { return Color(static_cast<PaletteColor>(color)); }
  // The sheet with every known "@token" replaced; other "@names" stay as written.
  QString ResolveTokens(const QString& sheet) const;

  // Runs the callback on every theme change while `context` lives; with callNow also at once.
  static void Subscribe(QObject* context, std::function<void()> callback, bool callNow);

 signals:
  void ThemeChanged();

 private:
  ColorManager();
  int scheme_ = kLight;
};
