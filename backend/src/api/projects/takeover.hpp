#pragma once

#include <string>
#include <string_view>

// Reading what went wrong in a failed `git clone`, for a refusal the user can act on.
namespace kestrova::projects {

struct CloneFailure {
  std::string code;
  std::string hint;
};

CloneFailure classify_clone_failure(std::string_view stderr_text);

}  // namespace kestrova::projects
