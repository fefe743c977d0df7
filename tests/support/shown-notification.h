/*
 * Reads back the text of the toolkit's current notification card for a test's assertion, finding
 * its labels by their object names.
 */
#pragma once

#include <string>

#include <QLabel>

#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/notification-widget.h"

namespace testsupport {

// The notification shown now as "title | message", or "none".
inline std::string ShownNotification() {
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  if (!card || !card->isVisible()) return "none";
  // A label that is not found gives an empty text, so the separator stays.
  auto* title = card->findChild<QLabel*>("title");
  auto* message = card->findChild<QLabel*>("message");
  return (title ? title->text().toStdString() : "") + " | " +
         (message ? message->text().toStdString() : "");
}

}  // namespace testsupport
