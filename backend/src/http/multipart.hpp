#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// multipart/form-data bodies. Every part is outside input.
namespace kestrova::multipart {

struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::string data;
};

// The boundary named by a Content-Type header value; nullopt when it is not multipart/form-data.
std::optional<std::string> boundary(std::string_view content_type);

// The parts in order; nullopt when the body is malformed.
std::optional<std::vector<Part>> parse(std::string_view body, std::string_view boundary);

const Part* find(const std::vector<Part>& parts, std::string_view name);

}  // namespace kestrova::multipart
