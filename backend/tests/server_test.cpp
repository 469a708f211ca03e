/*
 * Starts the real server through TestBackend on a free port, with the production routes plus test
 * routes, then drives it with raw sockets, the test client, Beast WebSockets and curl. SetUp
 * registers the extra routes. The route handlers share fixture state with the test bodies:
 * producer_ holds the streaming thread, flood_written_ counts frames the flood producer got
 * accepted, and held_sink_ hands the /test/hold sink to the test. TearDown destroys the backend
 * first and only then joins any producer thread. A separate test feeds socket_owner_in_table
 * hand-written connection tables and checks which uid it picks.
 */
#include "server/server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "api/routes.hpp"
#include "http/responses.hpp"
#include "server/origin_policy.hpp"
#include "server/peer_owner.hpp"
#include "test_backend.hpp"
#include "test_client.hpp"

namespace kestrova::server {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using test::send_raw;

// Echoes each message back on the channel stored by on_open, prefixed with "echo:" and with the
// same binary flag, so on_message relies on on_open having run first.
class EchoHandler : public WebSocketHandler {
 public:
  void on_open(std::shared_ptr<WebSocketChannel> channel) override { channel_ = channel; }
  void on_message(std::string message, bool binary) override {
    channel_->send("echo:" + message, binary);
  }
  void on_close() override {}

 private:
  std::shared_ptr<WebSocketChannel> channel_;
};

// A real server on a free port, with the production routes plus a few that exercise what no
// production route does yet: a throwing handler, streamed answers and a WebSocket.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The route lambdas capture this so they can reach producer_, flood_written_ and held_sink_ of
    // the running test.
    backend_ = std::make_unique<test::TestBackend>([this](Router& router) {
      router.get("/test/boom", [](const RequestContext&) -> Reply {
        // The message contains a token-like string, and the matching case below expects only the
        // generic detail, so the exception text must never reach the client.
        throw std::runtime_error("token=do-not-leak");
      });
      router.get("/test/stream", [this](const RequestContext&) -> Reply {
        return responses::event_stream([this](std::shared_ptr<StreamSink> sink) {
          // Written from another thread, as the agent's streams will be.
          producer_ = std::thread([sink] {
            for (const char* part : {"data: a\n\n", "data: b\n\n", "data: c\n\n"}) {
              sink->write(part);
            }
            sink->close();
          });
        });
      });
      router.get("/test/flood", [this](const RequestContext&) -> Reply {
        return responses::event_stream([this](std::shared_ptr<StreamSink> sink) {
          producer_ = std::thread([this, sink] {
            // Each frame is 6 + 1018 + 2 = 1026 bytes, so kFloodFrames of them come to about 16
            // MiB.
            const std::string frame = "data: " + std::string(1018, 'x') + "\n\n";
            for (std::size_t i = 0; i < kFloodFrames; ++i) {
              // If write returns false, the producer stops without counting that frame; the flood
              // test expects every frame to be counted, so the server must never refuse one.
              if (!sink->write(frame)) return;
              ++flood_written_;
            }
            sink->close();
          });
        });
      });
      router.get("/test/hold", [this](const RequestContext&) -> Reply {
        // The route never writes to the sink; it hands the sink through the promise to
        // ShutdownClosesOpenStreamsAndConnections, which writes with it before and after shutdown.
        return responses::event_stream(
            [this](std::shared_ptr<StreamSink> sink) { held_sink_.set_value(sink); });
      });
      router.websocket("/test/echo", [](const RequestContext&) -> WebSocketAccept {
        return std::make_shared<EchoHandler>();
      });
    });
    port_ = backend_->port();
  }

  void TearDown() override {
    backend_.reset();
    if (producer_.joinable()) producer_.join();
  }

  std::unique_ptr<test::TestBackend> backend_;
  std::uint16_t port_ = 0;
  // The flood test checks this count twice: as a bound the producer must stay below while the
  // client stalls, and as the exact total once the client drains the socket.
  static constexpr std::size_t kFloodFrames = 16 * 1024;  // 16 MiB, four times the queue
  std::thread producer_;
  // Atomic because the producer thread increments it while the test thread reads it.
  std::atomic<std::size_t> flood_written_{0};
  // Set once by the /test/hold route; a second request to that route would throw
  // std::future_error, since a promise can only be satisfied once.
  std::promise<std::shared_ptr<StreamSink>> held_sink_;
};

