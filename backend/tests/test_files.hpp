#pragma once

// Files as a test sets them up and reads them back, byte for byte.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrova::test {

// Writes `text` to `file`, making its folders first.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The whole file; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestrova::test
