/*
 * Turns incoming card messages into floating card windows and keeps them stacked. HandleMessage
 * remembers the screen, then opens or closes a card; ShowCard ties the card's answer to the
 * caller's sender and its destruction to cards_. A card deletes itself once closed, so cards_
 * holds guarded pointers that own nothing, and the stack is laid out again when a card goes.
 */
#include "gui/captions/ai-card-manager.h"

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QWidget>

#include "common/foundation/log-message.h"
#include "gui/captions/ai-card-widget.h"

namespace {

// A member read as a string; any other type reads as missing.
std::string StringMember(const Json::Value& message, const char* name) {
  // The const operator[] of Json::Value accepts just an object or null, so an array or a string
  // has to be turned away first.
  if (!message.isObject()) return {};
  const Json::Value& value = message[name];
  return value.isString() ? value.asString() : std::string();
}

QScreen* ScreenOf(QWidget* anchor) {
  if (anchor) {
    if (QWidget* window = anchor->window()) {
      if (QScreen* screen = window->screen()) return screen;
    }
  }
  return QGuiApplication::primaryScreen();
}

}  // namespace

qint64 AiCardExpiryMs(const Json::Value& expiresIn) {
  constexpr qint64 kMaxMs = std::numeric_limits<int32_t>::max();
  // Any number counts (a fraction is cut); other types read as missing.
  if (!expiresIn.isDouble()) return 0;
  const double seconds = expiresIn.asDouble();
  // Written as a negation so that NaN gives 0 too. 0.5 gives 0, while 2.9 passes and becomes 2000.
  if (!(seconds >= 1)) return 0;
  // Compared as a double, before the cast, since casting a huge double to qint64 is undefined. The
  // bound is 2147484 seconds; 2147483 still gives 2147483000 ms.
  if (seconds >= static_cast<double>(kMaxMs / 1000 + 1)) return kMaxMs;
  return std::min(kMaxMs, static_cast<qint64>(seconds) * 1000);
}

AiCardManager* AiCardManager::Instance() {
  static AiCardManager* instance = new AiCardManager;
  return instance;
}

void AiCardManager::HandleMessage(const Json::Value& message, const AnswerSender& sendAnswer,
                                  QWidget* anchor) {
  screen_ = ScreenOf(anchor);
  const std::string type = StringMember(message, "type");
  if (type == "ai_card_close") {
    const auto found = cards_.find(StringMember(message, "id"));
    // Closing this way emits no AnsweredSignal, so nothing is sent. The entry leaves cards_ when
    // the widget is destroyed.
    if (found != cards_.end() && found->second) found->second->close();
  } else if (type == "ai_card") {
    ShowCard(message, sendAnswer);
  }
}

int AiCardManager::OpenCardCount() {
  ForgetClosedCards();
  return static_cast<int>(cards_.size());
}

AiCardWidget* AiCardManager::Card(const std::string& id) const {
  const auto found = cards_.find(id);
  return found == cards_.end() ? nullptr : found->second.data();
}

void AiCardManager::ForgetClosedCards() {
  std::erase_if(cards_, [](const auto& entry) { return entry.second.isNull(); });
}

void AiCardManager::ShowCard(const Json::Value& message, const AnswerSender& sendAnswer) {
  const std::string id = StringMember(message, "id");
  ForgetClosedCards();
  // A repeated id leaves the open card as it is, and a fourth card is dropped, not queued.
  if (id.empty() || cards_.count(id) != 0 || cards_.size() >= kMaxCards) {
    VLOG(kLogWarning) << "AiCardManager: card left aside";
    return;
  }
  const bool isQuestion = StringMember(message, "kind") == "ask";
  const std::string from = StringMember(message, "from");
  const qint64 expiresMs = AiCardExpiryMs(message["expires_in"]);
  const QString text = QString::fromStdString(StringMember(message, "text"));
  const QString fromName = QString::fromStdString(StringMember(message, "from_name"));

  auto* card = new AiCardWidget(fromName, text, isQuestion, expiresMs, nullptr);
  cards_[id] = card;
  connect(card, &AiCardWidget::AnsweredSignal, this, [id, from, sendAnswer](bool accepted) {
    Json::Value answer(Json::objectValue);
    answer["type"] = "ai_card_answer";
    answer["id"] = id;
    answer["to"] = from;
    answer["answer"] = accepted ? "accept" : "refuse";
    if (sendAnswer) sendAnswer(answer);
  });
  connect(card, &QObject::destroyed, this, [this, id] {
    cards_.erase(id);
    PlaceCards();
  });
  // The size must be settled and the card already in cards_ before PlaceCards, which reads its
  // width and height; showing comes last so that it appears in its place.
  card->adjustSize();
  PlaceCards();
  card->show();
}

void AiCardManager::PlaceCards() {
  QScreen* screen = screen_ ? screen_.data() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  int y = area.top() - 8;
  for (const auto& [id, card] : cards_) {
    if (!card) continue;
    card->SetPlace(QPoint(area.right() - card->width() + 8, y));
    // The windows overlap by 48 pixels, within their wide margins: with a first card 200 high at
    // top - 8, the second starts at top + 144.
    y += card->height() - 48;
  }
}