TEST_F(ServerTest, HealthAnswersOkWithTheAppVersion) {
  const auto response = test::get(port_, "/api/orchestrator/health");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response[http::field::content_type], "application/json");
  const auto body = nlohmann::json::parse(response.body());
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["version"], "1.2.3-test");
}

TEST_F(ServerTest, AnswersEveryRequestWithAFittingStatusAndJsonDetail) {
  // Builds a WebSocket upgrade request whose only extra header is Origin, for the cases where the
  // Origin alone decides the answer.
  const auto upgrade = [](std::string_view target, std::string_view origin) {
    return test::upgrade_request(target, "Origin: " + std::string(origin) + "\r\n");
  };
  // Wraps extra headers in an otherwise allowed health request, so each Sec-Fetch case differs
  // from a 200 only in those headers.
  const auto health = [](std::string_view headers) {
    return "GET /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\n" + std::string(headers) + "\r\n";
  };
  struct Case {
    const char* name;
    std::string raw;  // "HOST" stands for 127.0.0.1:<port>
    unsigned status;
    const char* detail;  // nullptr: not an error
  };
  // The foreign-origin cases against an unknown path, an oversized body and a preflight show that
  // the origin check runs before routing, before the body limit and before preflight handling. The
  // allowed-origin upgrade to /ws/nope shows that routing follows the check. A cross-site request
  // without Origin is refused unless it is a top-level document navigation or carries the app's
  // own Origin.
  const Case cases[] = {
      {"query string does not affect routing",
       "GET /api/orchestrator/health?x=1 HTTP/1.1\r\nHost: HOST\r\n\r\n", 200, nullptr},
      {"localhost is a valid Host",
       "GET /api/orchestrator/health HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
           "\r\n\r\n",
       200, nullptr},
      {"unknown path", "GET /api/nope HTTP/1.1\r\nHost: HOST\r\n\r\n", 404, "Not Found"},
      {"wrong method", "DELETE /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\n\r\n", 405,
       "Method Not Allowed"},
      {"handler throws", "GET /test/boom HTTP/1.1\r\nHost: HOST\r\n\r\n", 500,
       "Internal Server Error"},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400, "malformed request"},
      {"target not origin-form", "GET api HTTP/1.1\r\nHost: HOST\r\n\r\n", 400,
       "malformed request target"},
      {"body over the limit",
       "POST /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\nContent-Length: 100000000\r\n\r\n",
       413, "request body too large"},
      {"missing Host", "GET /api/orchestrator/health HTTP/1.1\r\n\r\n", 400, "missing Host header"},
      {"two Host headers",
       "GET /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\nHost: HOST\r\n\r\n", 400,
       "duplicate Host header"},
      {"foreign Host",
       "GET /api/orchestrator/health HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) +
           "\r\n\r\n",
       403, "host not allowed"},
      {"loopback Host with another port",
       "GET /api/orchestrator/health HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403,
       "host not allowed"},
      {"foreign origin",
       "GET /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n\r\n",
       403, "origin not allowed"},
      {"null origin", "GET /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\nOrigin: null\r\n\r\n",
       403, "origin not allowed"},
      {"foreign origin is refused before routing",
       "POST /api/nope HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n"
       "Content-Length: 0\r\n\r\n",
       403, "origin not allowed"},
      {"foreign origin before the body limit",
       "POST /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n"
       "Content-Length: 100000000\r\n\r\n",
       403, "origin not allowed"},
      {"foreign origin preflight",
       "OPTIONS /api/orchestrator/health HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n"
       "Access-Control-Request-Method: POST\r\n\r\n",
       403, "origin not allowed"},
      {"foreign origin WebSocket upgrade to a real route",
       upgrade("/test/echo", "http://evil.example"), 403, "origin not allowed"},
      {"allowed origin WebSocket upgrade to an unknown path",
       upgrade("/ws/nope", "kestrova-ui://localhost"), 404, "Not Found"},
      {"WebSocket route without upgrade", "GET /test/echo HTTP/1.1\r\nHost: HOST\r\n\r\n", 426,
       "WebSocket upgrade required"},
      // Another site's page loading us as an image, a script or a frame sends no Origin.
      {"cross-site image load", health("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
                                        "Sec-Fetch-Dest: image\r\n"),
       403, "cross-site request not allowed"},
      {"same-site load (another port of localhost)", health("Sec-Fetch-Site: same-site\r\n"), 403,
       "cross-site request not allowed"},
      {"cross-site frame", health("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n"
                                   "Sec-Fetch-Dest: iframe\r\n"),
       403, "cross-site request not allowed"},
      {"cross-site WebSocket upgrade without Origin",
       test::upgrade_request("/test/echo", "Sec-Fetch-Site: cross-site\r\n"), 403,
       "cross-site request not allowed"},
      {"link the user followed to a page here", health("Sec-Fetch-Site: cross-site\r\n"
                                                       "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n"),
       200, nullptr},
      {"address typed by the user", health("Sec-Fetch-Site: none\r\n"), 200, nullptr},
      {"the app's own cross-site load with its Origin",
       health("Sec-Fetch-Site: cross-site\r\nOrigin: kestrova-ui://localhost\r\n"), 200, nullptr},
  };
  // Each case runs on its own connection through send_raw, and SCOPED_TRACE tags any failure with
  // the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = send_raw(port_, c.raw);
    EXPECT_EQ(response.result_int(), c.status);
    // An error answer must be JSON holding exactly one detail key, so no exception text or extra
    // field can slip into it.
    if (c.detail) {
      EXPECT_EQ(response[http::field::content_type], "application/json");
      EXPECT_EQ(nlohmann::json::parse(response.body()), nlohmann::json({{"detail", c.detail}}));
    }
    // A refused answer must carry no Access-Control-Allow-Origin, since a browser only lets a
    // cross-origin page read a response that has it.
    if (c.status == 403) {
      EXPECT_EQ(response.count(http::field::access_control_allow_origin), 0);
    }
  }
  // None of the above took the server down.
  EXPECT_EQ(test::get(port_, "/api/orchestrator/health").result_int(), 200);
}

