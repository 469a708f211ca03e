#include "journal/redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrova::journal {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_alnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool is_word_char(char c) {
  return is_alnum(c) || c == '_' || c == '-';
}
bool is_key_char(char c) {
  return is_word_char(c) || c == '.';
}
bool is_credential_char(char c) {
  return is_alnum(c) || std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

std::size_t run_length(std::string_view text, std::size_t from, bool (*allowed)(char)) {
  std::size_t end = from;
  while (end < text.size() && allowed(text[end])) ++end;
  return end - from;
}

bool starts_with_icase(std::string_view text, std::size_t at, std::string_view word) {
  return text.size() - at >= word.size() && lower(text.substr(at, word.size())) == word;
}

bool is_redacted_at(std::string_view text, std::size_t at) {
  return text.compare(at, kRedacted.size(), kRedacted) == 0;
}

// Prefixes of API keys and tokens as their services issue them, with the fewest characters
// that must follow for a match (so that "sk-learn" stays readable).
struct TokenForm {
  std::string_view prefix;
  std::size_t min_body;
};
constexpr std::array kTokenForms = {
    TokenForm{"sk-", 16},         TokenForm{"sk_live_", 8}, TokenForm{"sk_test_", 8},
    TokenForm{"rk_live_", 8},     TokenForm{"ghp_", 16},    TokenForm{"gho_", 16},
    TokenForm{"ghu_", 16},        TokenForm{"ghs_", 16},    TokenForm{"ghr_", 16},
    TokenForm{"github_pat_", 16}, TokenForm{"glpat-", 16},  TokenForm{"xoxb-", 8},
    TokenForm{"xoxp-", 8},        TokenForm{"xoxa-", 8},    TokenForm{"xoxr-", 8},
    TokenForm{"xoxs-", 8},        TokenForm{"AKIA", 16},    TokenForm{"ASIA", 16},
    TokenForm{"AIza", 30},        TokenForm{"hf_", 20},     TokenForm{"npm_", 30},
    TokenForm{"phc_", 20},        TokenForm{"pypi-", 30},
};

constexpr std::array<std::string_view, 3> kSchemes = {"bearer", "basic", "token"};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) { out_.reserve(text.size()); }

  std::string run() {
    while (at_ < text_.size()) {
      if (userinfo() || (at_word_start() && (token() || scheme_credential() || key_value()))) {
        continue;
      }
      out_.push_back(text_[at_++]);
    }
    return std::move(out_);
  }

 private:
  bool at_word_start() const { return at_ == 0 || !is_key_char(text_[at_ - 1]); }

  void emit(std::string_view kept, std::size_t skip_to) {
    out_.append(kept);
    out_.append(kRedacted);
    at_ = skip_to;
  }

  bool token() {
    for (const auto& form : kTokenForms) {
      if (text_.compare(at_, form.prefix.size(), form.prefix) != 0) continue;
      const auto body = run_length(text_, at_ + form.prefix.size(), is_word_char);
      if (body < form.min_body) continue;
      emit(form.prefix, at_ + form.prefix.size() + body);
      return true;
    }
    // A JSON web token: base64url header "eyJ..." and at least one more dotted part.
    if (text_.compare(at_, 3, "eyJ") == 0) {
      const auto length = run_length(text_, at_, is_key_char);
      if (length >= 20 && text_.substr(at_, length).find('.') != std::string_view::npos) {
        emit("", at_ + length);
        return true;
      }
    }
    return false;
  }

  // "Bearer <credential>" at the current position: the length of the whole, or 0.
  std::size_t scheme_length(std::size_t from, std::size_t* credential_at) const {
    for (const auto scheme : kSchemes) {
      if (!starts_with_icase(text_, from, scheme)) continue;
      auto at = from + scheme.size();
      const auto spaces = run_length(text_, at, [](char c) { return c == ' ' || c == '\t'; });
      if (spaces == 0) continue;
      at += spaces;
      // An already redacted credential counts as one, so that redacting again keeps it.
      const auto credential =
          is_redacted_at(text_, at) ? kRedacted.size() : run_length(text_, at, is_credential_char);
      if (credential == 0) continue;
      *credential_at = at;
      return at + credential - from;
    }
    return 0;
  }

  bool scheme_credential() {
    std::size_t credential_at = 0;
    const auto length = scheme_length(at_, &credential_at);
    if (length == 0 || is_redacted_at(text_, credential_at)) return false;
    // "token" alone is too common a word; only count it when the credential looks like one.
    if (starts_with_icase(text_, at_, "token") && length - (credential_at - at_) < 16) {
      return false;
    }
    emit(text_.substr(at_, credential_at - at_), at_ + length);
    return true;
  }

  // key=value, key: value, "key": "value" where the key names a secret.
  bool key_value() {
    const auto key_length = run_length(text_, at_, is_key_char);
    if (key_length == 0 || !is_secret_name(text_.substr(at_, key_length))) return false;
    auto at = at_ + key_length;
    if (at < text_.size() && (text_[at] == '"' || text_[at] == '\'')) ++at;
    at += run_length(text_, at, [](char c) { return c == ' ' || c == '\t'; });
    if (at >= text_.size() || (text_[at] != '=' && text_[at] != ':')) return false;
    ++at;
    at += run_length(text_, at, [](char c) { return c == ' ' || c == '\t'; });
    if (at >= text_.size()) return false;

    std::size_t value_end = at;
    std::size_t value_at = at;
    if (text_[at] == '"' || text_[at] == '\'') {
      const char quote = text_[at];
      value_at = at + 1;
      value_end = value_at;
      while (value_end < text_.size() && text_[value_end] != quote && text_[value_end] != '\n') {
        if (text_[value_end] == '\\' && value_end + 1 < text_.size()) ++value_end;
        ++value_end;
      }
    } else if (std::size_t credential_at = 0;
               const auto length = scheme_length(at, &credential_at)) {
      if (is_redacted_at(text_, credential_at)) return false;
      value_at = credential_at;  // "Authorization: Bearer abc": keep the scheme's name
      value_end = at + length;
    } else {
      while (value_end < text_.size() &&
             std::string_view(" \t\r\n,;&\"'<>(){}[]").find(text_[value_end]) ==
                 std::string_view::npos) {
        ++value_end;
      }
    }
    if (value_end == value_at) return false;
    emit(text_.substr(at_, value_at - at_), value_end);
    return true;
  }

  // scheme://user:password@host: the user-info goes.
  bool userinfo() {
    if (text_.compare(at_, 3, "://") != 0) return false;
    const auto from = at_ + 3;
    auto end = from;
    while (end < text_.size() &&
           std::string_view("/?#@ \t\r\n\"'<>").find(text_[end]) == std::string_view::npos) {
      ++end;
    }
    if (end == from || end >= text_.size() || text_[end] != '@' ||
        text_.substr(from, end - from) == kRedacted) {
      return false;
    }
    emit("://", end);
    return true;
  }

  std::string_view text_;
  std::string out_;
  std::size_t at_ = 0;
};

