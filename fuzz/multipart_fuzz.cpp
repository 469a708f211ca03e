// multipart/form-data: the Content-Type's boundary and the body's parts. The input is a
// Content-Type line, a line break, then the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const auto content_type = input.substr(0, newline);
  const auto body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto boundary = kestrova::multipart::boundary(content_type);
  if (!boundary) return 0;
  FUZZ_CHECK(!boundary->empty() && boundary->size() <= 70, "a boundary out of bounds");
  const auto parts = kestrova::multipart::parse(body, *boundary);
  if (!parts) return 0;
  std::size_t total = 0;
  for (const auto& part : *parts) {
    total += part.data.size() + part.name.size();
    // A part never holds the delimiter that ends it.
    FUZZ_CHECK(part.data.find("\r\n--" + *boundary) == std::string::npos,
               "a part that runs over its delimiter");
    FUZZ_CHECK(kestrova::multipart::find(*parts, part.name) != nullptr, "a part find() misses");
  }
  FUZZ_CHECK(total <= body.size(), "parts larger than the body");
  return 0;
}
