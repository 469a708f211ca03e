// A body for each route that reads one: the first byte picks the route, the rest is the body,
// sent as a well-formed request from the app's own origin, so every input reaches the handler's
// own validation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "backend_harness.hpp"
#include "fuzz_check.hpp"

namespace {

using kestrova::http::verb;

struct Route {
  verb method;
  std::string target;
  const char* content_type = "application/json";
};

const std::vector<Route>& routes() {
  const std::string project =
      "/api/orchestrator/projects/" + std::string(kestrova::fuzz::kProjectSlug);
  const std::string thread = std::string(kestrova::fuzz::kThreadId);
  static const std::vector<Route> table = {
      {verb::post, "/api/agent/chat"},
      {verb::post, "/api/agent/resume"},
      {verb::post, "/api/agent/settings"},
      {verb::put, "/api/account/preferences"},
      {verb::post, "/api/auth/start"},
      {verb::post, "/api/auth/poll"},
      {verb::post, "/auth/local/authorize", "application/x-www-form-urlencoded"},
      {verb::post, "/api/diagnostics/send"},
      {verb::post, "/api/feedback"},
      {verb::post, "/api/orchestrator/projects:create-stream"},
      {verb::post, "/api/orchestrator/projects:takeover"},
      {verb::put, project + "/file"},
      {verb::post, project + "/gates/architecture/approve"},
      {verb::post, project + "/gates/prd/approve"},
      {verb::post, project + "/gates/security/approve"},
      {verb::put, "/api/orchestrator/security-gate"},
      {verb::post, project + "/uploads", "multipart/form-data; boundary=fuzzboundary"},
      {verb::post, project + "/prd:import", "multipart/form-data; boundary=fuzzboundary"},
      {verb::post, project + "/security-scan"},
      {verb::post, "/api/auth/approvals/00000000-0000-4000-8000-000000000000/approve"},
      {verb::post, "/api/auth/approvals/00000000-0000-4000-8000-000000000000/reject"},
      {verb::patch, "/api/auth/approvals/00000000-0000-4000-8000-000000000000/dismiss"},
      {verb::delete_,
       "/api/agent/threads/" + thread + "?project_id=" + std::string(kestrova::fuzz::kProjectSlug)},
  };
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& route = routes()[data[0] % routes().size()];
  // A method or path the backend does not serve would fuzz only the 404/405 answer.
  FUZZ_CHECK(kestrova::fuzz::Backend::instance().has_route(route.method, route.target),
             "the table names a route the backend serves");
  kestrova::Request request(route.method, route.target, 11);
  request.set(kestrova::http::field::host, "127.0.0.1:8005");
  request.set(kestrova::http::field::origin, "http://127.0.0.1:5173");
  request.set(kestrova::http::field::content_type, route.content_type);
  request.body().assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  request.prepare_payload();
  kestrova::fuzz::Backend::instance().answer(request);
  return 0;
}
