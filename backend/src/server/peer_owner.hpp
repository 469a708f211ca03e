#pragma once

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string_view>

// Who is on the other end of a loopback connection. Loopback is shared by every account on
// the machine; the kernel's socket table names the owner of the peer's own socket.
namespace kestrova::server {

// The owner of the socket in `table` (the text of /proc/net/tcp or /proc/net/tcp6) whose local
// end is `local` and whose remote end is `remote`; nullopt when no row matches.
std::optional<uid_t> socket_owner_in_table(std::string_view table,
                                           const boost::asio::ip::tcp::endpoint& local,
                                           const boost::asio::ip::tcp::endpoint& remote);

// Whether a connection's peer may be served: any peer that is not on loopback (the listen
// address was chosen to be reachable), or a loopback peer whose socket belongs to this
// process's user. A loopback peer whose owner cannot be found is refused.
bool peer_is_own_user(const boost::asio::ip::tcp::socket& socket);

}  // namespace kestrova::server