// Loopback is shared by every account on the machine: a program of another user is refused
// whatever it sends, WebSocket upgrades included, while the same request from this user is
// answered.
TEST_F(ServerTest, RefusesConnectionsOfAnotherUser) {
  // setpriv needs root to switch to uid 65534, so without root the test is skipped rather than
  // failed.
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
  const auto status_of = [&](const std::string& as_user, const std::string& args,
                            const std::string& path) {
    // curl discards the body and prints only the status code, which becomes the lambda's result;
    // as_user is either empty or the setpriv prefix that runs curl under another uid.
    const auto command = as_user + "curl -s -o /dev/null -w '%{http_code}' " + args +
                         " http://127.0.0.1:" + std::to_string(port_) + path;
    std::string out;
    // If popen fails the result stays empty, and the comparisons below fail instead of the test
    // crashing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[64];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      ::pclose(pipe);
    }
    return out;
  };
  // Runs curl as uid and gid 65534 with no supplementary groups: a client owned by someone other
  // than the server's user.
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // The upgrade headers carry an allowed Origin, so only the client's user decides between 101 and
  // 403.
  const std::string upgrade =
      "-H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' "
      "-H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' -H 'Origin: kestrova-ui://localhost'";
  const std::string health = "/api/orchestrator/health";
  EXPECT_EQ(status_of("", "", health), "200");
  EXPECT_EQ(status_of(nobody, "", health), "403");
  // --max-time 2 bounds how long curl waits on the upgraded connection after the 101.
  EXPECT_EQ(status_of("", "--max-time 2 " + upgrade, "/test/echo"), "101");
  EXPECT_EQ(status_of(nobody, "--max-time 2 " + upgrade, "/test/echo"), "403");
}

