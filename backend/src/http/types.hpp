#pragma once

#include <boost/beast/http.hpp>

namespace kestrova {

namespace beast = boost::beast;
namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

}  // namespace kestrova
