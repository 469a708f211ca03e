#include "server/peer_owner.hpp"

#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::server {
namespace {

namespace ip = boost::asio::ip;

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const auto start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

template <class T>
bool parse_number(std::string_view text, T& out, int base) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// An address as the table prints it: the raw 32-bit words of the address in the machine's own
// byte order, 8 hex digits each (one word for IPv4, four for IPv6).
std::optional<ip::address> parse_address(std::string_view hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = 0;
    if (!parse_number(hex.substr(word * 8, 8), value, 16)) return std::nullopt;
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  if (hex.size() == 8) return ip::address(ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}));
  const ip::address_v6 v6(bytes);
  if (v6.is_v4_mapped()) return ip::address(ip::make_address_v4(ip::v4_mapped, v6));
  return ip::address(v6);
}

std::optional<ip::tcp::endpoint> parse_endpoint(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto address = parse_address(text.substr(0, colon));
  std::uint16_t port = 0;
  if (!address || !parse_number(text.substr(colon + 1), port, 16)) return std::nullopt;
  return ip::tcp::endpoint(*address, port);
}

// v4-mapped IPv6 addresses compared as the IPv4 address they carry.
ip::tcp::endpoint plain(const ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return {ip::make_address_v4(ip::v4_mapped, address.to_v6()), endpoint.port()};
  }
  return endpoint;
}

std::string read_all(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<uid_t> socket_owner_in_table(std::string_view table, const ip::tcp::endpoint& local,
                                           const ip::tcp::endpoint& remote) {
  const auto want_local = plain(local);
  const auto want_remote = plain(remote);
  while (!table.empty()) {
    const auto end = table.find('\n');
    const auto line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const auto fields = fields_of(line);
    // A connection in TIME_WAIT has no owner left (the table prints 0); its 4-tuple may be
    // reused by a new connection meanwhile.
    if (fields.size() < 8 || fields[3] == "06") continue;
    const auto row_local = parse_endpoint(fields[1]);
    const auto row_remote = parse_endpoint(fields[2]);
    if (!row_local || !row_remote || *row_local != want_local || *row_remote != want_remote) continue;
    uid_t owner = 0;
    if (parse_number(fields[7], owner, 10)) return owner;
  }
  return std::nullopt;
}

bool peer_is_own_user(const ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const auto ours = socket.local_endpoint(ec);
  if (ec) return false;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return false;
  if (!plain(peer).address().is_loopback()) return true;
  // The peer's socket is the row whose local end is the peer and whose remote end is us.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (const auto owner = socket_owner_in_table(read_all(table), peer, ours)) {
      return *owner == ::geteuid();
    }
  }
  return false;
}

}  // namespace kestrova::server
