#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrova/result.hpp"

// Turning a requirements document into the project's PRD in Markdown.
namespace kestrova::projects {

inline constexpr const char* kPrdExtensions[] = {".md", ".markdown", ".txt", ".docx", ".pdf"};
inline constexpr const char* kPrdPath = "_bmad-output/planning-artifacts/prd.md";

// The part of `name` from its last "." on, lower-cased; empty without a ".".
std::string extension_of(std::string_view name);

bool is_prd_extension(std::string_view extension);

// The document as Markdown: Markdown and text as they are, .docx through pandoc, .pdf through
// pdftotext. An error (naming a missing tool) when conversion fails.
Result<std::string> to_markdown(std::string_view extension, const std::string& data);

// The new PRD text: `incoming` alone, or appended to `current` under a heading naming the file.
std::string merged_prd(const std::optional<std::string>& current, const std::string& incoming,
                       std::string_view file_name, bool merge);

}  // namespace kestrova::projects
