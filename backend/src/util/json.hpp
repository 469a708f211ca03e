#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace kestrova {

// An optional as JSON: its value, or null.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace kestrova
