#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/types.hpp"

namespace kestrova {

using PathParams = std::vector<std::pair<std::string, std::string>>;

// What a handler sees of one request: the parsed message plus the pieces the router extracted.
class RequestContext {
 public:
  RequestContext(const Request& request, std::string_view path, std::string_view query,
                 PathParams params)
      : request_(request), path_(path), query_(query), params_(std::move(params)) {}

  const Request& request() const { return request_; }
  http::verb method() const { return request_.method(); }
  std::string_view path() const { return path_; }  // without the query string
  const std::string& body() const { return request_.body(); }

  // The decoded value of a `{name}` segment of the matched pattern, empty when the pattern has no
  // such segment. The router guarantees a value is non-empty, is neither "." nor "..", and holds
  // no "/", "\" or NUL; it is still outside input, so validate it for its own use.
  std::string_view path_param(std::string_view name) const {
    for (const auto& [key, value] : params_) {
      if (key == name) return value;
    }
    return {};
  }

  // The decoded value of a query parameter, nullopt when absent or badly encoded.
  std::optional<std::string> query_param(std::string_view name) const;

 private:
  const Request& request_;
  std::string_view path_;
  std::string_view query_;
  PathParams params_;
};

}  // namespace kestrova
