#pragma once

#include <QMetaType>

#include <json/value.h>

// Json::Value travels in queued signals (pipe threads to the main thread), so Qt must know it
// by name. The one declaration of the program; RegisterJsonMetaType may be called any number
// of times.
Q_DECLARE_METATYPE(Json::Value)

inline void RegisterJsonMetaType() {
  qRegisterMetaType<Json::Value>("Json::Value");
}
