#pragma once

#include <string>

#include "kestrova/result.hpp"

// Why a decision was refused, in the domain's terms; each endpoint family maps the kind to its
// status and passes `code` and `detail` on to the client.
namespace kestrova::gates {

enum class Refused {
  not_signed_in,
  forbidden,
  not_found,
  conflict,
  malformed,  // the request cannot be read at all
  invalid,    // readable, but a field is missing or wrong
  storage,
};

struct DecisionError {
  Refused kind;
  // "not_signed_in", "forbidden", "not_found", "security_blocked", "superseded",
  // "already_decided", "phase_not_reached", "invalid" or "storage".
  std::string code;
  std::string detail;

  DecisionError(Refused k, std::string c, std::string text)
      : kind(k), code(std::move(c)), detail(std::move(text)) {}
  // A database error.
  DecisionError(Error error)
      : kind(Refused::storage), code("storage"), detail(std::move(error.message)) {}
};

inline DecisionError not_signed_in() {
  return {Refused::not_signed_in, "not_signed_in", "not signed in"};
}
inline DecisionError forbidden(std::string detail) {
  return {Refused::forbidden, "forbidden", std::move(detail)};
}
inline DecisionError not_found(std::string detail) {
  return {Refused::not_found, "not_found", std::move(detail)};
}
inline DecisionError conflict(std::string code, std::string detail) {
  return {Refused::conflict, std::move(code), std::move(detail)};
}
inline DecisionError malformed(std::string detail) {
  return {Refused::malformed, "invalid", std::move(detail)};
}
inline DecisionError invalid(std::string detail) {
  return {Refused::invalid, "invalid", std::move(detail)};
}

}  // namespace kestrova::gates
