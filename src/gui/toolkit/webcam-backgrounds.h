#pragma once

#include <QString>

// The built-in webcam backgrounds; any other non-empty path is a picture (a resource or a file).
inline const QString kNoneBackground = QStringLiteral(":/webcam_backgrounds/none");
inline const QString kBlurBackground = QStringLiteral(":/webcam_backgrounds/blur");
inline const QString kDefaultPictureBackground =
    QStringLiteral(":/webcam_backgrounds/beach_1_full");

// True for a picture background, the built-in one included.
inline bool IsImageBackground(const QString& path) {
  return !path.isEmpty() && path != kNoneBackground && path != kBlurBackground;
}
