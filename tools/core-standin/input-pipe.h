#pragma once

#include <json/value.h>

// Plays participants' keyboard and mouse as the core relays them to the host: each event goes
// on velnor-gui's input pipe "Velnor_InputMessage_CP" as {"type":"message_event","data":event},
// one connection per event, velnor-gui's answer read before the next event is written.
//
// Control command:
//   {"type":"input_send","events":[{event}, ...],"interval_ms":N}
//       the events in order, N ms apart (default 0, at most 1000); answers "sent" (how many
//       were written) and "replies" (velnor-gui's answer to each, null when it gave none).
//       An event is what a participant's client sends, e.g.
//       {"session_token":"peer-a","type":"mousemove","x":0.5,"y":0.5} (x and y are fractions
//       of the share) with "btn" for "mousedown"/"mouseup" and "interaction_mode":{"type":"draw"}
//       for a stroke.
//   {"type":"input_send","event":{event}}
//       one event; its answer is also "reply".
Json::Value SendInputEvents(const Json::Value& command);
