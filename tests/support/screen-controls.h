#pragma once

// Controls found on a picture of the screen, wherever the program's layout put them.

#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

namespace testsupport {

// The framed push buttons inside `area` of `screen`, top to bottom and left to right: a frame is
// a run of one colour at least 20 px long that differs from the rows above and below it (its top
// border), and the same run of the same colour 20 to 60 px lower (its bottom border). Rounded
// corners are left out, so a rectangle is a little narrower than its button.
std::vector<QRect> FramedButtons(const QImage& screen, const QRect& area);

// The first button of the lowest row of framed buttons in `area`; empty when there is none.
QRect LowestRowFirstButton(const QImage& screen, const QRect& area);

// The bounding box of the rightmost mark inside `band`: the pixels unlike `band`'s right edge
// colour on each row, in the last group of columns (gaps of at most 2 px); empty when none.
QRect RightmostMark(const QImage& screen, const QRect& band);

// Whether `picture` holds a pixel within a small distance of `colour` (summed over the channels).
bool HasColour(const QImage& picture, const QColor& colour, int distance = 12);

// The centre of the widest run of one saturated colour, at least 80 px long and the same 6 px
// lower (a push button, not a field's focus frame); none when there is no such run.
std::optional<QPoint> WidestButton(const QImage& picture);

// The session hub's docked chat on `screen`, the hub's window at `hub`: right of the splitter,
// from the hub's top down to its bar. Its left edge is where, scanning left along the middle row
// (the bars' popups may cover the top), the chat's background ends; the column just left of it
// keeps one colour (the tiles' area or the dividing line) down to the bar. The pixels inside
// `covered` (other windows lying over the hub: a participant's pointer and its name, a tip) are
// passed over, whatever their colour. Empty when not found.
QRect HubChatColumn(const QImage& screen, const QRect& hub, const std::vector<QRect>& covered = {});
// The chat's message list, where new entries show: the column above the send zone (its
// separator, two 10 px margins, the 28 px buttons, 10 px and the 96 px editor), without its top
// 60 px, which the floating bar's notices may cover.
QRect HubChatMessages(const QRect& chat);
// The send zone's row of buttons under the message list (code, emoji, ..., file at the right).
QRect HubChatButtonRow(const QRect& chat);

}  // namespace testsupport
