#pragma once

#include <QFont>
#include <QString>

#include "common/foundation/singleton.h"

// The interface fonts: the system's general font at a size given in pixels, which becomes
// pixels x 0.75 points, truncated (13 px -> 9 pt, 16 px -> 12 pt).
class FontManager : public Singleton<FontManager> {
 public:
  static FontManager* Instance();
  ~FontManager() override;

  static QFont BoldFont(int pixelSize);      // weight 700
  static QFont SemiBoldFont(int pixelSize);  // weight 600
  static QFont RegularFont(int pixelSize);   // weight 400
  static QString FontFamily();

 private:
  FontManager();
};
