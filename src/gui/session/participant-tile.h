#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "gui/session/camera-frame-view.h"

class ElidedLabel;
class PresenceState;
class QEnterEvent;
class QMouseEvent;
class QPainter;
class QPushButton;
class SpinnerWidget;

class ParticipantTile;

// The pin, speaking and muted badges over a tile's picture, painted from the tile's state, while
// a child of the tile lies over the picture (otherwise the tile paints them itself). A class of its own: the hub's sheet gives plain QWidgets its
// background.
class TileBadges : public QWidget {
  Q_OBJECT

 public:
  TileBadges(ParticipantTile* tile, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ParticipantTile* tile_;
};

// One participant's place in the session hub: the camera picture in a frame view, or the
// avatar while the camera is off, a spinner while frames are awaited, the speaker's ring, the
// name while hovered, the pin, speaking and muted badges and "More". It decides nothing: the
// hub drives it and hears of clicks through its two signals.
//
// A hub makes a tile per participant and resizes and repaints them all as the grid changes, so
// a tile holds few widgets: the picture's area is a rectangle of the tile (no widget of its
// own), the tile paints the avatar and the badges itself (the badges go to one overlay only
// while the camera view, the ring or the name lies over the picture), and the ring, the name
// and "More" are made the first time they show.
//
// UpdateFrame runs on the renderer's timer thread; everything else on the GUI thread.
class ParticipantTile : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kFrameWidth = 640;
  static constexpr int kFrameHeight = 480;

  // `presence` (not owned, outlives the tile) names the local user.
  explicit ParticipantTile(const PresenceState* presence, QWidget* parent = nullptr);
  ~ParticipantTile() override;

  void Initialize(QSize tile_size, const QString& camera_id, const QString& username);
  void SetSessionToken(const QString& session_token);
  void SetCameraId(const QString& camera_id);
  void SetUsername(const QString& username);
  void SetAvatarUser(const QString& email, const QString& name);
  void SetTileSize(QSize size);
  // Size and place at once (the hub's grid).
  void SetTileGeometry(const QRect& rect);
  void SetMuted(bool muted);
  void SetVoiceScore(double score);
  void SetActiveSpeaker(bool active);
  void MarkPinned();
  void MarkUnpinned();
  void ShowAvatar(bool show);
  void StartLoading();
  void StopLoading();
  // Any thread: copies a 640 x 480 camera frame into the view while the view is attached. The
  // view is made on the GUI thread when the camera shows (ShowAvatar(false)) or its first frame
  // comes; until then the latest frame waits for it.
  void UpdateFrame(const uchar* rgba);
  void SetMenuAvailability(std::function<bool()> available);
  // Draws the avatars of tiles whose size settled, a few per event-loop pass (GUI thread).
  static void QueueAvatarUpdate(ParticipantTile* tile);
  static void UpdatePendingAvatars();
  // Queues the tiles whose size has not changed for the settling delay (GUI thread).
  static void SettleAvatars();

  QString SessionToken() const { return session_token_; }
  QString CameraId() const { return camera_id_; }
  QString Username() const { return username_; }
  bool IsLoading() const { return loading_; }
  bool IsAvatarMode() const { return avatar_mode_; }
  bool IsPinned() const { return pinned_; }
  bool IsActiveSpeaker() const { return active_speaker_; }
  bool IsMuted() const { return muted_; }
  // The name shown while hovered (also the tile's accessible name).
  QString DisplayName() const { return display_name_; }
  // The picture's area in the tile, the tile's colour around it: where the avatar, the camera
  // view and the overlays lie, and what the pointer hovers and clicks.
  QRect ContentRect() const { return content_rect_; }
  // Null until the first camera frame or ShowAvatar(false).
  CameraFrameView* VideoView() const { return view_; }
  // Null until they first show (the name and "More" on the first hover, the ring with the
  // first turn as speaker).
  ElidedLabel* NameLabel() const { return name_; }
  QLabel* RingLabel() const { return ring_; }
  QPushButton* MoreButton() const { return more_; }
  // Null until the tile shows loading (a new tile still loading once the event loop runs).
  SpinnerWidget* Spinner() const { return spinner_; }