// Calls socket_owner_in_table with the peer's endpoint first and ours second. It answers the uid
// of the row whose local address is the peer's and whose remote address is ours, or nullopt if no
// row matches. Port 8005 appears in the rows as 1F45, its hex form.
TEST(PeerOwner, FindsTheOwnerOfThePeersSocketInTheTable) {
  // Our listening socket, the peer's end (uid 65534) and ours of one connection, an ended
  // connection before a new one on the same ports (uid 1002); a v4-mapped
  // peer and an IPv6 one from the tcp6 table (uid 1000 and 1001).
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F45 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1\n"
      "   1: 0100007F:A1B2 0100007F:1F45 01 00000000:00000000 00:00000000 00000000 65534        0 12 1\n"
      "   2: 0100007F:1F45 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000     0        0 13 1\n"
      // An earlier connection on the same ports, ended: no owner to go by.
      "   3: 0100007F:C003 0100007F:1F45 06 00000000:00000000 03:00001000 00000000     0        0 0 3\n"
      "   4: 0100007F:C003 0100007F:1F45 01 00000000:00000000 00:00000000 00000000  1002        0 16 1\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue "
      "tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:C001 0000000000000000FFFF00000100007F:1F45 01 "
      "00000000:00000000 00:00000000 00000000  1000        0 14 1\n"
      "   1: 00000000000000000000000001000000:C002 00000000000000000000000001000000:1F45 01 "
      "00000000:00000000 00:00000000 00000000  1001        0 15 1\n";
  const auto v4 = [](std::uint16_t port) { return net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port); };
  const auto v6 = [](std::uint16_t port) { return net::ip::tcp::endpoint(net::ip::make_address("::1"), port); };
  // Matches row 1: local port A1B2, remote 1F45, uid 65534.
  EXPECT_EQ(socket_owner_in_table(tcp, v4(0xA1B2), v4(8005)), 65534u);
  // Swapping the endpoints matches row 2, the server's own end, owned by uid 0, so the argument
  // order matters.
  EXPECT_EQ(socket_owner_in_table(tcp, v4(8005), v4(0xA1B2)), 0u);
  // No row has local port A1B3, so there is no owner.
  EXPECT_EQ(socket_owner_in_table(tcp, v4(0xA1B3), v4(8005)), std::nullopt);
  // Rows 3 and 4 share the same ports; the answer 1002 shows the ended row 3 is passed over in
  // favour of row 4.
  EXPECT_EQ(socket_owner_in_table(tcp, v4(0xC003), v4(8005)), 1002u);
  // An IPv4 endpoint matches the v4-mapped address in the tcp6 table.
  EXPECT_EQ(socket_owner_in_table(tcp6, v4(0xC001), v4(8005)), 1000u);
  EXPECT_EQ(socket_owner_in_table(tcp6, v6(0xC002), v6(8005)), 1001u);
  // Given as IPv4, the peer does not match the plain IPv6 row at port C002.
  EXPECT_EQ(socket_owner_in_table(tcp6, v4(0xC002), v6(8005)), std::nullopt);
}

// The unknown path gets the same CORS headers as the 200, so a page of an allowed origin can read
// error details too. Vary: Origin keeps caches from reusing one origin's answer for another.
TEST_F(ServerTest, AllowedOriginsGetCorsHeadersEvenOnErrors) {
  for (const char* target : {"/api/orchestrator/health", "/api/nope"}) {
    SCOPED_TRACE(target);
    const auto response = test::get(port_, target, "Origin: kestrova-ui://localhost\r\n");
    EXPECT_EQ(response[http::field::access_control_allow_origin], "kestrova-ui://localhost");
    EXPECT_EQ(response[http::field::vary], "Origin");
  }
  // Without an Origin header, no CORS header is added at all.
  const auto without_origin = test::get(port_, "/api/orchestrator/health");
  EXPECT_EQ(without_origin.count(http::field::access_control_allow_origin), 0);
}

TEST_F(ServerTest, PreflightFromAnAllowedOriginAnswers204) {
  const auto preflight = [&](std::string_view request_headers) {
    return send_raw(port_,
                    "OPTIONS /api/orchestrator/projects HTTP/1.1\r\nHost: HOST\r\n"
                    "Origin: http://localhost:5173\r\nAccess-Control-Request-Method: PATCH\r\n" +
                        std::string(request_headers) + "\r\n");
  };
  // The requested headers come back exactly as sent, x-trace included.
  const auto echoed = preflight("Access-Control-Request-Headers: content-type,x-trace\r\n");
  EXPECT_EQ(echoed.result_int(), 204);
  EXPECT_EQ(echoed[http::field::access_control_allow_origin], "http://localhost:5173");
  EXPECT_EQ(echoed[http::field::vary], "Origin");
  EXPECT_EQ(echoed[http::field::access_control_allow_methods],
            "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(echoed[http::field::access_control_allow_headers], "content-type,x-trace");
  EXPECT_FALSE(echoed[http::field::access_control_max_age].empty());

  // With no Access-Control-Request-Headers, the answer falls back to a fixed list that includes
  // Content-Type.
  const auto fixed = preflight("");
  EXPECT_EQ(fixed.result_int(), 204);
  EXPECT_NE(fixed[http::field::access_control_allow_headers].find("Content-Type"),
            std::string_view::npos);
}

TEST_F(ServerTest, StreamsChunksWrittenFromAnotherThread) {
  // Origin is sent to check that streamed answers get the CORS header just as plain ones do.
  const auto response = test::get(port_, "/test/stream", "Origin: kestrova-ui://localhost\r\n");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response[http::field::content_type], "text/event-stream");
  // A stream's length is unknown when the headers go out, so it must be chunked; the body compared
  // below is the chunks joined together.
  EXPECT_TRUE(response.chunked());
  EXPECT_EQ(response[http::field::access_control_allow_origin], "kestrova-ui://localhost");
  EXPECT_EQ(response.body(), "data: a\n\ndata: b\n\ndata: c\n\n");
}

