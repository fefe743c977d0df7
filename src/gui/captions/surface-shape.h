#pragma once

class QWidget;

// Without a compositing manager the translucent margin of a floating surface shows black: the
// window is cut to its card. With one the whole window shows, shadow included.
void CutToSurfaceUnlessComposited(QWidget* window);
