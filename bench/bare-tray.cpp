// The floor of the idle and start-up figures: a bare Qt program with a tray icon and one
// window, nothing else. It creates the file named by its first argument once its event loop
// runs. With "--cover" it shows a full-screen window instead, to lie over another program's.

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList words = app.arguments();
  const QString readyFile = words.size() > 1 ? words[1] : QString();
  const bool cover = words.contains(QStringLiteral("--cover"));
  QWidget window;
  window.setWindowTitle(cover ? QStringLiteral("cover") : QStringLiteral("bare tray"));
  if (cover) {
    window.showFullScreen();
  } else {
    QPixmap icon(16, 16);
    icon.fill(Qt::darkCyan);
    auto* tray = new QSystemTrayIcon(QIcon(icon), &window);
    tray->show();
    window.resize(420, 600);
    window.show();
  }
  QTimer::singleShot(0, [&readyFile] {
    if (readyFile.isEmpty()) return;
    QFile file(readyFile);
    file.open(QIODevice::WriteOnly);
  });
  return app.exec();
}
