#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Objects shared by several parts of the program: one of each for the whole process, made at
// static initialisation. The containers and InputDesktopName are state of their owners, who
// guard them; everything else is read only.

// Screen sharing: applications configured as private, those revealed for this session, and
// the application id of each process id.
extern std::set<std::string> PrivateAppIds;
extern std::set<std::string> RevealedAppIds;
extern std::map<uint32_t, std::string> AppIdByProcessCache;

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
