#pragma once

#include <QString>

#include "gui/toolkit/labels.h"

// The toolkit's eliding label for texts that come from peers (application titles): plain text
// only, and free to shrink in a layout to a single pixel, since the shown text follows the width.
class NCElidedLabel : public ElidedLabel {
  Q_OBJECT

 public:
  explicit NCElidedLabel(QWidget* parent = nullptr);
  ~NCElidedLabel() override;

  void SetFullText(const QString& text) { SetText(text); }
  QString FullText() const { return text(); }
};
