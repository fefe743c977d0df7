#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Objects shared by several parts of the program: one of each for the whole process, made at
// static initialisation. InputDesktopName is state of its owner;
// everything else is read only.

// Middle stop of the call-to-action button's rotating border while not filled.
extern const QColor CtaGradientMidColor;

extern const QString ShareHeadphoneIcon;

// Sections and options of the session bars' device menus.
extern const QString MicSectionId;
extern const QString SpeakerSectionId;
extern const QString CameraSectionId;
extern const QString AudioProcessingSectionId;
extern const QString AgcOptionId;
extern const QString DfnOptionId;
extern const QString HoldMusicSectionId;
extern const QString HoldMusicOptionId;

// Contact-list sort modes.
extern const QString SortAlphabetically;
extern const QString SortByStatus;

// The current input desktop; set and read on the main thread only.
extern QString InputDesktopName;

// Video-quality badges.
extern const QString QualityBadgeHd;
extern const QString QualityBadgeMd;
extern const QString QualityBadgeSd;