std::vector<std::string_view> name_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_' || name[i] == '-' || name[i] == '.') {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool is_secret_name(std::string_view name) {
  const auto lowered = lower(name);
  if (lowered == "pwd" || lowered == "oldpwd") return false;  // the shell's working directories
  constexpr std::array<std::string_view, 10> anywhere = {
      "secret", "token",      "password", "passwd",     "passphrase",
      "apikey", "credential", "cookie",   "privatekey", "accesskey"};
  for (const auto word : anywhere) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  constexpr std::array<std::string_view, 11> parts = {
      "key", "pwd",       "pass", "auth", "authorization", "session", "sessionid",
      "sig", "signature", "dsn",  "pat"};
  for (const auto part : name_parts(lowered)) {
    if (std::find(parts.begin(), parts.end(), part) != parts.end()) return true;
  }
  return false;
}

Redactor::Redactor(std::vector<std::string> secret_values)
    : secret_values_(std::move(secret_values)) {
  std::sort(secret_values_.begin(), secret_values_.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

Redactor Redactor::from_environment(const std::vector<std::string>& entries) {
  std::vector<std::string> values;
  for (const auto& entry : entries) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const auto value = std::string_view(entry).substr(equals + 1);
    if (value.size() >= 8 && is_secret_name(std::string_view(entry).substr(0, equals))) {
      values.emplace_back(value);
    }
  }
  return Redactor(std::move(values));
}

std::string Redactor::redact(std::string_view text) const {
  std::string blanked(text);
  for (const auto& value : secret_values_) {
    for (auto at = blanked.find(value); at != std::string::npos;
         at = blanked.find(value, at + kRedacted.size())) {
      blanked.replace(at, value.size(), kRedacted);
    }
  }
  return Scanner(blanked).run();
}

}  // namespace kestrova::journal
