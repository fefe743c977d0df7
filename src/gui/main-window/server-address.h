#pragma once

#include <string>

#include <QString>

// Server addresses as links name them: whether two name the same server, whether one is fit to
// be switched to, and a link with its server taken out.

// Equal after each has lost its trailing "/"s, been lower-cased (ASCII) and lost the scheme's
// default port (":443" after "https://", ":80" after "http://").
bool ServerAddressesMatch(std::string a, std::string b);

// "https://" or "http://", then a host that starts at once, and no control character, space or
// any of " # ' < > ? @ \ anywhere (bytes from 128 up are allowed).
bool IsValidServerAddress(const std::string& address);

// The link with every "server" item of its query removed.
QString LinkWithoutServer(const QString& link);
