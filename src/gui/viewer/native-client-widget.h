#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/images/cursor-images.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/stopwatch.h"
#include "common/foundation/timer-event.h"
#include "gui/viewer/cursor-overlay.h"
#include "common/media/video/native-frame-buffer.h"

class NativeClientInputObserver;
class SessionCommandEncoder;

// The presenter's main shared screen, painted with QPainter straight from the frame's memory:
// frames of "ARGB" NativeFrameBuffer fitted into the view between black bars; black while
// nothing is shown and a black 3840 x 2160 picture while the presenter shares only voice. A
// raster widget: a window holding an OpenGL widget is composed with OpenGL at every flush, which
// in software GL costs more than the picture itself. Frames, clears and the audio-only switch
// may come from any thread; painting happens on the GUI thread.
class NativeClientWidget : public QWidget {
  Q_OBJECT

 public:
  // Larger frames are refused: no screen sends them.
  static constexpr uint64_t kMaxFrameWidth = 7680;
  static constexpr uint64_t kMaxFrameHeight = 4320;
  static constexpr unsigned int kAudioOnlyWidth = 3840;
  static constexpr unsigned int kAudioOnlyHeight = 2160;

  struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
  };
  // Rows of a frame whose pixels changed since the frame pushed before it, first to last; none
  // when first > last.
  struct ChangedRows {
    int first = 0;
    int last = -1;
  };

  // `commands` receives the input commands and is not owned; `mainWindow` is the viewer window.
  NativeClientWidget(SessionCommandEncoder* commands, QWidget* mainWindow);
  ~NativeClientWidget() override;

  // Any thread. The view paints from the buffer's memory until the next frame: its owner
  // writes new pixels into it and pushes it again (a new stamp), naming the rows it changed
  // where it knows them, so that only those are painted again; without them, all are.
  void PushFrame(unsigned int width, unsigned int height,
                 rtc::scoped_refptr<NativeFrameBuffer> buffer);
  void PushFrame(unsigned int width, unsigned int height,
                 rtc::scoped_refptr<NativeFrameBuffer> buffer, ChangedRows changed);
  void Clear();
  void SetFrameUpdateEnabled(bool enabled);
  void ShowShareAudioOnlyTexture(bool audioOnly);
  // The size given with the last accepted frame; 0 x 0 before any.
  FrameSize LastFrameSize() const;
  // Whether key combinations with Ctrl, Alt and the Windows key go to the remote side, and the
  // host's operating system; both for the keyboard observer.
  void EnableModifierKeys(bool enabled);
  void SetHostOs(const std::string& hostOs);
  bool ModifierKeysEnabled() const { return modifierKeysEnabled_; }
  std::string HostOs() const;

  // GUI thread. The local cursor shape over the view (null: the default cursor).
  void SetCursorShape(const PointerLook* shape);
  // GUI thread. In spotlight mode a click shows a ripple on the host's screen: the plain
  // pointer shows rather than the shape set above.
  void SetSpotlightMode(bool on);
  bool SpotlightMode() const { return spotlightMode_; }
  // GUI thread. What the other participants do on this screen, drawn by the view's overlay:
  // their cursors with the names mode and the remote screen's width, spotlight clicks,
  // drawings. An empty cursor list removes every remote cursor.
  void SetCursors(const std::vector<RemoteCursor>& cursors, const QString& namesMode,
                  double remoteWidth);
  void SetSpotlights(const std::vector<RemoteSpotlight>& spotlights);
  void SetDrawing(const std::vector<DrawingPoint>& points, bool fades);
  CursorOverlay* Overlay() const { return overlay_; }

  // ---- Input (native-client-widget-input.cpp). ----
  // Mouse moves are sent at most once per this many milliseconds at once; the last of a burst
  // follows this long after it.
  static constexpr int kMouseMoveThrottleMs = 10;
  using FrameCallback = std::function<bool(const Json::Value& keyEvent)>;
  // GUI thread: the key-event interceptor (true = the event went elsewhere); replaces any.
  void SetFrameCallback(FrameCallback callback);
  // Any thread: this user's own desktop is steered by someone else; nothing new is sent.
  void SetSteeredRemotely(bool steered);
  bool SteeredRemotely() const { return steeredRemotely_; }
  // GUI thread: the "modifiers_json" of the latest keyboard event.
  const Json::Value& CurrentModifiers() const { return modifiers_; }
  // GUI thread. The viewer window's key events are routed to the keyboard observer.
  void SetMainWindow(QWidget* window);
  void UnsetMainWindow(QWidget* window);
  // A screen-share window whose foreground state enables the keyboard observer too; the
  // observer runs while the view is shown or a source is attached.
  void AttachInputSource(QWidget* source);
  void DetachInputSource(QWidget* source);
  void SetInputSourceActive(QWidget* source, bool active);
  NativeClientInputObserver* InputObserver() const { return observer_.get(); }

  // Where the picture lies in the view (logical pixels); what the overlay and the input use.
  QRect PictureRect() const { return pictureRect_; }
  // Shown once: the view holds a picture (black until the first frame) and takes frames.
  bool IsInitialized() const { return initialized_; }
  // The picture is drawn pixel for pixel (within 2 pixels of the view's size), else smoothly
  // scaled.
  bool IsNearestFilter() const { return nearest_; }
  // The size of the held picture: the frame's, 3840 x 2160 while audio only, 4 x 4 when black;
  // none before the first show.
  QSize TextureSize() const { return pictureSize_; }
  bool IsAudioOnly() const { return audioOnly_; }
  // Frames painted so far (the black pictures not counted); a frame counts once, at its first
  // paint.
  uint64_t FramesUploaded() const { return framesUploaded_; }
  // What the view paints, without its overlay, in device pixels.
  QImage grabFramebuffer();

 signals:
  void ScaleWindowSignal();
  void ShareAudioOnlyChangedSignal(bool audio_only);
  void FrameUpdateSignal(unsigned int width, unsigned int height,
                         rtc::scoped_refptr<NativeFrameBuffer> buffer);
  void ClearSignal();

 public slots:
  // The keyboard observer's signals (queued from its thread); OnMouseMoved is also called by
  // the mouse filter.
  void OnModifiersJson(const Json::Value& modifiers_json);
  void OnKeyDown(int key, bool special_key, const Json::Value& modifiers_json);
  void OnKeyUp(int key, bool special_key, const Json::Value& modifiers_json);
  void OnKeyPress(int key, const Json::Value& modifiers_json);
  void OnMouseMoved(int x, int y);

 private slots:
  void OnFrameUpdate(unsigned int width, unsigned int height,
                     rtc::scoped_refptr<NativeFrameBuffer> buffer);
  void OnClear();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // False (logged once per refused size) for 0 or a size above the maxima.
  bool AcceptableSize(unsigned int width, unsigned int height);
  // The held picture's size and the filter for it.
  void ResetTexture(int width, int height, bool onlyWhenInitialized);
  void ResetVertices(int width, int height, bool onlyWhenInitialized);
  void SetBlackTexture(bool onlyWhenInitialized);
  // The view's area that shows these rows of the picture, with a margin for the smoothing.
  QRect AreaOfRows(ChangedRows rows) const;
  void UpdateCursor();
  // Input half.
  bool FilterMouse(QEvent* event);
  // Offers a key event to the interceptor; true when it took it.
  bool Intercepted(const Json::Value& keyEvent) const;
  void StartInputObserver();
  void StopInputObserverIfIdle();
  void InputShown();
  void InputHidden();

  rtc::scoped_refptr<NativeFrameBuffer> newestFrame_;
  // A frame accepted and not yet painted.
  bool framePending_ = false;
  SessionCommandEncoder* commands_;
  QWidget* mainWindow_;
  std::unique_ptr<NativeClientInputObserver> observer_;
  mutable std::mutex frameMutex_;
  bool initialized_ = false;
  bool frameUpdateEnabled_ = false;
  std::atomic<bool> audioOnly_{false};
  bool nearest_ = false;
  QRect pictureRect_;
  // Where the picture is drawn: the picture rectangle, half a pixel further when the bars
  // share an odd number of pixels (the picture stays exactly centred).
  QRectF drawnRect_;
  QSize pictureSize_;
  FrameSize lastFrameSize_;
  uint64_t refusedWidth_ = UINT64_MAX;
  uint64_t refusedHeight_ = UINT64_MAX;
  uint64_t framesUploaded_ = 0;
  // The picture is the newest frame (else black), as it was when accepted with this stamp:
  // the same buffer with the same stamp again is not painted again.
  bool showsFrame_ = false;
  int32_t shownStamp_ = 0;
  // Rows changed in pushes not yet taken (any thread writes them under the frame mutex).
  ChangedRows pendingRows_;
  CursorOverlay* overlay_ = nullptr;  // a child of the view
  std::optional<PointerLook> cursorShape_;
  bool spotlightMode_ = false;
  // Input half.
  TimerEvent throttleTimer_{"ThrottleTimerNativeClient"};
  Stopwatch stopwatch_;
  bool shown_ = false;
  int inputSourceCount_ = 0;
  FrameCallback frameCallback_;
  std::atomic<bool> steeredRemotely_{false};
  std::set<int> pressedButtons_;
  std::set<int> pressedKeys_;  // key x 2 + special
  Json::Value modifiers_;
  std::atomic<bool> modifierKeysEnabled_{false};
  mutable std::mutex hostOsMutex_;
  std::string hostOs_;
};
