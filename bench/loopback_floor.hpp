#pragma once
// The floor of a bridge answer: a WebSocket server on loopback that answers
// every frame with one fixed text, on one io thread with the bridge's socket
// settings (no delay, one frame per message) and no work in between. A round
// trip to it is what an answer of that size costs at least on this machine.
//
// Header-only: each bench/*_bench.cpp is a program of its own.
#include <utility>  // boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.hpp"
#include "support/bridge_client.hpp"

namespace ostrel::bench {

class LoopbackAnswerFloor {
 public:
  explicit LoopbackAnswerFloor(std::string answer) : answer_(std::move(answer)) {
    namespace net = boost::asio;
    acceptor_.open(net::ip::tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~LoopbackAnswerFloor() {
    ioc_.stop();
    thread_.join();
  }
  LoopbackAnswerFloor(const LoopbackAnswerFloor&) = delete;
  LoopbackAnswerFloor& operator=(const LoopbackAnswerFloor&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  struct Session : std::enable_shared_from_this<Session> {
    Session(boost::asio::ip::tcp::socket socket, const std::string& answer) : ws(std::move(socket)), answer(answer) {}
    void start() {
      ws.auto_fragment(false);
      ws.read_message_max(256u * 1024u * 1024u);
      ws.async_accept([self = shared_from_this()](boost::beast::error_code ec) {
        if (!ec) self->read();
      });
    }
    void read() {
      ws.async_read(buffer, [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
        if (ec) return;
        self->buffer.consume(self->buffer.size());
        self->ws.text(true);
        self->ws.async_write(boost::asio::buffer(self->answer),
                             [self](boost::beast::error_code write_ec, std::size_t) {
                               if (!write_ec) self->read();
                             });
      });
    }
    Socket ws;
    const std::string& answer;
    boost::beast::flat_buffer buffer;
  };

  void accept() {
    acceptor_.async_accept([this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      socket.set_option(boost::asio::ip::tcp::no_delay(true));
      std::make_shared<Session>(std::move(socket), answer_)->start();
      accept();
    });
  }

  std::string answer_;
  boost::asio::io_context ioc_{1};
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
};

// The next frame that is not an event, unparsed. The program sends events on
// its own (the start-up's control-plane snapshot may come after the first
// answers); taken for an answer, one would put every later read one behind.
inline std::optional<std::string> next_answer_frame(test::BridgeClient& client) {
  for (;;) {
    auto frame = client.read_frame(std::chrono::seconds(60));
    if (!frame || !frame->starts_with(R"({"event":)")) return frame;
  }
}

// One frame out and the next answer frame back, in microseconds; the answer is not parsed.
inline double round_trip_us(test::BridgeClient& client, const std::string& frame) {
  auto start = std::chrono::steady_clock::now();
  client.send_text(frame);
  if (!next_answer_frame(client)) throw std::runtime_error("no answer frame");
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}


}  // namespace ostrel::bench
