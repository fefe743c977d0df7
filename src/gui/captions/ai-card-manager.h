#pragma once

#include <functional>
#include <map>
#include <string>

#include <QObject>
#include <QPointer>
#include <QScreen>

#include <json/value.h>

#include "common/foundation/singleton.h"

class AiCardWidget;
class QWidget;

// The process-wide keeper of the cards that participants' AI apps raise on this screen: at most
// three at a time, stacked in the top right corner of the anchor's screen in the order of their
// ids. A question's answer goes to the sender its caller gave; an expired or dismissed card
// answers nothing. Main thread only.
class AiCardManager : public QObject, public Singleton<AiCardManager> {
  Q_OBJECT

 public:
  using AnswerSender = std::function<void(const Json::Value&)>;

  static constexpr int kMaxCards = 3;

  // The one instance, made on first use.
  static AiCardManager* Instance();

  // "ai_card" shows a card, "ai_card_close" closes one; other types only move the card screen.
  // `anchor` (may be null) names the screen: that of its top-level window, else the primary one.
  // The sender is copied into the card's answer connection.
  void HandleMessage(const Json::Value& message, const AnswerSender& sendAnswer, QWidget* anchor);

  // The open cards in stacking order (tests and the input controller's checks).
  int OpenCardCount();
  AiCardWidget* Card(const std::string& id) const;
  QScreen* CardScreen() const { return screen_; }

 private:
  AiCardManager() = default;

  void ShowCard(const Json::Value& message, const AnswerSender& sendAnswer);
  void PlaceCards();
  void ForgetClosedCards();

  QPointer<QScreen> screen_;
  // Ordered by the id's bytes: the stacking order, top first.
  std::map<std::string, QPointer<AiCardWidget>> cards_;
};

// Limits of a card's "expires_in": negative reads as 0, and the timer's milliseconds stay within
// what a Qt timer takes.
qint64 AiCardExpiryMs(const Json::Value& expiresIn);
