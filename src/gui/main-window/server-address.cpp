/*
 * Compares, checks and strips server addresses as plain functions without shared state; comparing
 * does not validate, so IsValidServerAddress has to be asked separately.
 */
#include "gui/main-window/server-address.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <QUrl>
#include <QUrlQuery>

namespace {

void DropDefaultPort(std::string& address, std::string_view scheme, std::string_view port) {
  if (!address.starts_with(scheme)) return;
  const std::size_t slash = address.find('/', scheme.size());
  const std::size_t end = slash == std::string::npos ? address.size() : slash;
  // Keeps the position below from reaching back into the scheme when the rest is shorter than the
  // port.
  if (end - scheme.size() < port.size()) return;
  const std::size_t at = end - port.size();
  if (std::string_view(address).substr(at, port.size()) == port) address.erase(at, port.size());
}

std::string Normalised(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  std::transform(address.begin(), address.end(), address.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  DropDefaultPort(address, "https://", ":443");
  DropDefaultPort(address, "http://", ":80");
  return address;
}

}  // namespace

bool ServerAddressesMatch(std::string a, std::string b) {
  return Normalised(std::move(a)) == Normalised(std::move(b));
}

bool IsValidServerAddress(const std::string& address) {
  std::size_t host = 0;
  if (address.starts_with("https://")) {
    host = 8;
  } else if (address.starts_with("http://")) {
    host = 7;
  } else {
    return false;
  }
  if (address.size() <= host || address[host] == '/' || address[host] == ':') return false;
  constexpr std::string_view kRefused = "\"#'<>?@\\";
  return std::none_of(address.begin(), address.end(), [&](char c) {
    // Unsigned, or bytes from 128 up would be negative and fail the test.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || kRefused.find(c) != std::string_view::npos;
  });
}

QString LinkWithoutServer(const QString& link) {
  QUrl url(link, QUrl::TolerantMode);
  QUrlQuery query(url);
  query.removeAllQueryItems(QStringLiteral("server"));
  if (query.isEmpty()) {
    // A null query also removes the "?", which an empty one would leave.
    url.setQuery(QString());
  } else {
    url.setQuery(query);
  }
  return url.toString();
}
