#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSslServer>

#include <json/value.h>

#include "script.h"

class QSslSocket;

// HTTPS/1.1 on 127.0.0.1, answering from a Script. Lives on a thread of its own; many
// keep-alive connections at once, one request at a time on each.
class HttpsServer : public QObject {
  Q_OBJECT

 public:
  HttpsServer(Script script, std::vector<std::string> scriptPaths, const QString& recordPath);

  // Listens with the certificate and key (PEM); the port, or 0 with `*error` set.
  quint16 Listen(const QString& certificate, const QString& key, std::string* error);

 public slots:
  // Reads the script file again (SIGHUP); a script that does not load leaves the old one.
  void Reload();

 private:
  // What one connection has received and whether a request of it is being answered.
  struct Connection {
    uint64_t id = 0;
    QByteArray buffer;
    bool busy = false;
    QByteArray host;  // of the request being answered
    QByteArray body;  // the answer's body still being sent, from `sent` on
    qsizetype sent = 0;
    bool sending = false;
    bool hooked = false;  // SendBody follows the socket's progress
  };
  void Accept();
  void Read(QSslSocket* socket);
  void Answer(QSslSocket* socket, int rule);
  // Tops up an endless chunked body while little of it waits to be sent.
  void SendChunks(QSslSocket* socket);
  // Tops up the answer's body the same way; once all of it is queued, the connection reads its
  // next request.
  void SendBody(QSslSocket* socket);
  void Record(const Json::Value& line);

  Script script_;
  const std::vector<std::string> scriptPaths_;
  QSslServer server_;
  QFile record_;
  uint64_t connections_ = 0;
  std::map<QSslSocket*, Connection> open_;
};
