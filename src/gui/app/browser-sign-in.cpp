/*
 * Keeps at most one started sign-in, in a static that Begin overwrites and that Forget or a
 * successful Accept empties. An empty nonce means that none is waiting.
 */
#include "gui/app/browser-sign-in.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRandomGenerator>

namespace browsersignin {
namespace {

struct Pending {
  QString provider;
  QByteArray nonce;
  QDeadlineTimer deadline;
};

Pending& Current() {
  static Pending pending;
  return pending;
}

// Compares all bytes whatever the first difference, so the time taken tells nothing.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

QString Begin(const QString& provider) {
  quint32 words[4];
  // Four 32-bit words from the system's generator make 16 bytes, which toHex writes as 32 digits.
  QRandomGenerator::system()->fillRange(words);
  const QByteArray nonce =
      QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
  Current() = {provider, nonce, QDeadlineTimer(kLifetimeMs)};
  return QString::fromLatin1(nonce);
}

bool Accept(const QString& provider, const QString& nonce) {
  Pending& pending = Current();
  // The nonce is tested for emptiness first: with nothing pending, an empty provider and nonce
  // would otherwise match.
  if (pending.nonce.isEmpty() || pending.provider != provider || pending.deadline.hasExpired()) {
    return false;
  }
  if (!SameBytes(pending.nonce, nonce.toLatin1())) return false;
  // Cleared on success, so the same link cannot be accepted a second time.
  pending = {};
  return true;
}

void Forget() { Current() = {}; }

}  // namespace browsersignin
