#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Process-wide containers that screen sharing fills at run time: one of each for the whole
// process, made at static initialisation. Their owners guard them with their own mutexes.

// Applications configured as private, those revealed for this session, and the application id
// of each process id.
extern std::set<std::string> PrivateAppIds;
extern std::set<std::string> RevealedAppIds;
extern std::map<uint32_t, std::string> AppIdByProcessCache;
