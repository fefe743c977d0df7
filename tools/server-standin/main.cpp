// Stand-in for the Velnor server's HTTPS API, for the tests: answers from a JSON script and
// records every request. Not the server.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include "https-server.h"

namespace {

int g_hangup[2] = {-1, -1};

void OnHangup(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(g_hangup[1], &byte, 1);
}

int Usage() {
  std::cerr << "usage: velnor-server-standin --cert PEM --key PEM --script JSON... [--record JSONL]"
               " [--port-file PATH]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::string cert, key, record, portFile;
  std::vector<std::string> scriptPaths;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (word == "--cert")
      cert = value;
    else if (word == "--key")
      key = value;
    else if (word == "--script")
      scriptPaths.push_back(value);  // repeatable: the rules of each in turn
    else if (word == "--record")
      record = value;
    else if (word == "--port-file")
      portFile = value;
    else
      return Usage();
  }
  if (cert.empty() || key.empty() || scriptPaths.empty()) return Usage();
  std::string error;
  auto script = Script::LoadAll(scriptPaths, &error);
  if (!script) {
    std::cerr << "server-standin: " << error << "\n";
    return 1;
  }

  // The server answers on a thread of its own; this one takes SIGHUP and SIGTERM.
  QThread serverThread;
  auto* server = new HttpsServer(std::move(*script), scriptPaths, QString::fromStdString(record));
  const quint16 port =
      server->Listen(QString::fromStdString(cert), QString::fromStdString(key), &error);
  if (port == 0) {
    std::cerr << "server-standin: " << error << "\n";
    return 1;
  }
  server->moveToThread(&serverThread);
  QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
  serverThread.start();

  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_hangup) != 0) return 1;
  struct sigaction action = {};
  action.sa_handler = OnHangup;
  sigaction(SIGHUP, &action, nullptr);
  QSocketNotifier hangups(g_hangup[0], QSocketNotifier::Read);
  QObject::connect(&hangups, &QSocketNotifier::activated, [server] {
    char byte;
    [[maybe_unused]] const ssize_t ignored = read(g_hangup[0], &byte, 1);
    QMetaObject::invokeMethod(server, &HttpsServer::Reload, Qt::QueuedConnection);
  });

  std::cout << "port " << port << std::endl;
  int code = 0;
  if (!portFile.empty()) {
    // Written whole under another name, then renamed over the file a run before left: a
    // reader sees this run's port or nothing.
    const std::string temporary = portFile + ".tmp";
    QFile file(QString::fromStdString(temporary));
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(QByteArray::number(port)) > 0 && file.flush();
    file.close();
    if (!written || std::rename(temporary.c_str(), portFile.c_str()) != 0) {
      std::cerr << "server-standin: cannot write the port file " << portFile << "\n";
      code = 1;
    }
  }
  if (code == 0) code = application.exec();
  serverThread.quit();
  serverThread.wait();
  return code;
}
