#include "journal/redact.hpp"

#include <gtest/gtest.h>

namespace kestrova::journal {
namespace {

TEST(Redact, RemovesSecretsOfTheCommonForms) {
  const Redactor redactor({"hunter2-env-value"});
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Token forms: the prefix stays, the rest goes.
      {"key sk-proj-AbC123dEf456GhI789jKl0 used", "key sk-[REDACTED] used"},
      {"ghp_abcdefghijklmnopqrstuvwxyz0123456789", "ghp_[REDACTED]"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijkl", "github_pat_[REDACTED]"},
      {"slack xoxb-1234-5678-abcdefgh", "slack xoxb-[REDACTED]"},
      {"aws AKIAIOSFODNN7EXAMPLE!", "aws AKIA[REDACTED]!"},
      {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl end", "jwt [REDACTED] end"},
      // Words that merely look alike stay.
      {"pip install sk-learn; task-manager sk-", "pip install sk-learn; task-manager sk-"},
      {"mask-abcdefghijklmnopqrstuvwxyz", "mask-abcdefghijklmnopqrstuvwxyz"},
      // Authorisation schemes, alone or as a header's value.
      {"Authorization: Bearer abc.def-123", "Authorization: Bearer [REDACTED]"},
      {"curl -H 'authorization: basic dXNlcjpwYXNz'", "curl -H 'authorization: basic [REDACTED]'"},
      {"sent bearer xyz", "sent bearer [REDACTED]"},
      // key=value and friends when the key names a secret.
      {"GET /cb?code=1&access_token=abc123&x=2", "GET /cb?code=1&access_token=[REDACTED]&x=2"},
      {"password=hunter2 user=ada", "password=[REDACTED] user=ada"},
      {R"({"api_key": "abc 123", "model": "m"})", R"({"api_key": "[REDACTED]", "model": "m"})"},
      {"DB_PASSWORD: 's3cr3t'", "DB_PASSWORD: '[REDACTED]'"},
      {"client_secret = xyz;", "client_secret = [REDACTED];"},
      {"OPENAI_API_KEY=whatever", "OPENAI_API_KEY=[REDACTED]"},
      {"author=Ada path=/api/auth/poll", "author=Ada path=/api/auth/poll"},
      {"GET /api/auth/poll 200", "GET /api/auth/poll 200"},
      // URL user-info.
      {"clone https://ada:pa55@git.example/r.git", "clone https://[REDACTED]@git.example/r.git"},
      {"dsn https://0123abcd@o1.ingest.example/42", "dsn https://[REDACTED]@o1.ingest.example/42"},
      // A known secret value, wherever it is.
      {"value=xhunter2-env-valuex", "value=x[REDACTED]x"},
      // Plain text passes untouched.
      {"GET /api/orchestrator/health 200", "GET /api/orchestrator/health 200"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto once = redactor.redact(c.in);
    EXPECT_EQ(once, c.out);
    EXPECT_EQ(redactor.redact(once), once) << "redacting twice changed it";
  }
}

TEST(Redact, TakesSecretValuesFromVariablesWithSecretNames) {
  const auto redactor = Redactor::from_environment({
      "GITHUB_TOKEN=gh-secret-value-1", "KESTROVA_POSTHOG_KEY=phkey-value-2",
      "KESTROVA_SENTRY_DSN=https-dsn-value-3", "MY_SERVICE_PASSWORD=password-value-4",
      "SHORT_TOKEN=1234",            // too short to blank everywhere
      "HOME=/home/ada-lovelace",     // not a secret name
      "PWD=/work/projects/current",  // the shell's, despite the name
  });
  EXPECT_EQ(redactor.redact("gh-secret-value-1 phkey-value-2 https-dsn-value-3 password-value-4"),
            "[REDACTED] [REDACTED] [REDACTED] [REDACTED]");
  EXPECT_EQ(redactor.redact("1234 /home/ada-lovelace /work/projects/current"),
            "1234 /home/ada-lovelace /work/projects/current");
}

TEST(Redact, NamesThatLookSecret) {
  for (const char* name : {"api_key", "GITHUB_TOKEN", "Authorization", "db-password", "secret",
                           "KESTROVA_SENTRY_DSN", "x.apikey", "session_id", "Cookie"}) {
    EXPECT_TRUE(is_secret_name(name)) << name;
  }
  for (const char* name : {"author", "GIT_AUTHOR_NAME", "PWD", "keyboard", "bypass", "model"}) {
    EXPECT_FALSE(is_secret_name(name)) << name;
  }
}

}  // namespace
}  // namespace kestrova::journal
