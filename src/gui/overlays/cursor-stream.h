#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"
#include "gui/app/cursor-shape-cache.h"
#include "gui/capture/sharing-types.h"

// One area the cursors stream covers: the main share (empty id) or an extra share.
struct CursorShare {
  std::string id;
  SharableResourceDescription resource;
  QSize size;  // of its overlay; the main share's is the size the stream last heard of
  bool overlay = false;
  bool fades = false;  // its overlay's strokes fade away
};

// What the stream reads of the pointers and the shares when it writes.
class CursorStreamSource {
 public:
  virtual ~CursorStreamSource() = default;
  // The extra shares, by id.
  virtual std::vector<CursorShare> ExtraCursorShares() const = 0;
  // The main share; an empty resource while the grabber shares nothing.
  virtual CursorShare MainCursorShare() const = 0;
  // A pointer's entry ("system" set for the local user's own cursor); null when not shown.
  virtual Json::Value DescribeCursor(const QString& token) const = 0;
  virtual QString ShowNamesCursors() const = 0;
  // The tool and colour a participant's pointer shows; false when it has none.
  virtual bool PointerTool(const QString& token, QString* tool, QColor* colour) const = 0;
  // The participants whose pointer looks are told to their viewers.
  virtual std::set<QString> LookTokens() const = 0;
};

// The cursors stream for viewers that draw our pointers, spotlights and pens themselves: while
// they ask for it (composed), the positions, clicks and strokes of a period go out as one
// message per share, and each viewer is told the look of its own pointer.
class CursorStream : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPeriodMs = 33;

  explicit CursorStream(const CursorStreamSource* source, QObject* parent = nullptr);

  bool Composed() const { return composedApplied_; }
  // The viewers' wish; the shapes already streamed are sent again.
  void RequestComposed(bool compose);
  // Starts the period's timer while composed.
  void Schedule();
  // Writes the period's messages now.
  void Flush();

  void PointerMoved(const QString& token, QPointF position);
  void SpotlightAdded(int btn, double x, double y);
  void LocalCursorChanged(const QImage& image, int hotspot_x, int hotspot_y, int cursor_id,
                          double scale);
  // The input token went to `token` (empty: nobody new).
  void InputTokenMoved(const QString& token);
  // Our screen is no longer presented: the steering peer's shape is taken back.
  void ForgetSteering();
  void ForgetPeer(const QString& token);
  void ForgetPointer(const QString& token);
  void LooksChanged();
  void MainOverlaySizeChanged(QSize size);
  void DrawingOperated(const QString& token, const QString& op, QPointF position, double width,
                       const QColor& colour);
  void ExtraDrawingOperated(const std::string& share_id, int width_px, const QString& token,
                            const QString& op, QPointF position, double width,
                            const QColor& colour);
  // The viewers of an extra share drop what they drew.
  void ClearExtraDrawing(const std::string& share_id);
  void ForgetShare(const std::string& share_id);

  // Appends one pen operation of a share `width_px` wide to the stream's `operations`: a stroke
  // goes on in its last element, dropping points closer than one overlay pixel.
  static void AppendDrawingOperation(Json::Value* operations, int width_px, const QString& token,
                                     const QString& op, QPointF position, const QColor& colour,
                                     double pen_width);
  static Json::Value NewDrawingOperation(const QString& op, const QString& token);

 signals:
  // Between the log line and the looks sent out.
  void ComposedChangedSignal(bool composed);
  void CursorsSignal(Json::Value message);
  void CursorShapeSignal(QString token, Json::Value shape);

 private:
  struct Spotlight {
    int btn = 0;
    double x = 0;
    double y = 0;
  };
  struct Pending {
    Json::Value operations;
    bool sent = false;
  };

  void Apply();
  void Compose(const CursorShare& share, Pending* pending);
  void SendLooks();
  void SendSteeringPeerShape(const QString& token);
  void ClearSteeringPeerShape();

  const CursorStreamSource* source_;
  QTimer timer_;
  bool composedRequested_ = false;
  bool composedApplied_ = false;
  std::map<QString, QPointF> pointerPositions_;
  std::set<int> shapesInStream_;
  std::vector<Spotlight> pendingSpotlights_;
  Pending main_;
  std::map<std::string, Pending> extras_;
  QImage localCursorImage_;
  int localHotspotX_ = 0;
  int localHotspotY_ = 0;
  int localCursorId_ = -1;
  double localCursorScale_ = 1.0;
  QString steeringPeer_;
  SentCursorShapes shapesSentToPeer_;
  std::map<QString, QString> lastToolSent_;
  QSize mainOverlaySize_;
};
