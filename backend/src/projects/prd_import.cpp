#include "projects/prd_import.hpp"

#include <filesystem>
#include <fstream>

#include "util/files.hpp"
#include "util/process.hpp"
#include "util/random.hpp"

namespace kestrova::projects {
namespace {

namespace fs = std::filesystem;

// A private temporary file removed when it goes out of scope; the converters read from a path.
class TempFile {
 public:
  TempFile(std::string_view extension)
      : path_(fs::temp_directory_path() /
              ("kestrova-import-" + random::token(12) + std::string(extension))) {}
  ~TempFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<std::string> convert(const std::vector<std::string>& argv, const std::string& tool) {
  process::Options options;
  options.timeout = std::chrono::minutes(1);
  auto ran = process::run(argv, options);
  if (!ran) {
    if (ran.error().failure == process::Failure::not_found) {
      return Error{"PRD import requires host tools: " + tool};
    }
    return Error{ran.error().message};
  }
  if (!ran->succeeded()) return Error{tool + " could not convert the document"};
  return std::move(ran->out);
}

}  // namespace

std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool is_prd_extension(std::string_view extension) {
  for (const char* known : kPrdExtensions) {
    if (extension == known) return true;
  }
  return false;
}

Result<std::string> to_markdown(std::string_view extension, const std::string& data) {
  if (extension == ".md" || extension == ".markdown" || extension == ".txt") return data;
  if (extension != ".docx" && extension != ".pdf") return Error{"unsupported"};
  TempFile input(extension);
  if (auto written = files::write_file_atomically(input.path(), data); !written) {
    return std::move(written).error();
  }
  if (extension == ".docx") {
    return convert(
        {"pandoc", "--from=docx", "--to=gfm", "--wrap=none", "--", input.path().string()},
        "pandoc");
  }
  return convert({"pdftotext", "-layout", "-enc", "UTF-8", input.path().string(), "-"},
                 "pdftotext");
}

std::string merged_prd(const std::optional<std::string>& current, const std::string& incoming,
                       std::string_view file_name, bool merge) {
  if (!merge || !current || current->empty()) return incoming;
  std::string text = *current;
  if (text.back() != '\n') text += '\n';
  text += "\n---\n\n## Imported from " + std::string(file_name) + "\n\n" + incoming;
  return text;
}

}  // namespace kestrova::projects
