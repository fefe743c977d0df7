#include "common/foundation/shared-constants.h"

std::set<std::string> PrivateAppIds;
std::set<std::string> RevealedAppIds;
std::map<uint32_t, std::string> AppIdByProcessCache;
