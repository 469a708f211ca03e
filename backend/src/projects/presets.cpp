#include "projects/presets.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrova::projects {
namespace {

constexpr Preset kPresets[] = {
    {"minimal", nullptr, nullptr, "No stack chosen yet — Architect picks one during architecture."},
    {"nodejs-saas", "TypeScript", "Node.js", "Node.js service with a web front end and Postgres."},
    {"nextjs-supabase", "TypeScript", "Node.js", "Next.js app backed by Supabase."},
    {"react-native-expo", "TypeScript", "Expo", "Mobile app with React Native and Expo."},
    {"static-marketing", "HTML", nullptr, "Static marketing site."},
    {"dotnet-enterprise", "C#", ".NET", "ASP.NET Core service with a layered architecture."},
};

std::string read_small(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(256 * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::span<const Preset> presets() {
  return kPresets;
}

bool is_known_preset(std::string_view name) {
  for (const auto& preset : kPresets) {
    if (name == preset.name) return true;
  }
  return false;
}

std::string classify_preset(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(dir / "package.json", ec)) {
    // Dependency names are enough to tell the stacks apart; no need to parse the manifest.
    const auto manifest = read_small(dir / "package.json");
    if (manifest.find("\"expo\"") != std::string::npos) return "react-native-expo";
    if (manifest.find("\"next\"") != std::string::npos &&
        manifest.find("supabase") != std::string::npos) {
      return "nextjs-supabase";
    }
    return "nodejs-saas";
  }
  bool has_html = false;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = it->path().extension().string();
    if (ext == ".sln" || ext == ".csproj") return "dotnet-enterprise";
    if (ext == ".html") has_html = true;
  }
  return has_html ? "static-marketing" : "minimal";
}

}  // namespace kestrova::projects
