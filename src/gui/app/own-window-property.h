#pragma once

#include <cstdint>
#include <optional>

#include <QWindow>

// Sets (a value) or removes (nullopt) a 32-bit CARDINAL property of one of this process's
// windows, through Qt's own X connection so that it follows the window's creation in order.
// Without an X connection (another platform plug-in) it does nothing.
void SetOwnWindowCardinal(WId window, const char* property, std::optional<uint32_t> value);
