#include "common/session/websocket/websocket-transport.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <streambuf>

#include <asio/ssl/host_name_verification.hpp>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

namespace {

using PlainClient = websocketpp::client<websocketpp::config::asio_client>;
using TlsClient = websocketpp::client<websocketpp::config::asio_tls_client>;
using Hdl = websocketpp::connection_hdl;

// Hands each finished line written to it to a callback.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(const std::function<void(const std::string&)>* sink) : sink_(sink) {}

 protected:
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    if (ch == '\n') {
      if (*sink_) (*sink_)(line_);
      line_.clear();
    } else {
      line_.push_back(static_cast<char>(ch));
    }
    return ch;
  }

 private:
  const std::function<void(const std::string&)>* sink_;
  std::string line_;  // the library writes under its logger's lock
};

}  // namespace

struct WebsocketTransport::Impl {
  explicit Impl(WebsocketHandlers h)
      : handlers(std::move(h)),
        plainLog(&handlers.accessLog),
        tlsLog(&handlers.accessLog),
        plainStream(&plainLog),
        tlsStream(&tlsLog) {
    Setup(plain, plainStream);
    Setup(tls, tlsStream);
    tls.set_tls_init_handler([this](Hdl hdl) { return MakeTlsContext(hdl); });
  }

  template <typename Client>
  void Setup(Client& client, std::ostream& log) {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.set_access_channels(websocketpp::log::alevel::connect |
                               websocketpp::log::alevel::disconnect |
                               websocketpp::log::alevel::app);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.get_alog().set_ostream(&log);
    client.init_asio();
    // Events of a connection given up earlier (its io context stopped mid-connect) may still
    // come when the context runs again: only the current connection's count.
    client.set_open_handler([this](Hdl hdl) {
      if (IsCurrent(hdl) && handlers.open) handlers.open();
    });
    client.set_close_handler([this, &client](Hdl hdl) {
      if (IsCurrent(hdl) && handlers.close) handlers.close(ErrorOf(client, hdl));
    });
    client.set_fail_handler([this, &client](Hdl hdl) {
      if (IsCurrent(hdl) && handlers.fail) handlers.fail(ErrorOf(client, hdl));
    });
    client.set_message_handler([this](Hdl hdl, typename Client::message_ptr message) {
      if (IsCurrent(hdl) && handlers.message) handlers.message(message->get_payload());
    });
    client.set_pong_timeout_handler([this](Hdl hdl, std::string) {
      if (IsCurrent(hdl) && handlers.pongTimeout) handlers.pongTimeout();
    });
  }

  template <typename Client>
  static std::error_code ErrorOf(Client& client, Hdl hdl) {
    std::error_code ignored;
    auto connection = client.get_con_from_hdl(hdl, ignored);
    return connection ? connection->get_ec() : std::error_code();
  }

