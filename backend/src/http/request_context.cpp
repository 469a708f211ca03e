/*
 * Delegates query lookup to the url decoder over the stored query string.
 */
#include "http/request_context.hpp"

#include "http/url.hpp"

namespace kestrova {

std::optional<std::string> RequestContext::query_param(std::string_view name) const {
  return url::query_param(query_, name);
}

}  // namespace kestrova
