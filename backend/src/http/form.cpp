/*
 * Splits an urlencoded body on '&' and decodes each name and value with '+' read as a space; value
 * returns the first match for a name.
 */
#include "http/form.hpp"

#include "http/url.hpp"

namespace kestrova::form {

std::optional<Fields> parse(std::string_view body) {
  Fields fields;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const auto pair = body.substr(0, amp);
    // With no '&' left this was the last pair, and the loop ends once body is empty.
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped.
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    auto name = url::percent_decode(pair.substr(0, equals), /*plus_is_space=*/true);
    // A pair without '=' gets an empty value: "flag" becomes ("flag", "").
    auto decoded = url::percent_decode(
        equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1), true);
    // One broken escape anywhere rejects the whole body.
    if (!name || !decoded) return std::nullopt;
    fields.emplace_back(std::move(*name), std::move(*decoded));
  }
  return fields;
}

std::optional<std::string> value(const Fields& fields, std::string_view name) {
  for (const auto& [key, text] : fields) {
    if (key == name) return text;
  }
  return std::nullopt;
}

}  // namespace kestrova::form