 signals:
  void PinCameraSignal();
  void MenuRequestedSignal(QPoint top_right);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  enum Badge { kPin, kPinned, kSpeaking, kMicOff };
  // The pointer entering or leaving the picture's area (the name, the pin badge, "More").
  void SetHovered(bool hovered);
  // A child over the picture: its entering is the pointer entering the area.
  void WatchHover(QWidget* child);
  void UpdateNameLabel();
  void PlaceNameLabel();
  void EnsureName();
  void EnsureRing();
  void EnsureMore();
  // The tile's sheet styles the ring, the name and "More": set as the first of them is made.
  void EnsureSheet();
  void SetBadge(Badge badge, bool shown);
  // Puts the badges in the tile's own paint or, above a child over the picture, in their widget.
  void UpdateBadgeLayer();
  void RepaintBadges();
  void PaintBadges(QPainter& painter) const;
  friend class TileBadges;
  void PlaceRing();
  void PlaceSpinner();
  void UpdateAvatar();
  // Whether the avatar drawn at avatar_size_ is far enough from `content` to be drawn anew.
  bool NeedsNewAvatar(QSize content) const;
  void ApplyAvatarUser();
  // The avatar as an AvatarWidget of avatar_shown_size_ at the picture area's corner would show
  // it: its picture fetched at that size, drawn over it, taking a size without a new picture, or
  // the picture shown stretched until the new one is drawn.
  void FetchAvatar();
  void DrawAvatarPicture();
  void ResizeAvatar(QSize size);
  void StretchAvatar(QSize size);
  // Draws the avatar afresh once the size has not changed for a while.
  void StartAvatarSettle();
  int AvatarPixels() const;
  QRect AvatarRect() const;
  void RaiseOverlays();
  void PlaceBottomBadges();
  void AttachView();
  void DetachView();
  void OnFirstFrame();
  QSize ContentSize() const;

  QString session_token_;
  QString camera_id_;
  QString username_;
  const PresenceState* presence_;
  QString avatar_email_;
  QString avatar_name_;
  bool loading_ = true;
  bool avatar_mode_ = false;
  bool pinned_ = false;
  bool active_speaker_ = false;
  bool muted_ = false;
  QSize avatar_size_;
  QSize tile_size_;
  std::function<bool()> menu_available_;

  QRect content_rect_;
  bool hovered_ = false;
  CameraFrameView* view_ = nullptr;
  // Set after the GUI thread attaches the view and cleared before it detaches it; the timer
  // thread reads only this, never the view's parent.
  std::atomic<bool> view_attached_{false};
  // Showing the camera, the view not made yet: frames wait in pending_frame_ (the latest only)
  // and the first one asks the GUI thread for the view.
  std::atomic<bool> awaiting_view_{true};
  std::mutex pending_mutex_;
  std::vector<uchar> pending_frame_;  // guarded by pending_mutex_
  bool view_asked_ = false;           // guarded by pending_mutex_
  QString display_name_;
  bool styled_ = false;
  bool pin_shown_ = false;
  bool speaking_shown_ = false;
  bool mic_off_shown_ = false;
  bool more_shown_ = false;
  // Made when a badge shows above a child; hidden while the tile paints the badges itself.
  QWidget* badges_ = nullptr;
  bool badges_in_tile_ = false;
  QLabel* ring_ = nullptr;
  ElidedLabel* name_ = nullptr;
  QPushButton* more_ = nullptr;
  SpinnerWidget* spinner_ = nullptr;
  // When the size last changed, plus the settling delay (-1: not waiting); listed while in the
  // waiting tiles' list, which one timer for every tile walks.
  qint64 avatar_settle_due_ms_ = -1;
  bool avatar_settle_listed_ = false;
  bool avatar_made_ = false;
  bool avatar_shown_ = false;
  QSize avatar_shown_size_;
  bool avatar_stretched_ = false;
  int avatar_asked_pixels_ = 0;
  QString avatar_drawn_email_;
  QString avatar_drawn_name_;
  QPixmap avatar_picture_;
  QPixmap avatar_pixmap_;
  QPixmap avatar_scaled_;
};
