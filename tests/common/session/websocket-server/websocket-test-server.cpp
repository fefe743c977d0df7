/*
 * Runs a websocketpp server on its own thread, choosing the plain or the TLS endpoint once, by
 * whether a certificate is given. Connections are known outside by integer ids: the open handler
 * assigns one, a mutex-guarded map ties it to the library's handle, and the other operations turn
 * the id back into that handle before calling the library. With hands the chosen endpoint to a
 * generic lambda, so each operation is written once for both kinds. The destructor posts the
 * teardown to the server's thread and joins it.
 */
#include "common/session/websocket-server/websocket-test-server.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

namespace {

using PlainServer = websocketpp::server<websocketpp::config::asio>;
using TlsServer = websocketpp::server<websocketpp::config::asio_tls>;
using Hdl = websocketpp::connection_hdl;

}  // namespace

struct WebsocketTestServer::Impl {
  Impl(Handlers h, const std::string& certificate, const std::string& key)
      : handlers(std::move(h)), tls(!certificate.empty()) {
    if (tls) {
      // The paths are captured by value: the library calls this for each new connection, long
      // after the constructor's references may be gone.
      tlsServer.set_tls_init_handler([certificate, key](Hdl) {
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        context->use_certificate_chain_file(certificate);
        context->use_private_key_file(key, asio::ssl::context::pem);
        return context;
      });
      Setup(tlsServer);
    } else {
      Setup(plainServer);
    }
  }

  // The handlers are set before accepting starts, as a connection takes over the endpoint's
  // handlers when it is created.
  template <typename Server>
  void Setup(Server& server) {
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio();
    server.set_reuse_addr(true);
    server.set_open_handler([this](Hdl hdl) {
      int id;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Ids start at 1, which leaves 0 to mean an unknown connection.
        id = ++lastId;
        connections[id] = hdl;
      }
      // Called with the mutex released, so that a handler may itself call Send or Close, which
      // lock it in HdlOf.
      if (handlers.open) handlers.open(id);
    });
    server.set_message_handler([this](Hdl hdl, typename Server::message_ptr message) {
      if (handlers.message) handlers.message(IdOf(hdl), message->get_payload());
    });
    server.set_close_handler([this, &server](Hdl hdl) {
      std::error_code ignored;
      auto connection = server.get_con_from_hdl(hdl, ignored);
      const int id = IdOf(hdl);
      if (handlers.close && connection) {
        handlers.close(id, connection->get_remote_close_code(),
                       connection->get_remote_close_reason());
      }
    });
    server.set_fail_handler([this](Hdl hdl) {
      // A handshake that failed never reached the open handler, so IdOf finds no entry and the id
      // reported is 0.
      if (handlers.close) handlers.close(IdOf(hdl), 0, "");
    });
    server.set_ping_handler([this](Hdl, std::string) {
      ++pings;
      return answerPings.load();
    });
    // Port 0 lets the system pick a free port, read back below before the thread starts; Port()
    // therefore needs no lock.
    server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    server.start_accept();
    std::error_code error;
    port = server.get_local_endpoint(error).port();
    thread = std::thread([&server] { server.run(); });
  }

  int IdOf(const Hdl& hdl) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [id, known] : connections) {
      // Handles are weak pointers without ==; two are the same connection when neither orders
      // before the other, which holds even after it has expired.
      if (!known.owner_before(hdl) && !hdl.owner_before(known)) return id;
    }
    return 0;
  }

  Hdl HdlOf(int id) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = connections.find(id);
    // An unknown id gives an empty handle, which the library answers with an error, so Send
    // returns false.
    return it == connections.end() ? Hdl() : it->second;
  }

  template <typename Action>
  auto With(Action&& action) {
    return tls ? action(tlsServer) : action(plainServer);
  }
  template <typename Action>
  auto With(Action&& action) const {
    return tls ? action(tlsServer) : action(plainServer);
  }

  Handlers handlers;
  bool tls;
  PlainServer plainServer;
  TlsServer tlsServer;
  uint16_t port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  // Entries stay after a connection closes, so the close handler can still find its id.
  std::map<int, Hdl> connections;
  int lastId = 0;
  std::atomic<bool> answerPings{true};
  std::atomic<int> pings{0};
};

