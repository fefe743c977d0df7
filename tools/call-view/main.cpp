// velnor-call-view: a stand-in owner of velnor-gui's renderers for the run command's call. It
// builds the session hub (whose camera renderer serves "Velnor_Webcam_renderer_CP") with the
// participant named on its command line, serves "Velnor_Screen_renderer_CP" and pulls the shared
// screens every 40 ms into their windows, as the viewer will. Not a part of velnor-gui.
//   velnor-call-view [TOKEN NAME]    (default: peer-a "Peer A")

#include <QApplication>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/session/session-window.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString token = args.size() > 2 ? args[1] : "peer-a";
  const QString name = args.size() > 2 ? args[2] : "Peer A";

  PresenceState presence;
  SessionWindow hub(false, &presence, nullptr);
  hub.SetParticipant(token, name, "");
  hub.show();

  ScreenShareRenderer screens;
  screens.Start();
  ScreenShareWindows windows;
  QTimer pull;
  QObject::connect(&pull, &QTimer::timeout, [&] {
    screens.ForEachReadySource([&](ScreenShareSource& source) { windows.OnFrame(source); });
    windows.SyncWithSources(screens.Sources());
  });
  pull.start(40);
  VLOG(kLogInfo) << "velnor-call-view: showing the hub and the screen windows";
  const int code = app.exec();
  pull.stop();
  screens.Stop();
  return code;
}
