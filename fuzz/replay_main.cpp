// Runs a fuzz target without libFuzzer, for the ordinary build and `make test`: every file of the
// given corpus and regression folders once, then seeded random mutations of them until the time
// is up. No coverage feedback, so it finds less than `make fuzz`, but it runs the same checks
// on every build and keeps every crash that was ever found fixed.
//
//   <target>_replay [--seconds N] [--seed S] [--crash-dir DIR] PATH...
//
// A crash writes the input that caused it to DIR (default: the working folder) before dying.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The input being run, for the crash handler.
const Bytes* g_current = nullptr;
char g_crash_path[4096] = "";

void on_fatal_signal(int signal) {
  if (g_current != nullptr && g_crash_path[0] != '\0') {
    const int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      std::size_t done = 0;
      while (done < g_current->size()) {
        const auto n = ::write(fd, g_current->data() + done, g_current->size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
      static const char note[] = "\nreplay: the crashing input was written to ";
      (void)!::write(STDERR_FILENO, note, sizeof note - 1);
      (void)!::write(STDERR_FILENO, g_crash_path, std::strlen(g_crash_path));
      (void)!::write(STDERR_FILENO, "\n", 1);
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void run_one(const Bytes& input) {
  g_current = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_current = nullptr;
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Words and punctuation runs of the corpus: splicing them in reaches structure (keys, header
// names, escapes) that byte flips alone rarely do.
std::vector<Bytes> tokens_of(const std::vector<Bytes>& corpus) {
  std::set<Bytes> found;
  for (const auto& input : corpus) {
    Bytes word;
    for (const auto byte : input) {
      const bool wordy = std::isalnum(byte) || byte == '_' || byte == '-';
      if (wordy) {
        word.push_back(byte);
        continue;
      }
      if (word.size() >= 2 && word.size() <= 32) found.insert(word);
      word.clear();
      found.insert(Bytes{byte});
    }
    if (word.size() >= 2 && word.size() <= 32) found.insert(word);
  }
  return {found.begin(), found.end()};
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<Bytes>& corpus, std::size_t max_size)
      : rng_(seed), corpus_(corpus), tokens_(tokens_of(corpus)), max_size_(max_size) {}

  Bytes next() {
    Bytes input = corpus_.empty() ? Bytes{} : corpus_[pick(corpus_.size())];
    const auto rounds = 1 + pick(8);
    for (std::size_t i = 0; i < rounds; ++i) mutate(input);
    if (input.size() > max_size_) input.resize(max_size_);
    return input;
  }

 private:
  std::size_t pick(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  void insert(Bytes& input, const Bytes& piece) {
    input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)), piece.begin(),
                 piece.end());
  }

  void mutate(Bytes& input) {
    static const Bytes kInteresting = {0,   1,   0x7f, 0x80, 0xff, '"', '\\', '\r', '\n', '{', '}',
                                       '[', ']', ':',  ',',  '%',  '/', '.',  ' ',  ';',  '='};
    static const std::vector<std::string> kNumbers = {"-1",
                                                      "0",
                                                      "4294967296",
                                                      "9223372036854775808",
                                                      "-9223372036854775809",
                                                      "1e308",
                                                      "18446744073709551616",
                                                      "1.5",
                                                      "\xc3\x28",
                                                      "\xed\xa0\x80",
                                                      "\xf4\x90\x80\x80"};
    switch (pick(9)) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!input.empty()) input[pick(input.size())] = kInteresting[pick(kInteresting.size())];
        break;
      case 2: {
        Bytes random(1 + pick(8));
        for (auto& byte : random) byte = static_cast<std::uint8_t>(pick(256));
        insert(input, random);
        break;
      }
      case 3:
        if (!input.empty()) {
          const auto at = pick(input.size());
          const auto n = 1 + pick(std::min<std::size_t>(input.size() - at, 64));
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:
        if (!input.empty()) {  // repeat a stretch: long values, deep nesting
          const auto at = pick(input.size());
          const auto n = 1 + pick(std::min<std::size_t>(input.size() - at, 32));
          const Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + n));
          for (auto times = 1 + pick(64); times > 0 && input.size() < max_size_; --times) {
            insert(input, piece);
          }
        }
        break;
      case 5:
        if (!corpus_.empty()) {  // splice: our head, another input's tail
          const auto& other = corpus_[pick(corpus_.size())];
          input.resize(pick(input.size() + 1));
          const auto from = pick(other.size() + 1);
          input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        }
        break;
      case 6:
      case 7:
        if (!tokens_.empty()) insert(input, tokens_[pick(tokens_.size())]);
        break;
      default: {
        const auto& number = kNumbers[pick(kNumbers.size())];
        insert(input, Bytes(number.begin(), number.end()));
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  const std::vector<Bytes>& corpus_;
  std::vector<Bytes> tokens_;
  std::size_t max_size_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::uint64_t seed = 1;
  fs::path crash_dir = ".";
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::stod(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::stoull(argv[++i]);
    } else if (arg == "--crash-dir" && i + 1 < argc) {
      crash_dir = argv[++i];
    } else {
      paths.emplace_back(arg);
    }
  }
  // FUZZ_REPLAY_SECONDS / FUZZ_REPLAY_SEED let a developer run longer or another sequence.
  if (const char* text = std::getenv("FUZZ_REPLAY_SECONDS")) seconds = std::stod(text);
  if (const char* text = std::getenv("FUZZ_REPLAY_SEED")) seed = std::stoull(text);

  const std::string name = fs::path(argv[0]).filename().string();
  std::error_code ec;
  fs::create_directories(crash_dir, ec);
  const auto crash_file = (crash_dir / ("crash-" + name + "-seed" + std::to_string(seed))).string();
  std::snprintf(g_crash_path, sizeof g_crash_path, "%s", crash_file.c_str());
  for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    ::signal(signal, on_fatal_signal);

  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  std::vector<fs::path> files;
  for (const auto& path : paths) {
    if (fs::is_directory(path, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
        if (entry.is_regular_file(ec) && entry.path().filename().string().front() != '.') {
          files.push_back(entry.path());
        }
      }
    } else if (fs::is_regular_file(path, ec)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "%s: no such file or folder: %s\n", name.c_str(), path.c_str());
      return 2;
    }
  }
  std::sort(files.begin(), files.end());

  std::vector<Bytes> corpus;
  std::size_t largest = 0;
  for (const auto& file : files) {
    corpus.push_back(read_file(file));
    largest = std::max(largest, corpus.back().size());
    run_one(corpus.back());
  }

  Mutator mutator(seed, corpus, std::max<std::size_t>(4096, largest * 2));
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, seconds));
  std::size_t mutated = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    run_one(mutator.next());
    ++mutated;
  }
  // stderr: a target may have sent stdout elsewhere.
  std::fprintf(stderr, "%s: %zu files replayed, %zu mutated inputs in %.0f s (seed %llu)\n",
               name.c_str(), files.size(), mutated, seconds, static_cast<unsigned long long>(seed));
  return 0;
}