WebsocketTestServer::WebsocketTestServer(Handlers handlers, const std::string& certificateFile,
                                         const std::string& keyFile)
    : impl_(std::make_unique<Impl>(std::move(handlers), certificateFile, keyFile)) {}

WebsocketTestServer::~WebsocketTestServer() {
  // The library's connections belong to the server's thread: terminating one from here raced
  // with that thread's own handling of the same connection (a client closing as the test ends)
  // and crashed now and then. The listening socket keeps the loop running until this is done.
  impl_->With([this](auto& server) {
    asio::post(server.get_io_service(), [this, &server] {
      std::error_code ignored;
      server.stop_listening(ignored);
      std::map<int, Hdl> connections;
      {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Copied so the mutex is free during terminate: the close handler locks it in IdOf.
        connections = impl_->connections;
      }
      for (const auto& entry : connections) {
        auto connection = server.get_con_from_hdl(entry.second, ignored);
        if (connection) connection->terminate(ignored);
      }
      server.stop();
    });
  });
  // The posted task uses this object, so it must finish first. A handler must not destroy the
  // server, as a thread cannot join itself.
  impl_->thread.join();
}

uint16_t WebsocketTestServer::Port() const {
  return impl_->port;
}

// True means the library accepted the message for sending, not that the client received it.
bool WebsocketTestServer::Send(int id, const std::string& text) {
  return impl_->With([&](auto& server) {
    std::error_code error;
    server.send(impl_->HdlOf(id), text, websocketpp::frame::opcode::text, error);
    return !error;
  });
}

bool WebsocketTestServer::SendBinary(int id, const std::string& bytes) {
  return impl_->With([&](auto& server) {
    std::error_code error;
    server.send(impl_->HdlOf(id), bytes, websocketpp::frame::opcode::binary, error);
    return !error;
  });
}

bool WebsocketTestServer::Close(int id, uint16_t code, const std::string& reason) {
  return impl_->With([&](auto& server) {
    std::error_code error;
    server.close(impl_->HdlOf(id), code, reason, error);
    return !error;
  });
}

bool WebsocketTestServer::SendHalfFrameAndDrop(int id) {
  return impl_->With([&](auto& server) {
    std::error_code error;
    auto connection = server.get_con_from_hdl(impl_->HdlOf(id), error);
    if (!connection) return false;
    // On the server's thread, so the library's own writes do not interleave.
    asio::post(server.get_io_service(), [connection] {
      // A text frame announcing 200 bytes, of which 10 follow.
      static const unsigned char kStart[] = {0x81, 0x7e, 0x00, 0xc8, '{', '"', 't',
                                             'y',  'p',  'e',  '"',  ':', '"', 's'};
      std::error_code ignored;
      asio::write(connection->get_socket(), asio::buffer(kStart, sizeof(kStart)), ignored);
      // Under TLS the write above goes through the encrypted stream, while this is the TCP socket
      // beneath it: closing it skips both the TLS and the websocket goodbye.
      auto& socket = connection->get_raw_socket();
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    });
    return true;
  });
}

void WebsocketTestServer::SetAnswerPings(bool answer) {
  impl_->answerPings = answer;
}

int WebsocketTestServer::PingsReceived() const {
  return impl_->pings.load();
}

std::string WebsocketTestServer::RequestHeader(int id, const std::string& name) const {
  return impl_->With([&](auto& server) {
    std::error_code error;
    auto connection = server.get_con_from_hdl(impl_->HdlOf(id), error);
    // Empty both for a connection that is gone and for a header the client did not send.
    return connection ? connection->get_request_header(name) : std::string();
  });
}

std::string WebsocketTestServer::Resource(int id) const {
  return impl_->With([&](auto& server) {
    std::error_code error;
    auto connection = server.get_con_from_hdl(impl_->HdlOf(id), error);
    return connection ? connection->get_resource() : std::string();
  });
}
