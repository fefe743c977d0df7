#pragma once

#include <QColor>
#include <QString>

// Texts and values that several windows share: identifiers between widgets, a colour and a
// resource path. One object of each for the whole program, read only.

// Middle stop of the call-to-action button's rotating border while not filled.
extern const QColor CtaGradientMidColor;

// Icon of the split share button.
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

// Contact-list sort modes, as the sort menu sends them.
extern const QString SortAlphabetically;
extern const QString SortByStatus;

// Badges of the video-quality entries and of the quality button.
extern const QString QualityBadgeHd;
extern const QString QualityBadgeMd;
extern const QString QualityBadgeSd;
