#pragma once

// GoogleTest's printer for QString, found by argument lookup: a failure shows the text.

#include <ostream>

#include <QString>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
