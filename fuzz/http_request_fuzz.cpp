// Raw bytes as one HTTP request: the parser with the server's limits, the Host/Origin screen,
// CORS, the router and every handler that does not start a program.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrova::fuzz::Backend::instance().answer_raw(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
