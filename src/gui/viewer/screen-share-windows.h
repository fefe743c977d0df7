#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include "common/foundation/images/cursor-images.h"
#include "gui/viewer/cursor-overlay.h"
#include "gui/viewer/share-window-bar.h"

class NativeClientWidget;
class QWindow;
class ScreenShareSource;
class ScreenShareWindow;
class SessionBarFrame;
class SessionCommandEncoder;

// One element of ScreenShareWindows::ShareKeys.
struct ShareKeyRecord {
  QString key;
  QString title;
  bool windowOpen = false;
  bool extraShare = false;
};

// Keeps one window for every screen shared in the viewed session, and only one: a presenter's
// main share opens as soon as the presenter is listed, an extra share (a further screen, window or
// portion) when its first frame is ready. Decides titles, closing and staying closed, carries the
// participants' cursors and the session bar's commands into a window and the viewer's filtered
// input out of it as session commands. Main thread only.
//
// Keys: the presenter's session token for a main share, token "/" share_id for an extra one.
class ScreenShareWindows : public QObject {
  Q_OBJECT

 public:
  explicit ScreenShareWindows(QObject* parent = nullptr);
  ~ScreenShareWindows() override;

  // Neither is owned.
  void SetEncoderAndView(SessionCommandEncoder* encoder, NativeClientWidget* view);
  void SetBarProvider(ShareWindowBarProvider provider);
  void SetPlacementProvider(ShareWindowPlacementProvider provider);
  void SetToolBarShown(bool shown);

  // Session messages.
  void SetPresenters(const Json::Value& presenters);
  void SetScreenShares(const QString& session_token, const Json::Value& shares);
  void SetShareInfo(const QString& session_token, const Json::Value& info);

  // The 40 ms pull: every ready source but the host's main share, then the ids still registered.
  void OnFrame(const ScreenShareSource& source);
  void SyncWithSources(const std::vector<std::string>& ids);

  QList<ShareKeyRecord> ShareKeys() const;
  bool ShowScreen(const QString& key);
  void ShowQuality(const QString& session_token, const QString& quality);
  QList<ScreenShareWindow*> VisibleWindows() const;
  bool OwnsWindowHandle(const QWindow* window) const;
  QString FindShareKey(const QString& session_token, const QString& share_id) const;

  // Routing (screen-share-windows-routing.cpp).
  void SetCursors(const QString& key, const std::vector<RemoteCursor>& cursors,
                  const QString& display_mode, double reference_width);
  void SetSpotlights(const QString& key, const std::vector<RemoteSpotlight>& spotlights);
  void SetDrawing(const QString& key, const std::vector<DrawingPoint>& drawing, bool fades);
  void SetCursorShape(const QString& session_token, const std::optional<PointerLook>& picture);
  void SetSteeredRemotely(bool steered);
  // The main view's keyboard event for the active screen window; false when none is active.
  bool ForwardToActiveWindow(const Json::Value& event);

  // Key helpers.
  static QString SourceKey(const ScreenShareSource& source);
  static QString SessionTokenOfKey(const QString& key);
  static bool IsExtraScreenKey(const QString& key);
  // What follows the last "-screen-" of the part after the first "/", or empty.
  static QString ScreenPartOfKey(const QString& key);
  static QString PressedInputId(const Json::Value& event);

  // For tests: the window of a key, or null.
  ScreenShareWindow* WindowOf(const QString& key) const;
  SessionBarFrame* BarFrameOf(const QString& key) const;

 signals:
  void PresentersChangedSignal();
  void SpotlightPressedSignal(int btn);
  void PresenterQualityAskedSignal(const QString& session_token, const QString& quality);

 private:
  struct ShareWindowEntry {
    ScreenShareWindow* window = nullptr;
    std::string shareId;
    QPointer<SessionBarFrame> barFrame;
    QString presenterName;
  };

  ScreenShareWindow* OpenWindow(const QString& key, const QString& presenter_name);
  ScreenShareWindow* OpenExtraScreenWindow(const QString& key, const QString& presenter_name);
  void UpdateWindowTitle(const QString& key);
  void RemoveWindow(const QString& key);
  void OnClosedByUser(const QString& key, ScreenShareWindow* window);
  void OnQualityAsked(const QString& session_token, const QString& quality);
  void Place(ScreenShareWindow* window);
  bool HasSource(const QString& key) const;
  bool IsPresenter(const QString& key) const { return presenters_.count(key) > 0; }
  // Routing.
  void ConnectRouting(const QString& key, ScreenShareWindow* window);
  void OnMouseInput(const QString& key, const Json::Value& input);
  void OnActiveChanged(const QString& key, ScreenShareWindow* window, bool active);
  void ForwardInput(const QString& key, const Json::Value& event);

  SessionCommandEncoder* encoder_ = nullptr;
  NativeClientWidget* view_ = nullptr;
  ShareWindowBarProvider barProvider_;
  ShareWindowPlacementProvider placementProvider_;
  bool toolBarShown_ = true;
  bool steeredRemotely_ = false;
  // Keys in the byte order of their UTF-8 form (QString's own order is by UTF-16 units).
  struct ByteOrder {
    bool operator()(const QString& a, const QString& b) const { return a.toUtf8() < b.toUtf8(); }
  };
  template <typename Value>
  using Map = std::map<QString, Value, ByteOrder>;

  Map<ShareWindowEntry> windows_;
  Map<QString> presenters_;
  Map<Json::Value> shareInfos_;
  Map<Map<Json::Value>> screenShares_;
  Map<PointerLook> cursorShapes_;
  Map<QString> namesByKey_;
  Map<QString> titlesByKey_;
  std::set<QString, ByteOrder> closedByUser_;
  std::map<std::string, QString> sourceKeys_;
  Map<std::set<QString, ByteOrder>> pressedInputs_;
};
