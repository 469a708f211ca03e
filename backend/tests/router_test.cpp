#include "server/router.hpp"

#include <gtest/gtest.h>

#include "http/responses.hpp"
#include "http/url.hpp"

namespace kestrova::server {
namespace {

// Each handler answers with its own name so that a match can be told apart.
Handler named(std::string name) {
  return [name](const RequestContext&) -> Reply { return responses::ok({{"route", name}}); };
}

std::string route_name(const Router::Found& found) {
  const Request request;
  const RequestContext context(request, "/", "", {});
  const auto reply = (*found.handler)(context);
  return nlohmann::json::parse(std::get<Response>(reply).body())["route"];
}

TEST(Router, MatchesPatternsLiteralSegmentsFirst) {
  Router router;
  router.get("/api/projects", named("list"));
  router.get("/api/projects/presets", named("presets"));
  router.get("/api/projects/{slug}", named("project"));
  router.del("/api/projects/{slug}", named("delete"));
  router.get("/api/projects/{slug}/files/{name}", named("file"));

  struct Case {
    http::verb method;
    std::string_view path;
    std::string expected;  // route name, "404", or "405 <Allow>"
    PathParams params;
  };
  const std::vector<Case> cases = {
      {http::verb::get, "/api/projects", "list", {}},
      {http::verb::get, "/api/projects/presets", "presets", {}},
      {http::verb::get, "/api/projects/my-app", "project", {{"slug", "my-app"}}},
      {http::verb::delete_, "/api/projects/my-app", "delete", {{"slug", "my-app"}}},
      {http::verb::get, "/api/projects/my%20app", "project", {{"slug", "my app"}}},
      {http::verb::get, "/api/projects/a/files/b.md", "file", {{"slug", "a"}, {"name", "b.md"}}},
      {http::verb::post, "/api/projects/my-app", "405 DELETE, GET", {}},
      {http::verb::delete_, "/api/projects", "405 GET", {}},
      {http::verb::get, "/api/projects/", "404", {}},
      {http::verb::get, "/api/projectsx", "404", {}},
      {http::verb::get, "/api/projects/x/y", "404", {}},
      {http::verb::get, "/API/projects", "404", {}},
      // Values that could climb out of a folder never bind a parameter.
      {http::verb::get, "/api/projects/..", "404", {}},
      {http::verb::get, "/api/projects/%2E%2E", "404", {}},
      {http::verb::get, "/api/projects/a%2Fb", "404", {}},
      {http::verb::get, "/api/projects/a%5Cb", "404", {}},
      {http::verb::get, "/api/projects/a%00b", "404", {}},
      {http::verb::get, "/api/projects/%zz", "404", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + std::string(c.path));
    const auto match = router.match(c.method, c.path);
    if (const auto* found = std::get_if<Router::Found>(&match)) {
      EXPECT_EQ(route_name(*found), c.expected);
      EXPECT_EQ(found->params, c.params);
    } else if (const auto* not_allowed = std::get_if<Router::MethodNotAllowed>(&match)) {
      EXPECT_EQ("405 " + not_allowed->allow, c.expected);
    } else {
      EXPECT_EQ("404", c.expected);
    }
  }
}

TEST(Router, RejectsMalformedAndDuplicateRoutes) {
  Router router;
  router.get("/api/things/{id}", named("a"));
  EXPECT_THROW(router.get("/api/things/{id}", named("b")), std::invalid_argument);
  EXPECT_THROW(router.get("api/things", named("c")), std::invalid_argument);
  EXPECT_THROW(router.get("/api/{id}/{id}", named("d")), std::invalid_argument);
  EXPECT_THROW(router.get("/api/{Bad-Name}", named("e")), std::invalid_argument);
  EXPECT_THROW(router.get("/api/x{id}", named("f")), std::invalid_argument);
}

TEST(Url, QueryParamsAreDecoded) {
  const std::string_view query = "path=src%2Fmain.cpp&q=a+b%20c&flag&empty=&bad=%4";
  EXPECT_EQ(url::query_param(query, "path"), "src/main.cpp");
  EXPECT_EQ(url::query_param(query, "q"), "a b c");
  EXPECT_EQ(url::query_param(query, "flag"), "");
  EXPECT_EQ(url::query_param(query, "empty"), "");
  EXPECT_EQ(url::query_param(query, "bad"), std::nullopt);
  EXPECT_EQ(url::query_param(query, "missing"), std::nullopt);
}

}  // namespace
}  // namespace kestrova::server
