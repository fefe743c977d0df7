#pragma once

#include <QLabel>
#include <QString>

// A label that keeps a full text and shows it shortened with an ellipsis on the right to fit
// its width. Plain text only: the texts come from peers (application titles).
class NCElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit NCElidedLabel(QWidget* parent = nullptr);
  ~NCElidedLabel() override;

  void SetFullText(const QString& text);
  QString FullText() const { return full_text; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString full_text;
};
