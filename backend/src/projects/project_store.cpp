#include "projects/project_store.hpp"

#include "util/clock.hpp"

namespace kestrova::projects {
namespace {

// The phase a project is in: the first one neither approved nor skipped.
constexpr const char* kSelect =
    "SELECT p.slug, p.name, p.client, p.description, p.preset, p.local_path, p.origin,"
    " p.repo_url, p.created_at, p.updated_at,"
    " COALESCE((SELECT phase FROM project_phases f WHERE f.project_id = p.id"
    "   AND f.status NOT IN ('approved', 'skipped') ORDER BY f.position LIMIT 1), 'done'),"
    " p.owns_folder"
    " FROM projects p";

Project read_row(const storage::Statement& row) {
  return Project{row.text(0),          row.text(1), row.optional_text(2), row.optional_text(3),
                 row.optional_text(4), row.text(5), row.text(6),          row.optional_text(7),
                 row.text(8),          row.text(9), row.text(10),         row.integer(11) != 0};
}

}  // namespace

Result<AddOutcome> add(storage::Database& db, const NewProject& project) {
  const auto now = now_iso8601();
  return db.write([&](storage::Connection& c) -> Result<AddOutcome> {
    auto same_slug = c.query_one(
        "SELECT slug = ?1 FROM projects WHERE slug = ?1 OR local_path = ?2",
        [](const storage::Statement& row) { return row.integer(0) != 0; }, project.slug,
        project.local_path);
    if (!same_slug) return std::move(same_slug).error();
    if (*same_slug) return **same_slug ? AddOutcome::slug_taken : AddOutcome::path_taken;

    auto insert = c.run(
        "INSERT INTO projects (slug, name, client, description, preset, local_path, origin,"
        " repo_url, created_at, updated_at, owns_folder)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10)",
        project.slug, project.name, project.client, project.description, project.preset,
        project.local_path, project.origin, project.repo_url, now,
        static_cast<std::int64_t>(project.owns_folder ? 1 : 0));
    if (!insert) return std::move(insert).error();
    const auto id = c.last_insert_rowid();
    for (const auto& entry : project.created_paths) {
      auto note = c.run(
          "INSERT OR IGNORE INTO project_created_paths (project_id, rel_path) VALUES (?1, ?2)", id,
          entry);
      if (!note) return std::move(note).error();
    }
    int position = 0;
    for (const char* phase : kPhases) {
      const char* status = position == 0 ? "in_progress" : "pending";
      auto add_phase = c.run(
          "INSERT INTO project_phases (project_id, phase, position, status) VALUES (?1, ?2, ?3, "
          "?4)",
          id, phase, position++, status);
      if (!add_phase) return std::move(add_phase).error();
    }
    return AddOutcome::added;
  });
}

Result<std::vector<Project>> list(storage::Database& db, const ListFilter& filter) {
  return db.read([&](storage::Connection& c) -> Result<std::vector<Project>> {
    return c.query_all(std::string(kSelect) +
                           " WHERE (?1 IS NULL OR p.client = ?1) AND (?2 IS NULL OR p.preset = ?2)"
                           " ORDER BY p.id DESC",
                       read_row, filter.client, filter.preset);
  });
}

Result<std::optional<Project>> find(storage::Database& db, const std::string& slug) {
  return db.read([&](storage::Connection& c) -> Result<std::optional<Project>> {
    return c.query_one(std::string(kSelect) + " WHERE p.slug = ?1", read_row, slug);
  });
}

Result<std::vector<Phase>> phases(storage::Database& db, const std::string& slug) {
  return db.read([&](storage::Connection& c) -> Result<std::vector<Phase>> {
    return c.query_all(
        "SELECT f.phase, f.status FROM project_phases f JOIN projects p ON p.id = f.project_id"
        " WHERE p.slug = ?1 ORDER BY f.position",
        [](const storage::Statement& row) { return Phase{row.text(0), row.text(1)}; }, slug);
  });
}

Result<bool> set_phase(storage::Database& db, const std::string& slug, const std::string& phase,
                       const std::string& status) {
  const auto now = now_iso8601();
  return db.write([&](storage::Connection& c) -> Result<bool> {
    auto update = c.run(
        "UPDATE project_phases SET status = ?3, updated_at = ?4 WHERE phase = ?2"
        " AND project_id = (SELECT id FROM projects WHERE slug = ?1)",
        slug, phase, status, now);
    if (!update) return std::move(update).error();
    if (c.changes() == 0) return false;
    if (auto done = c.run("UPDATE projects SET updated_at = ?2 WHERE slug = ?1", slug, now); !done)
      return std::move(done).error();
    return true;
  });
}

Result<bool> touch(storage::Database& db, const std::string& slug) {
  const auto now = now_iso8601();
  return db.write([&](storage::Connection& c) -> Result<bool> {
    if (auto done = c.run("UPDATE projects SET updated_at = ?2 WHERE slug = ?1", slug, now); !done)
      return std::move(done).error();
    return c.changes() > 0;
  });
}

Result<bool> remove(storage::Database& db, const std::string& slug) {
  return db.write([&](storage::Connection& c) -> Result<bool> {
    if (auto done = c.run("DELETE FROM projects WHERE slug = ?1", slug); !done)
      return std::move(done).error();
    if (c.changes() == 0) return false;
    // A project of the same name made later must start with a clean slate.
    for (const char* sql : {"DELETE FROM agent_messages WHERE project_slug = ?1",
                            "DELETE FROM agent_interrupts WHERE project_slug = ?1",
                            "DELETE FROM agent_events WHERE project_slug = ?1",
                            "DELETE FROM agent_threads WHERE project_slug = ?1",
                            "DELETE FROM approval_requests WHERE project_slug = ?1"}) {
      if (auto done = c.run(sql, slug); !done) return std::move(done).error();
    }
    return true;
  });
}

Status record_created(storage::Database& db, const std::string& slug,
                      const std::vector<std::string>& entries) {
  return db.write([&](storage::Connection& c) -> Status {
    for (const auto& entry : entries) {
      auto note = c.run(
          "INSERT OR IGNORE INTO project_created_paths (project_id, rel_path)"
          " SELECT id, ?2 FROM projects WHERE slug = ?1",
          slug, entry);
      if (!note) return note;
    }
    return Done{};
  });
}

Result<std::vector<std::string>> thread_ids(storage::Database& db, const std::string& slug) {
  return db.read([&](storage::Connection& c) -> Result<std::vector<std::string>> {
    return c.query_all("SELECT thread_id FROM agent_threads WHERE project_slug = ?1",
                       storage::first_text, slug);
  });
}

Result<std::vector<std::string>> created_paths(storage::Database& db, const std::string& slug) {
  return db.read([&](storage::Connection& c) -> Result<std::vector<std::string>> {
    return c.query_all(
        "SELECT n.rel_path FROM project_created_paths n JOIN projects p ON p.id = n.project_id"
        " WHERE p.slug = ?1 ORDER BY n.rel_path",
        storage::first_text, slug);
  });
}

}  // namespace kestrova::projects
