/*
 * Compiles each field's pattern once, on first use, and tests whole texts against it.
 */
#include "gui/app/account-field-patterns.h"

const QRegularExpression& EmailPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral(R"(^[a-zA-Z0-9\.\!\#\$\%\&\x{2019}\*\+\/\=\?\^_\`\{\|\}\~\-]+\@)"
                     R"([a-zA-Z0-9\-_]+(\.[a-zA-Z0-9\-_]+)+$)")));
  return pattern;
}

const QRegularExpression& PasswordPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
      R"(^[a-zA-Z0-9_\ \!\"\#\$\%\&\'\(\)\*\+\,\-\.\/\:\;\<\=\>\?\@\[\\\]\^\`\{\|\}\~]{6,64}$)")));
  return pattern;
}

const QRegularExpression& NamePattern() {
  // One character other than a space plus up to 99 more gives the limit of 100: "x" matches, " x"
  // does not.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"(^[^\ ].{0,99}$)")));
  return pattern;
}

bool MatchesEmail(const QString& text) { return EmailPattern().match(text).hasMatch(); }

bool MatchesPassword(const QString& text) { return PasswordPattern().match(text).hasMatch(); }

bool MatchesName(const QString& text) { return NamePattern().match(text).hasMatch(); }
