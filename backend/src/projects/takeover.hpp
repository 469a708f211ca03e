#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading what went wrong in a failed `git clone`, for a refusal the user can act on.
namespace kestrova::api::projects {

// The transports a takeover clones over, as git names them in GIT_ALLOW_PROTOCOL.
inline constexpr const char* kCloneProtocols = "https:ssh:git:file";

// The transport git would use for `address`: "https", "ssh" (ssh:// and scp-style user@host:path),
// "git" or "file" (file:// and local paths); nullopt for anything else, notably the
// "<helper>::<address>" form, which runs a remote helper ("fd::16" talks over one of the
// backend's own descriptors, "ext::" runs a command).
std::optional<std::string> clone_protocol(std::string_view address);

struct CloneFailure {
  std::string code;
  std::string hint;
};

CloneFailure classify_clone_failure(std::string_view stderr_text);

}  // namespace kestrova::api::projects
