#pragma once

// Shorthands shared by the handlers of the Application pipe's messages.

#include <string>

#include <QString>

#include "common/foundation/json-checked.h"

inline constexpr JsonPresence kRequired = JsonPresence::kRequired;
inline constexpr JsonPresence kOptional = JsonPresence::kOptional;

inline QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
