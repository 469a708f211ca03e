#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "http/types.hpp"
#include "journal/journal.hpp"
#include "server/shared_state.hpp"

// The backend in-process for fuzz targets: production routes over a real database and journal
// in a fresh data folder, with one registered project to aim requests at. No listener: inputs
// go straight to the request handler, so a run does thousands of requests a second.
namespace kestrova::fuzz {

inline constexpr std::string_view kProjectSlug = "fuzz-project";
inline constexpr std::string_view kThreadId = "fuzz-project";

class Backend {
 public:
  // The one backend of this process (built on first use, never torn down: worker threads and
  // exit handlers may still touch it).
  static Backend& instance();

  const server::SharedState& state() const { return *state_; }
  const std::filesystem::path& project_folder() const { return project_folder_; }

  // Parses `bytes` as one HTTP request, as a connection would (same limits), and answers it
  // through the screen, the router and the handlers. Streamed and deferred answers are dropped
  // unstarted: their validation ran in the handler, their work is not ours to fuzz.
  void answer_raw(std::string_view bytes);

  // Answers one complete request.
  void answer(Request& request);

  // Whether a route answers `method` on `target` (its query left out).
  bool has_route(http::verb method, std::string_view target) const;

  // The fuzzer may unregister the project; it comes back before the next input.
  void ensure_project();

 private:
  Backend();
  bool skipped(const Request& request) const;

  std::filesystem::path root_;
  std::filesystem::path project_folder_;
  std::shared_ptr<server::SharedState> state_;
  std::shared_ptr<journal::Journal> journal_;  // the app context refers to it
  std::vector<const server::Handler*> skipped_handlers_;
};

// What every answer promises the UI: a JSON body where the type says JSON, a `detail` on every
// error (the sign-in pages answer a browser with a page instead), and never a 500 (a
// handler that threw) while the disk is fine. `target` is the request's.
void check_answer(const Response& response, std::string_view target);

}  // namespace kestrova::fuzz
