/*
 * Formats server-sent event frames and chunked-transfer chunks as plain strings. The JSON form
 * dumps data to one line and passes id 0, which means no id line.
 */
#include "http/sse.hpp"

#include <cstdio>

#include "util/json.hpp"

namespace kestrova::sse {

std::string frame(std::string_view event, const nlohmann::json& data) {
  return frame(event, dump_json(data), 0);
}

std::string frame(std::string_view event, std::string_view json_line, std::uint64_t id) {
  std::string framed;
  if (id != 0) framed.append("id: ").append(std::to_string(id)).append("\n");
  framed.append("event: ").append(event).append("\ndata: ").append(json_line).append("\n\n");
  return framed;
}

std::string chunk(std::string_view data) {
  // 20 bytes hold the hex of any 64-bit size (16 digits), the CRLF and the terminating NUL.
  char size[20];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string framed;
  // Reserving the size line, the data and the trailing CRLF up front builds the chunk in one
  // allocation: 5 bytes of data give "5\r\n", the data, then "\r\n".
  framed.reserve(static_cast<std::size_t>(n) + data.size() + 2);
  framed.append(size, static_cast<std::size_t>(n)).append(data).append("\r\n");
  return framed;
}

}  // namespace kestrova::sse
