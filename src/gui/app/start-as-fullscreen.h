#pragma once

#include <optional>

#include <json/value.h>

// How a stored "native_client"/"start_as_fullscreen" reads, for the viewer and for the box of
// the settings page that shows it, so that both say the same: absent, or of a type no box shows
// (text, array, object), it is on; null is off; a number is on when not zero.
bool StartsAsFullscreen(const std::optional<Json::Value>& stored);
