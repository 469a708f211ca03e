#include "http/sse.hpp"

#include <cstdio>

#include "util/json.hpp"

namespace kestrova::sse {

std::string frame(std::string_view event, const nlohmann::json& data) {
  return "event: " + std::string(event) +
         "\ndata: " + dump_json(data) + "\n\n";
}

std::string chunk(std::string_view data) {
  char size[20];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string framed;
  framed.reserve(static_cast<std::size_t>(n) + data.size() + 2);
  framed.append(size, static_cast<std::size_t>(n)).append(data).append("\r\n");
  return framed;
}

}  // namespace kestrova::sse
