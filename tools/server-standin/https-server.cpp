/*
 * Answers HTTPS requests from the rules of a script and records each one as a JSON line. Accept
 * gives each socket an entry in open_; Read gathers bytes until a request is whole, asks the
 * script for a rule and calls Answer, at once or after a delay. SendBody and SendChunks feed long
 * answers as the client reads. The busy flag holds a connection to one request at a time: Read
 * sets it, and SendBody clears it and has bytes already buffered read as the next request.
 */
#include "https-server.h"

#include <algorithm>
#include <iostream>

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <json/writer.h>

namespace {

// An unfinished head beyond the first limit, or a declared body beyond the second, aborts the
// connection.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 16 * 1024 * 1024;

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Answer";
  }
}

// QSslKey has to be told the algorithm, so each is tried in turn; the key is null when neither
// fits.
QSslKey ReadKey(const QByteArray& pem) {
  for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
    QSslKey key(pem, algorithm, QSsl::Pem);
    if (!key.isNull()) return key;
  }
  return QSslKey();
}

}  // namespace

HttpsServer::HttpsServer(Script script, std::vector<std::string> scriptPaths,
                         const QString& recordPath)
    : script_(std::move(script)),
      scriptPaths_(std::move(scriptPaths)),
      server_(this),
      record_(recordPath) {
  // A record that cannot be opened does not stop the server: Record then writes nothing.
  // Unbuffered, so each line reaches the file as it is written.
  if (!recordPath.isEmpty() &&
      !record_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    std::cerr << "server-standin: cannot write the record " << recordPath.toStdString() << "\n";
  }
}

quint16 HttpsServer::Listen(const QString& certificate, const QString& key, std::string* error) {
  QFile certFile(certificate);
  QFile keyFile(key);
  if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
    *error = "cannot read the certificate or its key";
    return 0;
  }
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
  const QSslKey privateKey = ReadKey(keyFile.readAll());
  if (chain.isEmpty() || privateKey.isNull()) {
    *error = "the certificate or its key is not PEM";
    return 0;
  }
  tls.setLocalCertificateChain(chain);
  tls.setPrivateKey(privateKey);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(tls);
  connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::Accept);
  if (!server_.listen(QHostAddress::LocalHost, 0)) {
    *error = server_.errorString().toStdString();
    return 0;
  }
  return server_.serverPort();
}

void HttpsServer::Reload() {
  std::string error;
  auto script = Script::LoadAll(scriptPaths_, &error);
  Json::Value line(Json::objectValue);
  line["type"] = "script_loaded";
  if (!script) {
    std::cerr << "server-standin: script kept, the new one does not load: " << error << "\n";
    line["error"] = error;
  } else {
    // The new rules start with their counts afresh, even where the file has not changed.
    script_ = std::move(*script);
    line["rules"] = static_cast<Json::UInt64>(script_.Size());
  }
  Record(line);
}

void HttpsServer::Accept() {
  while (QTcpSocket* plain = server_.nextPendingConnection()) {
    auto* socket = static_cast<QSslSocket*>(plain);
    Connection& connection = open_[socket];
    connection = Connection();
    connection.id = ++connections_;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The entry goes with the socket; the later steps look it up by pointer and return when it is
    // gone.
    connect(socket, &QObject::destroyed, this, [this, socket] { open_.erase(socket); });
    // Bytes that came before readyRead was connected may raise no further signal, so they are read
    // here.
    Read(socket);
  }
}

// Runs on every arrival of bytes and parses from the start of the buffer, taking nothing out of it
// until head and body are both complete. While busy it only collects.
void HttpsServer::Read(QSslSocket* socket) {
  const auto found = open_.find(socket);
  if (found == open_.end()) return;
  Connection* connection = &found->second;
  connection->buffer += socket->readAll();
  if (connection->busy) return;
  const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (connection->buffer.size() > kMaxHead) socket->abort();
    return;
  }
  const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  Json::Value line(Json::objectValue);
  line["type"] = "request";
  line["connection"] = static_cast<Json::UInt64>(connection->id);
  line["method"] = first.value(0).toStdString();
  line["target"] = first.value(1).toStdString();
  line["headers"] = Json::Value(Json::arrayValue);
  qsizetype length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray header = lines[i];
    if (header.endsWith('\r')) header.chop(1);
    const qsizetype colon = header.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = header.left(colon);
    const QByteArray value = header.mid(colon + 1).trimmed();
    Json::Value pair(Json::arrayValue);
    pair.append(name.toStdString());
    pair.append(value.toStdString());
    line["headers"].append(pair);
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    if (name.compare("host", Qt::CaseInsensitive) == 0) connection->host = value;
  }
  if (length < 0 || length > kMaxBody) {
    socket->abort();
    return;
  }
  // The 4 is the line end and blank line that close the head: with a head of 100 bytes and a
  // length of 20, the request is whole at 124 bytes.
  if (connection->buffer.size() < headEnd + 4 + length) return;
  line["body"] = connection->buffer.mid(headEnd + 4, length).toStdString();
  connection->buffer.remove(0, headEnd + 4 + length);
  // Take uses up one of the rule's count, so it runs once per request; -1 means no rule fits, and
  // Answer makes that a 404.
  const int rule =
      script_.Take(line["method"].asString(), line["target"].asString(), line["body"].asString());
  line["rule"] = rule;
  line["time_ms"] = static_cast<Json::Int64>(QDateTime::currentMSecsSinceEpoch());
  Record(line);
  // Stays set for a stalled, endless or closing answer, so such a connection takes no further
  // request.
  connection->busy = true;
  if (rule >= 0 && script_.At(rule).stall) return;  // the connection waits for the client
  const int delay = rule >= 0 ? script_.At(rule).delayMs : 0;
  if (delay > 0) {
    // With the socket as context, the timer's call is dropped if the socket is destroyed first.
    QTimer::singleShot(delay, socket, [this, socket, rule] { Answer(socket, rule); });
  } else {
    Answer(socket, rule);
  }
}

