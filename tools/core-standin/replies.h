#pragma once

#include <string>

#include <json/value.h>

// The stand-in's answers on its pipes: {"status":S}, and {"status":"error","error":E}.
inline Json::Value StatusReply(const char* status) {
  Json::Value reply(Json::objectValue);
  reply["status"] = status;
  return reply;
}
inline Json::Value OkReply() {
  return StatusReply("ok");
}
inline Json::Value ErrorReply(const std::string& error) {
  Json::Value reply = StatusReply("error");
  reply["error"] = error;
  return reply;
}
