#pragma once

#include <string>

#include <QtGlobal>

class QNetworkReply;

// A cap on a reply's body enforced as it arrives: a reply whose announced length
// (Content-Length) or received bytes pass the cap is aborted before the rest is buffered, so
// a server cannot make the client hold a body of any size.
namespace ReplySizeCap {

// Watches `reply`; on refusal logs `refusal` (when not empty) once and aborts the reply.
void Watch(QNetworkReply* reply, qint64 max_bytes, std::string refusal = {});
// True once the reply was aborted for its size: its status and body are not an answer.
bool Refused(const QNetworkReply* reply);

}  // namespace ReplySizeCap
