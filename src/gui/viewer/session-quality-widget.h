#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/toolkit/themed-widget.h"

class Menu;
class PushButton;
class QAction;

// The video quality control of a session bar: a badge ("HD", "MD", "SD") on a button whose menu
// offers "Best image", "Compromise" and "Best performance". It only shows the choice and
// announces it; its owner decides where the message goes.
class NCSessionQualityWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit NCSessionQualityWidget(QWidget* parent = nullptr);
  ~NCSessionQualityWidget() override;

  // Announces the choice (OutMessageSignal) and shows it.
  void SetQuality(const QString& quality);
  // Shows the choice without announcing it.
  void SelectQuality(const QString& quality);
  void ResetQualityMenu();
  void SetPresenterName(const QString& name);
  // "native_client"/"session_quality" of the configuration; empty when absent or not a string.
  static QString ConfiguredQuality();
  void ApplyConfiguredQuality();
  void ShowConfiguredQuality();
  void SetBadge(const QString& text);
  static QPixmap RenderTextBadge(const QString& text, const QColor& colour, const QSize& size);
  // The largest pixel size, 16 down to 6, at which the text fits the size (6 when none does).
  static int BadgePixelSize(const QString& text, const QSize& size);

  QString BadgeText() const { return badge_text; }
  Menu* QualityMenu() const { return quality_menu; }
  PushButton* QualityButton() const { return quality_button; }
  // "Best image", "Compromise", "Best performance", in menu order.
  QList<QAction*> Entries() const;

 signals:
  void OutMessageSignal(Json::Value data);
  void OutSessionQualitySignal(QString quality);
  void MenuShownSignal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  void ApplyTheme() override;

 private slots:
  void ShowMenu();

 private:
  // Bold on the entry of the value (anything unknown is "best_performance"); its badge.
  void MarkQuality(const QString& quality);

  QString badge_text;
  PushButton* quality_button = nullptr;
  Menu* quality_menu = nullptr;
  QAction* best_image_action = nullptr;
  QAction* compromise_action = nullptr;
  QAction* best_performance_action = nullptr;
};
