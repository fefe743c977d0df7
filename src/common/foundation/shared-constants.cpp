/*
 * Gives the constants declared extern in the header their single definitions, so that including
 * files share one object instead of each holding its own copy.
 */
#include "common/foundation/shared-constants.h"

const QColor CtaGradientMidColor(0xed, 0xeb, 0xfc);

// The ":/" prefix makes Qt look in its resource system, not on disk.
const QString ShareHeadphoneIcon = QStringLiteral(":/share/headphone");

const QString MicSectionId = QStringLiteral("mic");
const QString SpeakerSectionId = QStringLiteral("speaker");
const QString CameraSectionId = QStringLiteral("camera");
const QString AudioProcessingSectionId = QStringLiteral("audio_processing");
const QString AgcOptionId = QStringLiteral("agc_enabled");
const QString DfnOptionId = QStringLiteral("dfn_enabled");
const QString HoldMusicSectionId = QStringLiteral("hold_music");
const QString HoldMusicOptionId = QStringLiteral("hold_music_enabled");

const QString SortAlphabetically = QStringLiteral("alphabetically");
const QString SortByStatus = QStringLiteral("status");

// Not const: it starts as a null QString, so a read before the first assignment gets empty text.
QString InputDesktopName;

const QString QualityBadgeHd = QStringLiteral("HD");
const QString QualityBadgeMd = QStringLiteral("MD");
const QString QualityBadgeSd = QStringLiteral("SD");