  // TLS 1.2 and later; the chain is checked against the system's trust store and the
  // certificate must name the host of the URL.
  // Called while the connection is being made, before it knows its URI: the host comes from
  // the URL given to Connect.
  std::shared_ptr<asio::ssl::context> MakeTlsContext(Hdl) {
    try {
      auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
      context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                           asio::ssl::context::no_tlsv1_1);
      context->set_default_verify_paths();
      context->set_verify_mode(asio::ssl::verify_peer);
      context->set_verify_callback(asio::ssl::host_name_verification(tlsHost));
      return context;
    } catch (const std::exception& error) {
      AccessLog(std::string("TLS context error: ") + error.what());
      return nullptr;
    }
  }

  template <typename Client>
  WebsocketStart Connect(Client& client, const std::string& url, const WebsocketSettings& settings,
                         std::string* errorText) {
    client.reset();  // a new run of the io context
    std::error_code error;
    try {
      tlsHost = websocketpp::uri(url).get_host();
    } catch (...) {
      tlsHost.clear();
    }
    auto connection = client.get_connection(url, error);
    if (!connection) return WebsocketStart::kNoConnection;
    client.set_pong_timeout(settings.pongTimeoutMs);
    connection->set_pong_timeout(settings.pongTimeoutMs);  // this connection too
    if (!settings.proxy.empty()) {
      // The library checks the proxy's address only inside connect, and fails a bad one there
      // on the calling thread, before the event loop runs: refuse it here instead.
      if (!websocketpp::uri(settings.proxy).get_valid()) {
        namespace transport_error = websocketpp::transport::asio::error;
        *errorText = transport_error::make_error_code(transport_error::proxy_invalid).message();
        return WebsocketStart::kError;
      }
      connection->set_proxy(settings.proxy, error);
      if (!error && !settings.proxyUser.empty() && !settings.proxyPassword.empty()) {
        connection->set_proxy_basic_auth(settings.proxyUser, settings.proxyPassword, error);
        if (error) {
          *errorText = error.message();
          return WebsocketStart::kProxyAuthError;
        }
      }
    }
    if (!error && !settings.cookie.empty()) connection->append_header("Cookie", settings.cookie);
    if (error) {
      *errorText = error.message();
      return WebsocketStart::kError;
    }
    connection->set_termination_handler([](Hdl) {});
    {
      std::lock_guard<std::mutex> lock(hdlMutex);
      hdl = connection->get_handle();
    }
    // Held before connecting, so that a failure reported at once still finds a guard to release.
    client.start_perpetual();
    client.connect(connection);
    return WebsocketStart::kStarted;
  }

  void AccessLog(const std::string& text) {
    if (useTls) {
      tls.get_alog().write(websocketpp::log::alevel::app, text);
    } else {
      plain.get_alog().write(websocketpp::log::alevel::app, text);
    }
  }

  // The endpoint chosen by the last Connect.
  template <typename Action>
  auto WithEndpoint(Action&& action) {
    return useTls ? action(tls) : action(plain);
  }

  WebsocketHandlers handlers;
  LineBuffer plainLog;
  LineBuffer tlsLog;
  std::ostream plainStream;
  std::ostream tlsStream;
  PlainClient plain;
  TlsClient tls;
  std::atomic<bool> useTls{false};
  std::string tlsHost;  // the host the server's certificate must name
  std::mutex hdlMutex;
  Hdl hdl;  // the current connection; senders on other threads copy it under hdlMutex

  Hdl Current() {
    std::lock_guard<std::mutex> lock(hdlMutex);
    return hdl;
  }
  bool IsCurrent(const Hdl& other) {
    std::lock_guard<std::mutex> lock(hdlMutex);
    return !hdl.owner_before(other) && !other.owner_before(hdl);
  }
};

WebsocketTransport::WebsocketTransport(WebsocketHandlers handlers)
    : impl_(std::make_unique<Impl>(std::move(handlers))) {}

WebsocketTransport::~WebsocketTransport() = default;

WebsocketStart WebsocketTransport::Connect(const std::string& url,
                                           const WebsocketSettings& settings,
                                           std::string* errorText) {
  impl_->useTls = settings.tls;
  return impl_->WithEndpoint(
      [&](auto& client) { return impl_->Connect(client, url, settings, errorText); });
}

void WebsocketTransport::Run() {
  impl_->WithEndpoint([&](auto& client) {
    try {
      client.run();
    } catch (const std::exception& error) {
      impl_->AccessLog(std::string("Event loop error: ") + error.what());
    }
  });
}

bool WebsocketTransport::Close(uint16_t code, const std::string& reason) {
  return impl_->WithEndpoint([&](auto& client) {
    std::error_code error;
    client.close(impl_->Current(), code, reason, error);
    return !error;
  });
}

void WebsocketTransport::ReleaseWork() {
  impl_->WithEndpoint([](auto& client) { client.stop_perpetual(); });
}

void WebsocketTransport::StopLoop() {
  impl_->WithEndpoint([](auto& client) { client.stop(); });
}

bool WebsocketTransport::SendText(const std::string& text) {
  return impl_->WithEndpoint([&](auto& client) {
    std::error_code error;
    client.send(impl_->Current(), text, websocketpp::frame::opcode::text, error);
    return !error;
  });
}

bool WebsocketTransport::SendPing() {
  return impl_->WithEndpoint([&](auto& client) {
    std::error_code error;
    client.ping(impl_->Current(), std::string(), error);
    return !error;
  });
}

void WebsocketTransport::AccessLog(const std::string& text) {
  impl_->AccessLog(text);
}
