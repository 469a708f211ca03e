#include "http/sse.hpp"

namespace kestrova::sse {

std::string frame(std::string_view event, const nlohmann::json& data) {
  return "event: " + std::string(event) +
         "\ndata: " + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

}  // namespace kestrova::sse
