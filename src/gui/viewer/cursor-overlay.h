#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

// One participant's cursor over a shown screen; positions are fractions of the shown area.
struct RemoteCursor {
  QString token;
  double x = 0;
  double y = 0;
  QString name;
  QColor color;
  bool active = true;
  QImage image;     // null when no picture was resolved; its pixel ratio sets its size
  QPointF hotspot;  // logical pixels of the image
  QString tool;     // "pen" or "eraser" while drawing
};

// One spotlight click.
struct RemoteSpotlight {
  double x = 0;
  double y = 0;
  bool right = false;
};

// One drawing operation ("draw", "erase", "stop", "clear", "clear_all") or one point of a stroke.
struct DrawingPoint {
  QString token;
  QString op;
  double x = 0;
  double y = 0;
  double width = 0;  // pixels of the remote screen; 0 or less: the default
  QColor color;      // may be invalid
};

// A transparent child laid over a widget showing a remote screen: the other participants'
// cursors with their names, the ripples of their spotlight clicks and their drawings, placed in
// fractions of the remote picture's rectangle so that they follow any scaling. It takes no input
// and repaints every 33 ms only while something changes by itself (a label fading, a ripple
// playing, a drawing within its fade window).
class CursorOverlay : public QWidget {
  Q_OBJECT

 public:
  struct DrawingStroke {
    bool eraser = false;
    QList<QPointF> points;       // fractions
    std::vector<double> widths;  // remote pixels, one per point
    bool startsWithDot = true;
  };
  // Milliseconds of a monotonic clock.
  using Clock = std::function<qint64()>;

  explicit CursorOverlay(QWidget* parent);
  ~CursorOverlay() override;

  void SetCursors(const std::vector<RemoteCursor>& cursors);
  void SetNamesMode(const QString& mode);
  void SetRemoteWidth(double width);
  void SetFrameRect(const QRect& rect);
  void AddSpotlights(const std::vector<RemoteSpotlight>& spotlights);
  void SetDrawing(const std::vector<DrawingPoint>& points, bool fades);

  // The time source (the overlay's own elapsed timer until set); tests drive one of their own.
  void SetClock(Clock clock);

  // What the next paint works from, for tests and the benchmark.
  bool RepaintTimerActive() const { return repaintTimer_.isActive(); }
  QStringList LayerTokens() const { return layers_.keys(); }
  std::vector<DrawingStroke> Strokes(const QString& token) const;
  bool LayerOpen(const QString& token) const;
  int SpotlightCount() const { return static_cast<int>(spotlights_.size()); }
  double LabelOpacity(const QString& token) const;
  double LayerOpacity(const QString& token) const;
  // s: logical pixels of the overlay per remote pixel, within [1/32, 32].
  double OverlayScale() const;
  QRect EffectiveFrame() const;
  int IconCacheSize() const { return iconCache_.Size(); }
  int RippleCacheSize() const { return rippleCache_.Size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Spotlight {
    double x = 0;
    double y = 0;
    bool right = false;
    qint64 arrived = 0;
  };
  struct DrawingLayer {
    QColor color;
    std::vector<DrawingStroke> strokes;
    bool open = false;
    qint64 lastActivity = 0;
    // Everything drawn but the last stroke's closing segment, which the next point replaces:
    // points arriving during a stroke only add their own piece.
    QImage picture;
    QSize renderedSize;
    double renderedScale = 0;
    bool dirty = true;       // pieces wait to be drawn
    size_t drawnStroke = 0;  // the stroke being drawn
    int drawnPoints = 0;     // its points whose pieces are in the picture
    QRectF inkBounds;        // logical pixels of the picture that any stroke may cover
  };
  // A picture cache that keeps its most recently used entries.
  class PictureCache {
   public:
    static constexpr int kCapacity = 64;
    QImage Find(const QString& key);
    void Insert(const QString& key, const QImage& picture);
    int Size() const { return static_cast<int>(entries_.size()); }

   private:
    struct Entry {
      QImage picture;
      quint64 used = 0;
    };
    QHash<QString, Entry> entries_;
    quint64 uses_ = 0;
  };

  qint64 Now() const;
  void StartTimer();
  bool AgeSpotlights(qint64 now);
  bool AgeLayers(qint64 now);
  double LayerOpacityAt(const DrawingLayer& layer, qint64 now) const;
  double LabelOpacityAt(const QString& token, qint64 now) const;
  void AddPoint(const DrawingPoint& point, qint64 now);
  void RenderLayer(DrawingLayer& layer, const QRect& frame, double scale);
  void PaintLayer(QPainter& painter, const DrawingLayer& layer, const QRect& frame, double scale,
                  double opacity);
  double RenderScale(double scale) const;
  QImage TintedIcon(const QString& path, const QColor& color, double scale);
  QImage Ripple(bool right, int frame, double scale);
  void PaintCursor(QPainter& painter, const RemoteCursor& cursor, const QRect& frame,
                   double scale, qint64 now, bool* labelFading);

  QRect frameRect_;
  std::vector<RemoteCursor> cursors_;
  QString namesMode_;
  double remoteWidth_ = 0;
  PictureCache iconCache_;
  QElapsedTimer elapsed_;
  Clock clock_;
  QMap<QString, qint64> lastMoveTimes_;
  std::vector<Spotlight> spotlights_;
  PictureCache rippleCache_;
  QMap<QString, DrawingLayer> layers_;
  bool fades_ = true;
  QTimer repaintTimer_;
};