TEST_F(ServerTest, AProducerFasterThanItsClientWaitsInsteadOfLosingTheStream) {
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  // Uses a raw socket rather than test::get, so the test decides when the response is read.
  socket.connect({net::ip::make_address("127.0.0.1"), port_});
  net::write(socket, net::buffer(std::string("GET /test/flood HTTP/1.1\r\nHost: 127.0.0.1:" +
                                             std::to_string(port_) + "\r\n\r\n")));
  // The client looks away while the producer writes far more than the queue holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // While nothing is read, the producer must stay below the total, because writes wait for room
  // rather than finishing ahead of the client.
  EXPECT_LT(flood_written_.load(), kFloodFrames);

  std::string received;
  boost::beast::error_code ec;
  // Reads until the server closes the connection, which must end as a clean EOF after the whole
  // answer.
  net::read(socket, net::dynamic_buffer(received), ec);
  EXPECT_EQ(ec, net::error::eof);
  // Every frame was counted, so no write returned false while the client lagged.
  EXPECT_EQ(flood_written_.load(), kFloodFrames);
  std::size_t frames = 0;
  // Counts each occurrence of "data: "; the x padding cannot contain it, so the count equals the
  // number of frames.
  for (auto at = received.find("data: "); at != std::string::npos;
       at = received.find("data: ", at + 1)) {
    ++frames;
  }
  EXPECT_EQ(frames, kFloodFrames);
  // "\r\n0\r\n\r\n" is the final zero-size chunk of chunked encoding, so its presence shows the
  // producer closed the stream rather than the stream being cut.
  EXPECT_NE(received.rfind("\r\n0\r\n\r\n"), std::string::npos) << "the answer ends whole";
}

TEST_F(ServerTest, WebSocketRouteTakesTheConnection) {
  net::io_context ioc;
  websocket::stream<boost::beast::tcp_stream> ws(ioc);
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port_});
  // The decorator adds an allowed Origin; without it the upgrade would get 403, as in the case
  // table.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(http::field::origin, "kestrova-ui://localhost");
  }));
  // The handshake Host is the loopback address with the server's port, so it passes the Host
  // check.
  ws.handshake("127.0.0.1:" + std::to_string(port_), "/test/echo");
  ws.write(net::buffer(std::string("ping")));
  boost::beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "echo:ping");
  ws.close(websocket::close_code::normal);
}

TEST_F(ServerTest, ShutdownClosesOpenStreamsAndConnections) {
  // An idle keep-alive connection and a stream whose producer never finishes.
  net::io_context ioc;
  // idle connects but never sends a request, so shutdown has to close a connection with nothing in
  // flight.
  net::ip::tcp::socket idle(ioc);
  idle.connect({net::ip::make_address("127.0.0.1"), port_});
  net::ip::tcp::socket streaming(ioc);
  streaming.connect({net::ip::make_address("127.0.0.1"), port_});
  net::write(streaming, net::buffer(std::string("GET /test/hold HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                std::to_string(port_) + "\r\n\r\n")));
  auto held = held_sink_.get_future();
  // Waits until the route has run and handed over its sink; ASSERT stops the test instead of
  // blocking on get forever.
  ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto sink = held.get();
  ASSERT_TRUE(sink->write("data: first\n\n"));
  std::string received;
  // Reading up to the first frame makes sure the headers and that chunk reached the client before
  // shutdown starts.
  net::read_until(streaming, net::dynamic_buffer(received), "data: first");

  // shutdown gets up to ten seconds and must report success even though the held stream's producer
  // never closes its sink.
  ASSERT_TRUE(backend_->server().shutdown(std::chrono::seconds(10)));
  // After shutdown the sink refuses writes, and the false result is how a producer learns to stop.
  EXPECT_FALSE(sink->write("data: too late\n\n"));

  // The client sees the connection end without the last chunk: the answer was cut, not done.
  boost::beast::error_code ec;
  net::read(streaming, net::dynamic_buffer(received), ec);
  EXPECT_EQ(ec, net::error::eof);
  // The read ends at EOF right after the first chunk and its trailing CRLF, with no zero-size
  // final chunk, so the client can tell the answer was cut.
  EXPECT_EQ(received.substr(received.find("data: first")), "data: first\n\n\r\n");
}

}  // namespace
}  // namespace kestrova::server
