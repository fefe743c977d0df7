#pragma once

class QStyle;

// The interface's style, Fusion, owned by the caller. Fusion outlines a check box in the window
// colour darkened, which on the dark scheme's menus hides an empty box: a menu's boxes are
// outlined in the secondary text colour, as the interface's other check boxes are.
QStyle* NewInterfaceStyle();
