#pragma once

#include <functional>
#include <mutex>

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QSplitter>
#include <QSplitterHandle>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "gui/session/video-frame.h"

class PresenceState;
class ParticipantTile;
class QLabel;
class QVBoxLayout;
class VideoConferencingRenderer;

// The splitter handle of the hub: a thin line on its right edge, thicker in the accent colour
// while hovered.
class SessionHubSplitterHandle : public QSplitterHandle {
  Q_OBJECT

 public:
  SessionHubSplitterHandle(Qt::Orientation orientation, QSplitter* parent);
  bool IsHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool hovered_ = false;
};

class SessionHubSplitter : public QSplitter {
  Q_OBJECT

 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override;
};

// The session hub: a tile per participant with the camera pictures the renderer pulls, as a
// grid or a large tile above a strip (speaker view); rings and follows the speaker, pins a
// participant, docks the session chat beside the tiles and a session bar under them.
//
// The renderer's frame callback (OnFrames) runs on its timer thread under its lock; it takes
// frame_mutex_, which guards tiles_, participants_ and muted_ against the GUI thread's changes,
// and crosses every change of a tile's mode to the GUI thread as one of the hub's own signals.
class SessionWindow : public QWidget {
  Q_OBJECT

 public:
  using MenuPredicate = std::function<bool(const QString&)>;
  using MenuAction = std::function<void(const QString&, const QPoint&)>;

  // `presence` (not owned, outlives the hub) names the local user's tile.
  SessionWindow(bool viewer, const PresenceState* presence, QWidget* parent = nullptr);
  ~SessionWindow() override;

  void SetChatWidget(QWidget* chat);
  void SetControlBar(QWidget* bar);
  void SetParticipantMenuHandlers(MenuPredicate predicate, MenuAction action);
  void SetParticipant(const QString& session_token, const QString& username, const QString& email);
  void RemoveParticipant(const QString& session_token);
  void ClearParticipants();
  void SetAudioInputState(const QString& session_token, const QString& state);
  void SetChatOpen(bool open);

  // For checks.
  VideoConferencingRenderer* Renderer() const { return renderer_; }
  QList<ParticipantTile*> Tiles() const { return tiles_; }
  QWidget* TileCanvas() const { return canvas_; }
  QWidget* TileArea() const { return area_; }
  QSplitter* Splitter() const { return splitter_; }
  bool IsSpeakerView() const { return speaker_view_; }
  QString PinnedToken() const { return pinned_token_; }
  QString FollowedToken() const { return followed_token_; }
  int ChatWidth() const { return chat_width_; }

 signals:
  void OnShownSignal();
  void OnClosedSignal();
  void ChatToggledSignal(bool open);
  void ViewToggleStateSignal(bool available, bool speaker_view);
  void SetCamInfoSignal(QString session_token, QString id, QString username);
  void HandleLoading(QString session_token, bool start);
  void ShowAvatarSignal(QString session_token, bool show);

 public slots:
  void ToggleView();
  void ToggleChat();

 private slots:
  void AddWebcam();
  void RemoveWebcam();
  void OnSetCamInfoSignal(QString session_token, QString id, QString username);
  void OnHandleLoading(QString session_token, bool start);
  void OnShowAvatarSignal(QString session_token, bool show);
  void OnVoiceScore(QString session_token, double voice_score);
  void OnActiveSpeaker(QString session_token);
  void OnHiddenCount(int hidden);
  void OnTilePinClicked();
  void OnChatSplitterMoved();
  void ApplyFollowedSpeaker();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct ParticipantRecord {
    QString session_token;
    QString username;
    QString email;
    bool muted = false;
  };

  void OnFrames(const VideoFrameCollection& frames);
  int IndexOfParticipant(const QString& session_token) const;
  ParticipantTile* FirstTile(const QString& session_token) const;
  bool SpeakerLayout() const;
  QString FeaturedToken() const;
  bool HasVisibleCamera(const QString& session_token) const;
  void UpdateCanvasRatio();
  void Relayout();
  void ApplyPinMarks();
  void EmitViewToggleState();
  void ApplyMenuHandlers(ParticipantTile* tile);
  void UpdateMinimumWidth();
  void UpdateTitle();

  const bool viewer_;
  const PresenceState* presence_;
  VideoConferencingRenderer* renderer_ = nullptr;
  MenuPredicate menu_predicate_;
  MenuAction menu_action_;
  QList<ParticipantTile*> tiles_;
  QList<ParticipantRecord> participants_;
  QHash<QString, bool> muted_;
  std::mutex frame_mutex_;
  QString active_speaker_token_;
  QString pinned_token_;
  QString followed_token_;
  bool speaker_view_ = false;
  int hidden_count_ = 0;
  QTimer* follow_timer_ = nullptr;
  // Borrowed from the owner, which may delete them first.
  QPointer<QWidget> chat_;
  bool chat_open_ = false;
  int chat_width_ = 360;
  QPointer<QWidget> bar_;
  float canvas_ratio_ = 0.75f;
  QSize tile_size_{240, 180};
  // A close event came since the last show: the hide that follows it needs no close.
  bool closed_ = true;

  QWidget* area_ = nullptr;
  QWidget* canvas_ = nullptr;
  QWidget* tile_layer_ = nullptr;  // the tiles' parent, in the canvas
  QLabel* count_label_ = nullptr;
  SessionHubSplitter* splitter_ = nullptr;
  QWidget* bar_container_ = nullptr;
  QVBoxLayout* bar_layout_ = nullptr;
};
