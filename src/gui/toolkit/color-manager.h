#pragma once

#include <QObject>

// The active colour scheme of the interface: 1 light, 2 dark.
class ColorManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLight = 1;
  static constexpr int kDark = 2;

  static ColorManager* Instance();

  int Scheme() const { return scheme_; }
  // 0 counts as light; an unchanged value does nothing.
  void SetScheme(int scheme);

 signals:
  void ThemeChangedSignal();

 private:
  ColorManager() = default;
  int scheme_ = kLight;
};
