#pragma once

#include <map>

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/capture/sharing-types.h"

// Registers the overlays' pictures (":/draw/...", ":/control/cursor", ":/spotlight/..."); any
// number of calls.
void InitOverlayResources();

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

// A stack whose size is that of the page shown, so the window follows the picture's size
// instead of keeping the largest page's.
class CurrentPageStack : public QStackedWidget {
 public:
  using QStackedWidget::QStackedWidget;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// One participant's pointer over the local screen: arrow, real-cursor placeholder, pen or
// eraser, with the name below and to the right. The platform places the window.
class MouseWidget : public QWidget {
  Q_OBJECT

 public:
  struct CursorPage {
    QLabel* label = nullptr;  // owned by the page stack
    int hotspot_x = 0;        // logical pixels from the picture's top-left
    int hotspot_y = 0;
    int page_index = -1;
  };
  using ToolPage = CursorPage;

  static constexpr char kDisplayCursors[] = "display_cursors";
  static constexpr char kAlwaysDisplayCursors[] = "always_display_cursors";
  static constexpr char kAlwaysHideCursors[] = "always_hide_cursors";
  static constexpr int kNameShownMs = 1000;
  static constexpr int kNameFadeMs = 500;

  MouseWidget(const QString& session_token, const QString& username, const QColor& colour,
              const QString& display_mode, bool hidden_by_privileges, QWidget* parent);
  ~MouseWidget() override;

  virtual void SetCursorImage(const MouseCursor& cursor, int cursor_id) = 0;
  virtual void ResetPage() = 0;
  // x, y in desktop pixels (the primary monitor's top-left at the origin).
  virtual void Move(int x, int y) = 0;
  virtual void Raise() = 0;
  virtual void Dim() = 0;
  virtual bool IsRaised() = 0;
  virtual void AdjustSize() = 0;
  virtual void Show() = 0;
  virtual void SetHidden(bool hidden) = 0;
  virtual void SetDrawMode(bool draw) = 0;
  virtual void ShowEraser(bool eraser) = 0;
  virtual void SetExcludedFromCapture(bool excluded);

  void SetInteractionMode(const Json::Value& mode);
  void SetDisplayMode(const QString& mode);
  void SetPlainLook(bool plain);
  void SetUsername(const QString& name);
  QString Username() const;
  QString GetTool() const;
  bool IsShowingSystemCursor() const;

  const QString& SessionToken() const { return session_token_; }
  const QColor& Colour() const { return colour_; }
  const Json::Value& InteractionMode() const { return interaction_mode_; }
  bool HiddenByPrivileges() const { return hidden_by_privileges_; }
  void SetHiddenByPrivileges(bool hidden) { hidden_by_privileges_ = hidden; }
  bool ExcludedFromCapture() const { return excluded_from_capture_; }
  const QString& DisplayMode() const { return display_mode_; }
  int CurrentCursorId() const { return current_cursor_id_; }
  // The shown page's hotspot in logical pixels.
  QPoint ShownHotspot() const;
  QLabel* NameLabel() const { return name_label_; }
  // The name label's opacity as the effect holds it; 1 without an effect.
  double NameOpacity() const;

  // The picture tinted in the colour: each channel × colour channel / 255, alpha kept.
  static QImage Tint(const QImage& picture, const QColor& colour);

 protected:
  bool event(QEvent* event) override;
  void ApplyDisplayMode();
  // The fade timer's timeout starts the name's fade.
  void ConnectFadeTimer();
  // Renders the icon in the colour into a hidden label; hotspot y counted from the bottom.
  void AddToolPage(ToolPage& page, const QString& tool);
  virtual void RerenderArrowPage() = 0;
  // Called when the name's visibility may have changed (shape without a compositor).
  virtual void NameVisibilityChanged() {}
  bool PenShown() const;
  bool EraserShown() const;

  QString session_token_;
  QColor colour_;
  QGraphicsOpacityEffect* opacity_effect_ = nullptr;
  QPropertyAnimation* fade_animation_ = nullptr;
  QTimer* fade_timer_ = nullptr;
  std::map<int, CursorPage> pages_;
  int current_cursor_id_ = -1;
  QImage arrow_picture_;
  bool plain_look_ = false;
  CurrentPageStack* page_stack_ = nullptr;
  QLabel* name_label_ = nullptr;
  QString display_mode_;
  float raised_opacity_ = 1.0f;
  float dimmed_opacity_ = 0.5f;
  bool hidden_by_privileges_ = false;
  bool excluded_from_capture_ = false;
  Json::Value interaction_mode_;
  ToolPage pen_page_;
  ToolPage eraser_page_;

 private slots:
  void LaunchOpacityAnimation();
};