namespace {

constexpr qsizetype kMaxOriginBody = 1 << 20;

}  // namespace

void HttpsServer::Answer(QSslSocket* socket, int index) {
  const auto found = open_.find(socket);
  if (found == open_.end()) return;
  Connection* connection = &found->second;
  static const Rule kNotFound = [] {
    Rule rule;
    rule.status = 404;
    return rule;
  }();
  // Not copied: a body may be an installer of hundreds of megabytes.
  const Rule& rule = index >= 0 ? script_.At(index) : kNotFound;
  QByteArray head =
      "HTTP/1.1 " + QByteArray::number(rule.status) + " " + Reason(rule.status) + "\r\n";
  for (const auto& [name, value] : rule.headers) {
    head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
  }
  // When a rule sets several, endlessBody comes before chunked, and chunked before closeMidBody.
  if (rule.endlessBody) {
    socket->write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    SendChunks(socket);
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, [this, socket] { SendChunks(socket); });
    return;
  }
  if (rule.chunked) {
    // No length: the client learns the end from the last, empty chunk.
    socket->write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    constexpr size_t kChunk = 64 * 1024;
    // A body of 100000 bytes goes as chunks of 65536 and 34464, with the sizes in hex as "10000"
    // and "86a0".
    for (size_t at = 0; at < rule.body.size(); at += kChunk) {
      const size_t size = std::min(kChunk, rule.body.size() - at);
      socket->write(QByteArray::number(static_cast<qulonglong>(size), 16) + "\r\n");
      socket->write(rule.body.data() + at, static_cast<qint64>(size));
      socket->write("\r\n");
    }
    socket->write("0\r\n\r\n");
    socket->disconnectFromHost();
    return;
  }
  QByteArray body = QByteArray::fromStdString(rule.body);
  // A body may name the stand-in's own address, as the client reached it (a status naming its
  // update repository).
  if (body.size() <= kMaxOriginBody) body.replace("{origin}", "https://" + connection->host);
  // Counted after "{origin}" is replaced, since that changes the length.
  head += "Content-Length: " + QByteArray::number(body.size()) +
          "\r\nConnection: keep-alive\r\n\r\n";
  // The length announces the whole body but half is sent: 500 of 1000 bytes, then the end of the
  // connection.
  if (rule.closeMidBody) {
    socket->write(head + body.left(body.size() / 2));
    socket->disconnectFromHost();  // after what was written has gone
    return;
  }
  socket->write(head);
  connection->body = body;
  connection->sent = 0;
  connection->sending = true;
  SendBody(socket);
}

void HttpsServer::SendBody(QSslSocket* socket) {
  // In pieces as the client reads: a large body starts at once instead of after all of it has
  // been encrypted.
  constexpr qsizetype kPiece = 256 * 1024;
  const auto found = open_.find(socket);
  // The signal stays connected on a keep-alive connection, so it also fires when no body is under
  // way.
  if (found == open_.end() || !found->second.sending) return;
  Connection* connection = &found->second;
  // Connected once per socket; a second connect for a later body would call this twice for each
  // signal.
  if (!connection->hooked && connection->body.size() > kPiece) {
    connection->hooked = true;
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, [this, socket] { SendBody(socket); });
  }
  // Stops once about 1 MiB waits to be sent; the next encryptedBytesWritten goes on from sent.
  while (connection->sent < connection->body.size() &&
         socket->state() == QAbstractSocket::ConnectedState &&
         socket->encryptedBytesToWrite() + socket->bytesToWrite() < 4 * kPiece) {
    const qsizetype piece = std::min(kPiece, connection->body.size() - connection->sent);
    socket->write(connection->body.constData() + connection->sent, piece);
    connection->sent += piece;
  }
  if (connection->sent < connection->body.size() &&
      socket->state() == QAbstractSocket::ConnectedState) {
    return;
  }
  // Reached when all is queued, or when the socket is no longer connected and the rest is dropped.
  connection->sending = false;
  connection->body.clear();
  connection->busy = false;
  if (!connection->buffer.isEmpty()) {
    // These bytes may bring no further readyRead. Queued, so that a run of waiting requests does
    // not nest Read, Answer and SendBody ever deeper.
    QMetaObject::invokeMethod(
        socket, [this, socket] { Read(socket); }, Qt::QueuedConnection);
  }
}

void HttpsServer::SendChunks(QSslSocket* socket) {
  // Only as fast as the client reads: the stand-in's own memory stays small.
  constexpr qsizetype kChunk = 64 * 1024;
  static const QByteArray chunk =
      QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'x') + "\r\n";
  // No empty last chunk is sent, so the answer ends only with the connection.
  while (socket->state() == QAbstractSocket::ConnectedState &&
         socket->encryptedBytesToWrite() + socket->bytesToWrite() < 4 * kChunk) {
    socket->write(chunk);
  }
}

void HttpsServer::Record(const Json::Value& line) {
  if (!record_.isOpen()) return;
  // No indentation keeps the value on one line, since line breaks within strings are escaped.
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["commentStyle"] = "None";
  writer["emitUTF8"] = true;
  // One write per line: a reader polling the file sees whole lines.
  record_.write(QByteArray::fromStdString(Json::writeString(writer, line) + "\n"));
}
