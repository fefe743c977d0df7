// The floor of hub-cameras-bench: a bare Qt program doing what the session hub does for four
// cameras, plainly. One window of the hub's size; every 40 ms a frame request on each camera's
// pipe of the core stand-in, then its 640 x 480 picture copied out of the camera's segment and
// drawn stretched into its place of a 2 x 2 grid with QPainter (smooth, as the hub's pictures
// are bilinear), only the pictures repainted. Creates the file named by --ready once its first
// frames are drawn.
//   bare-camera-grid --size W H --picture W H --ready FILE ID...

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr uint32_t kFrameBytes = kFrameWidth * kFrameHeight * 4;

struct Camera {
  std::string id;
  IPCClient pipe{false};
  SharedMemory segment;
  QImage picture{kFrameWidth, kFrameHeight, QImage::Format_RGB32};
  QRect place;
  bool shown = false;
};

class Grid : public QWidget {
 public:
  Grid(const std::vector<std::string>& ids, QSize picture, QString ready) : ready_(ready) {
    setWindowTitle(QStringLiteral("bare camera grid"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (std::size_t i = 0; i < ids.size() && i < 4; ++i) {
      auto camera = std::make_unique<Camera>();
      camera->id = ids[i];
      camera->picture.fill(Qt::black);
      cameras_.push_back(std::move(camera));
    }
    picture_ = picture;
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.start(40);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Two by two, centred, the hub's 20 px between pictures.
    const int gap = 20;
    const QSize grid(2 * picture_.width() + gap, 2 * picture_.height() + gap);
    const QPoint origin((width() - grid.width()) / 2, (height() - grid.height()) / 2);
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
      const int column = static_cast<int>(i % 2), row = static_cast<int>(i / 2);
      cameras_[i]->place =
          QRect(origin + QPoint(column * (picture_.width() + gap), row * (picture_.height() + gap)),
                picture_);
    }
  }
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(0x1e, 0x1f, 0x22));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& camera : cameras_) {
      if (event->region().intersects(camera->place)) {
        painter.drawImage(camera->place, camera->picture);
      }
    }
  }

 private:
  void Tick() {
    bool all = true;
    for (const auto& camera : cameras_) {
      if (!camera->segment.View()) {
        if (!camera->segment.Init(kCameraSegmentPrefix + camera->id, kFrameBytes, false, true) ||
            !camera->segment.Map()) {
          camera->segment.Release();
          all = false;
          continue;
        }
      }
      if (!camera->pipe.IsConnected() &&
          !camera->pipe.Connect(kWebcamPipePrefix + camera->id, false)) {
        all = false;
        continue;
      }
      Json::Value request(Json::objectValue);
      request["type"] = "frame_request";
      Json::Value reply;
      if (!camera->pipe.WriteJsonMessage(request) || !camera->pipe.ReadJsonMessage(&reply) ||
          !reply.isObject() || reply["status"] != Json::Value("ok")) {
        camera->pipe.Disconnect();
        all = false;
        continue;
      }
      std::memcpy(camera->picture.bits(), camera->segment.View(), kFrameBytes);
      camera->shown = true;
      update(camera->place);
    }
    if (all && !ready_.isEmpty()) {
      QFile(ready_).open(QIODevice::WriteOnly);
      ready_.clear();
    }
  }

  std::vector<std::unique_ptr<Camera>> cameras_;
  QSize picture_;
  QString ready_;
  QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QSize size(720, 540), picture(296, 222);
  QString ready;
  std::vector<std::string> ids;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--size" && i + 2 < argc) {
      size = QSize(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
      i += 2;
    } else if (word == "--picture" && i + 2 < argc) {
      picture = QSize(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
      i += 2;
    } else if (word == "--ready" && i + 1 < argc) {
      ready = QString::fromStdString(argv[++i]);
    } else {
      ids.push_back(word);
    }
  }
  Grid grid(ids, picture, ready);
  grid.resize(size);
  grid.show();
  return app.exec();
}
