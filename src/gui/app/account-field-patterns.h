#pragma once

#include <QRegularExpression>
#include <QString>

// The account fields' checks, shared by the sign-in pages and the launcher's "--config": each
// pattern must match the whole text.

// One or more ASCII letters, digits or . ! # $ % & ’ * + / = ? ^ _ ` { | } ~ - before the "@"
// (the typographic apostrophe U+2019, not a space), then a host of at least two labels.
const QRegularExpression& EmailPattern();
// 6 to 64 printable ASCII characters, the space included.
const QRegularExpression& PasswordPattern();
// 1 to 100 characters, the first not a space.
const QRegularExpression& NamePattern();

bool MatchesEmail(const QString& text);
bool MatchesPassword(const QString& text);
bool MatchesName(const QString& text);
