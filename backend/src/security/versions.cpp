#include "security/versions.hpp"

#include <cctype>
#include <string>
#include <vector>

namespace kestrova::security {
namespace {

struct Parsed {
  std::vector<std::string> release;  // numeric parts, digits only
  std::string pre;                   // empty for a release
};

bool digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Parsed parse(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Parsed parsed;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at) break;
    parsed.release.emplace_back(text.substr(at, end - at));
    at = end;
    // Another numeric part follows a dot; anything else starts the pre-release.
    if (at + 1 < text.size() && text[at] == '.' &&
        std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      ++at;
      continue;
    }
    break;
  }
  auto rest = text.substr(at);
  while (!rest.empty() && (rest[0] == '-' || rest[0] == '.' || rest[0] == '_')) rest.remove_prefix(1);
  // PyPI's post-releases come after their release: treat "post" as one more numeric part.
  if (rest.rfind("post", 0) == 0) {
    auto number = rest.substr(4);
    while (!number.empty() && number[0] == '.') number.remove_prefix(1);
    parsed.release.emplace_back(digits(number) ? std::string(number) : "0");
    return parsed;
  }
  parsed.pre = std::string(rest);
  return parsed;
}

int compare_numbers(const std::string& a, const std::string& b) {
  const auto ta = a.find_first_not_of('0');
  const auto tb = b.find_first_not_of('0');
  const std::string_view na = ta == std::string::npos ? "" : std::string_view(a).substr(ta);
  const std::string_view nb = tb == std::string::npos ? "" : std::string_view(b).substr(tb);
  if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
  const auto c = na.compare(nb);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Pre-release identifiers: dot-separated, numbers before words, numbers numerically.
int compare_pre(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    const auto ea = a.find_first_of(".-"), eb = b.find_first_of(".-");
    const auto pa = a.substr(0, ea), pb = b.substr(0, eb);
    const bool da = digits(pa), db = digits(pb);
    int c = 0;
    if (da && db) {
      c = compare_numbers(std::string(pa), std::string(pb));
    } else if (da != db) {
      c = da ? -1 : 1;
    } else {
      const auto raw = pa.compare(pb);
      c = raw < 0 ? -1 : raw > 0 ? 1 : 0;
    }
    if (c != 0) return c;
    a = ea == std::string_view::npos ? "" : a.substr(ea + 1);
    b = eb == std::string_view::npos ? "" : b.substr(eb + 1);
  }
  return 0;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = parse(a), pb = parse(b);
  const auto parts = std::max(pa.release.size(), pb.release.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const std::string& x = i < pa.release.size() ? pa.release[i] : "0";
    const std::string& y = i < pb.release.size() ? pb.release[i] : "0";
    if (const auto c = compare_numbers(x, y); c != 0) return c;
  }
  if (pa.pre.empty() != pb.pre.empty()) return pa.pre.empty() ? 1 : -1;
  return compare_pre(pa.pre, pb.pre);
}

}  // namespace kestrova::security
