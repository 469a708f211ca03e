#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The Markdown the scripted agent writes: the pipeline's documents, the tour's file and long
// replies for benchmarks.
namespace kestrova::agent::scripted {

struct Brief {
  std::string idea;                   // the first message of the thread
  std::string answer;                 // who the users are and what problem it solves
  std::vector<std::string> feedback;  // change requests, oldest first
  std::string checks;                 // the QA check: what ran and how it ended
};

std::string prd_document(const Brief& brief);
std::string ux_document(const Brief& brief);
std::string architecture_document(const Brief& brief);
std::string stories_document(const Brief& brief);
std::string starter_file(const Brief& brief);
std::string qa_report(const Brief& brief);
std::string generated_file(const std::string& path);
std::string tour_file(bool second_visit);

// A reply of `words` streamed words mixing paragraphs, lists, code and a table; a code fence
// cut at the end is closed.
std::string long_reply(std::size_t words);

// A document the user wrote (imported, or edited since the agent wrote it) is built on, never
// replaced: its text stays as it is and what the conversation added follows under a heading of
// its own, where a later revision adds only what is new.
std::string with_conversation_notes(const std::string& document,
                                    const std::vector<std::string>& notes);

// What a Markdown document holds at a glance: its title, its top sections, its length.
struct Outline {
  std::string title;                  // the first "# " heading; empty without one
  std::vector<std::string> sections;  // the "## " headings, in order
  std::size_t words = 0;
};
Outline outline_of(const std::string& markdown);

// The idea in one line of at most 80 characters, for titles.
std::string title_of(const std::string& idea);

}  // namespace kestrova::agent::scripted
