/*
 * Builds message records, locates rendered text and captures opened links for the chat list tests.
 * A recorder claims its URL schemes on construction and gives them back on destruction, so it must
 * outlive the clicks whose links it collects.
 */
#include "chat-list-test-support.h"

#include <filesystem>

#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace chatlisttest {

Json::Value Record(const std::string& id, const std::string& message, const std::string& email,
                   long long timestamp, bool codeBlock) {
  Json::Value record(Json::objectValue);
  record["id"] = id;
  record["message"] = message;
  record["email"] = email;
  record["username"] = email.substr(0, email.find('@'));
  // A timestamp of 0 leaves the field out, which gives a record without a time.
  if (timestamp != 0) record["timestamp"] = static_cast<Json::Int64>(timestamp);
  record["code_block"] = codeBlock;
  return record;
}

QPoint TextPoint(QTextBrowser* browser, const QString& text) {
  QTextCursor found = browser->document()->find(text);
  if (found.isNull()) return {-1, -1};
  QTextCursor at(browser->document());
  // The caret sits after the first character, so stepping back two pixels from its left edge lands
  // on that character.
  at.setPosition(found.selectionStart() + 1);
  const QRect rect = browser->cursorRect(at);
  return QPoint(rect.left() - 2, rect.center().y());
}

}  // namespace chatlisttest

#include <QDesktopServices>

namespace chatlisttest {

UrlRecorder::UrlRecorder(const QStringList& schemes) : schemes_(schemes) {
  // QDesktopServices names the handler's method by its text: that is its interface.
  for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "Open");
}

UrlRecorder::~UrlRecorder() {
  for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace chatlisttest

#include "support/test-env.h"

namespace chatlisttest {

std::string OwnTestEmail() {
  // The last path component of the test's root directory makes the address.
  return "me-" + std::filesystem::path(testsupport::Dirs().root).filename().string() + "@example.com";
}

}  // namespace chatlisttest
