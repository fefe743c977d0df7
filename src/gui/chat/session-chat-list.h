#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "gui/chat/chat-scroll-area-base.h"

// The message list of a session chat, the main window's or the viewer's: the privacy notice at
// the top and the file cards of the session by key, the uploads and the downloads. Instantiated
// once per card type, in the file of its list, where the card type is complete.
template <typename Card>
class SessionChatList : public ChatScrollAreaBase {
 public:
  explicit SessionChatList(QWidget* parent);
  ~SessionChatList() override;

 protected:
  QHash<QString, QPointer<Card>> uploads_;
  QHash<QString, QPointer<Card>> downloads_;
};

template <typename Card>
SessionChatList<Card>::SessionChatList(QWidget* parent) : ChatScrollAreaBase(parent, true) {
  SetInfoLabel(SessionPrivacyNotice());
}

template <typename Card>
SessionChatList<Card>::~SessionChatList() {
  // The cards go with the base's children, after the maps: they must not reach them then.
  for (const auto* files : {&uploads_, &downloads_}) {
    for (const QPointer<Card>& card : *files) {
      if (card) QObject::disconnect(card, nullptr, this, nullptr);
    }
  }
}
