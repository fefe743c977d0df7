/*
 * Prefixes the key, so "mail" is kept under "Velnor/mail".
 */
#include "gui/app/secret-store.h"

std::string SecretTargetName(const std::string& key) {
  return "Velnor/" + key;
}
