/*
 * Runs an HTTP CONNECT proxy on threads of its own. The constructor binds a loopback port and
 * starts the accept thread, which gives each client a thread that reads one request, records it
 * and, unless the mode is silent, answers it; after a 200 it relays bytes until both sides have
 * ended. Waits for incoming data also watch the wake pipe, so a single byte written by the
 * destructor ends them. The thread list and the recorded requests have separate mutexes.
 */
#include "support/connect-proxy.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Tested before each read, so a request can run past it by up to 4095 bytes. One that still lacks
// its blank line by then is dropped unanswered.
constexpr std::size_t kMaxRequest = 16 * 1024;

// Leaves -1 behind, so closing again, or closing what was never opened, does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that could end the test process.
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  return WriteAll(fd, text.data(), text.size());
}

// Waits until `fd` is readable; false once the proxy stops.
bool WaitReadable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The wake pipe is tested first, so a stop wins over data that is also waiting.
    if (ready < 0 || fds[1].revents != 0) return false;
    // Hang-ups and errors count too; the caller's next call on the socket reports them.
    if (fds[0].revents != 0) return true;
  }
}

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// "host:port" (IPv6 hosts in brackets) to a connected socket, or -1.
int ConnectTo(const std::string& authority) {
  // The last colon splits off the port, since an IPv6 host has colons itself: "[::1]:443" gives
  // port "443" and host "[::1]", which loses its brackets below.
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos || colon == 0) return -1;
  std::string host = authority.substr(0, colon);
  const std::string port = authority.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    // A failed connect puts fd back to -1, which sends the loop on to the next address; the first
    // that connects ends it.
    if (fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) != 0) CloseFd(fd);
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

std::vector<std::string> ConnectProxy::Request::Header(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
  }
  return values;
}

ConnectProxy::ConnectProxy(std::string requiredAuthorization, Mode mode)
    : requiredAuthorization_(std::move(requiredAuthorization)), mode_(mode) {
  // On a failure here or below no thread starts and Port() stays 0.
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port in it stays 0, so the system picks a free one, which getsockname reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    CloseFd(listener_);
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  if (wake_[1] >= 0) {
    // This byte is never read, so the pipe stays readable for every thread that polls it.
    const char stop = 1;
    (void)!write(wake_[1], &stop, 1);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept loop has ended: no new client thread can appear.
  for (std::thread& thread : clientThreads_) thread.join();
  // Closed only after the joins, because the threads poll these descriptors.
  CloseFd(listener_);
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

std::vector<ConnectProxy::Request> ConnectProxy::Requests() const {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return requests_;
}

void ConnectProxy::Record(const Request& request) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  requests_.push_back(request);
}

void ConnectProxy::AcceptLoop() {
  while (WaitReadable(listener_, wake_[0])) {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    clientThreads_.emplace_back([this, client] { Serve(client); });
  }
}

void ConnectProxy::Serve(int client) {
  std::string received;
  std::size_t end = std::string::npos;
  while (end == std::string::npos && received.size() < kMaxRequest) {
    char buffer[4096];
    if (!WaitReadable(client, wake_[0])) break;
    const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
    end = received.find("\r\n\r\n");
  }
  if (end == std::string::npos) {
    CloseFd(client);
    return;
  }

  Request request;
  std::size_t at = received.find("\r\n");
  request.line = received.substr(0, at);
  // `at` is the CRLF before the next header. With "CONNECT a:1 HTTP/1.1" and the one header "Host:
  // a", it starts at 20, the header is the 7 characters from 22, and `next` is 29, equal to `end`,
  // so the loop stops.
  while (at < end) {
    const std::size_t next = received.find("\r\n", at + 2);
    const std::string line = received.substr(at + 2, next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    at = next;
  }
  // Bytes the client sent right behind the blank line already belong to the tunnel.
  std::string pending = received.substr(end + 4);

  if (mode_ == Mode::kSilent) {
    Record(request);
    char buffer[256];
    while (WaitReadable(client, wake_[0]) && recv(client, buffer, sizeof(buffer), 0) > 0) {
    }
    CloseFd(client);
    return;
  }

  // "CONNECT host:port HTTP/1.1"
  const auto firstBlank = request.line.find(' ');
  // For "CONNECT a:1 HTTP/1.1" the blanks are at 7 and 11, so the authority is the 3 characters
  // from 8. Without a second blank it is empty and ConnectTo refuses it.
  const auto secondBlank = request.line.find(' ', firstBlank + 1);
  const std::string method = request.line.substr(0, firstBlank);
  const std::string authority =
      secondBlank == std::string::npos
          ? std::string()
          : request.line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
  // The header must come exactly once: a repeated one is refused even if a value matches.
  const std::vector<std::string> given = request.Header("Proxy-Authorization");
  int target = -1;
  std::string answer;
  if (method != "CONNECT") {
    request.status = 405;
    answer = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
  } else if (!requiredAuthorization_.empty() &&
             (given.size() != 1 || given[0] != requiredAuthorization_)) {
    request.status = 407;
    answer =
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n"
        // Said, since the connection ends here: a client then asks again on a new one.
        "Connection: close\r\n\r\n";
  } else if ((target = ConnectTo(authority)) < 0) {
    request.status = 502;
    answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
  } else {
    request.status = 200;
    answer = "HTTP/1.1 200 Connection established\r\n\r\n";
  }
  // Recorded before the answer, so whoever saw the answer finds the request here.
  Record(request);
  if (WriteAll(client, answer) && target >= 0) Relay(client, target, std::move(pending));
  CloseFd(target);
  CloseFd(client);
}

void ConnectProxy::Relay(int client, int target, std::string pending) {
  if (!pending.empty() && !WriteAll(target, pending)) return;
  // A side that has ended its sending gets the other's end passed on; done when both have.
  bool clientOpen = true;
  bool targetOpen = true;
  while (clientOpen || targetOpen) {
    // poll skips a negative descriptor. A side that has ended would otherwise stay readable and
    // keep the loop spinning.
    pollfd fds[3] = {{clientOpen ? client : -1, POLLIN, 0},
                     {targetOpen ? target : -1, POLLIN, 0},
                     {wake_[0], POLLIN, 0}};
    const int ready = poll(fds, 3, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      if (fds[side].revents == 0) continue;
      const int from = side == 0 ? client : target;
      const int to = side == 0 ? target : client;
      char buffer[16 * 1024];
      const ssize_t got = recv(from, buffer, sizeof(buffer), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;  // reset: drop both
      if (got == 0) {
        shutdown(to, SHUT_WR);
        (side == 0 ? clientOpen : targetOpen) = false;
      } else if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) {
        return;
      }
    }
  }
}
