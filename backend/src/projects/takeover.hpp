#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"
#include "projects/project_error.hpp"
#include "projects/project_files.hpp"
#include "projects/project_store.hpp"
#include "storage/database.hpp"

// Taking over a project that lives elsewhere: cloning its repository into a new folder, or
// adopting a local checkout as it is, and registering it.
namespace kestrova::projects {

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

// Reading what went wrong in a failed `git clone`, for a refusal the user can act on.
CloneFailure classify_clone_failure(std::string_view stderr_text);

// A takeover as its request asked for it and checked.
struct Takeover {
  std::string name;
  std::string slug;
  std::optional<std::string> client;
  std::optional<std::string> repo;  // none: adopt the folder at `path`
  fs::path path;                    // absolute, normalised
  std::string preset;               // "auto" until classified
};

// The refusal while another creation or takeover of the same name or folder is in flight.
ProjectError takeover_in_flight(const Takeover& takeover);

// Why the takeover cannot start: the name is registered, the folder to adopt is missing, or the
// clone's folder already holds files. nullopt when it may go ahead.
std::optional<ProjectError> takeover_conflict(storage::Database& db, const Takeover& takeover);

// Clones the repository into a folder claimed first (see `claim_folder`): a failed clone removes
// only what it made. Stops when `cancel` is set.
Result<FolderClaim, ProjectError> clone_repository(const Takeover& takeover,
                                                   const std::atomic<bool>& cancel);

// Adds the taken-over project to the registry, its preset classified from the folder when it is
// "auto". `claim` is the clone's folder, none for an adopted one; a refused addition removes
// what the clone made.
Result<Project, ProjectError> add_taken_over(
    storage::Database& db, const Takeover& takeover,
    const std::optional<FolderClaim>& claim = std::nullopt);

}  // namespace kestrova::projects
