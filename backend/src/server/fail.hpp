#pragma once

#include <boost/beast/core/error.hpp>

namespace kestrova::server {

// The one place where connection errors are reported. Errors that are part of a connection's
// normal life (peer went away, timeouts, our own shutdown) are dropped silently.
void fail(boost::beast::error_code ec, char const* what);

}  // namespace kestrova::server
