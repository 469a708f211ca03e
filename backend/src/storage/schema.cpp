// The backend's schema history. Append new steps; never edit an applied one.

#include <array>

#include "storage/migrations.hpp"

namespace kestrova::storage {

namespace {

// Diagnostics bundles and feedback, each a file under support/ indexed here.
constexpr std::string_view kSupportTickets = R"sql(
CREATE TABLE support_tickets (
  ticket_id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('diagnostics', 'feedback')),
  created_at TEXT NOT NULL,
  message TEXT,
  include_diagnostics INTEGER NOT NULL DEFAULT 0 CHECK (include_diagnostics IN (0, 1)),
  contact_email TEXT,
  line_count INTEGER NOT NULL DEFAULT 0,
  file TEXT NOT NULL,
  bytes INTEGER NOT NULL
) STRICT;
)sql";

// Local accounts, sign-in attempts, the session and the team the first user founds.
// Sign-in states are kept only as hashes. Invite codes stay readable because the team's
// managers list them and copy their links again.
constexpr std::string_view kAccounts = R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE identities (
  provider TEXT NOT NULL CHECK (provider IN ('github', 'google')),
  subject TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  last_sign_in_at TEXT NOT NULL,
  PRIMARY KEY (provider, subject)
) STRICT;

CREATE TABLE teams (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  owner_user_id TEXT NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;

-- A user belongs to at most one team.
CREATE TABLE team_members (
  user_id TEXT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  team_id TEXT NOT NULL REFERENCES teams (id) ON DELETE CASCADE,
  self_approve_allowed INTEGER NOT NULL DEFAULT 0 CHECK (self_approve_allowed IN (0, 1)),
  joined_at TEXT NOT NULL
) STRICT;

-- A member's roles in the order they were given.
CREATE TABLE member_roles (
  user_id TEXT NOT NULL REFERENCES team_members (user_id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('developer', 'architect', 'business', 'admin')),
  position INTEGER NOT NULL,
  PRIMARY KEY (user_id, role)
) STRICT;

CREATE TABLE team_invites (
  id INTEGER PRIMARY KEY,
  token TEXT NOT NULL UNIQUE,
  team_id TEXT NOT NULL REFERENCES teams (id) ON DELETE CASCADE,
  email TEXT NOT NULL COLLATE NOCASE,
  role TEXT NOT NULL CHECK (role IN ('developer', 'architect', 'business', 'admin')),
  invited_by TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT,
  used_by TEXT REFERENCES users (id) ON DELETE SET NULL
) STRICT;

CREATE TABLE sign_in_attempts (
  id INTEGER PRIMARY KEY,
  state_hash TEXT NOT NULL UNIQUE,
  provider TEXT NOT NULL CHECK (provider IN ('github', 'google')),
  -- Not a foreign key on purpose: an invite revoked while the attempt is open must leave its
  -- id behind, so that the attempt fails instead of turning into a sign-in without invite.
  invite_id INTEGER,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'signed_in', 'error')),
  error TEXT,
  user_id TEXT REFERENCES users (id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  completed_at TEXT
) STRICT;

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT
) STRICT;

-- The backend holds one signed-in user at a time.
CREATE UNIQUE INDEX sessions_one_active ON sessions (ended_at IS NULL) WHERE ended_at IS NULL;

CREATE TABLE account_preferences (
  user_id TEXT PRIMARY KEY REFERENCES users (id) ON DELETE CASCADE,
  telemetry_opt_in INTEGER NOT NULL DEFAULT 1 CHECK (telemetry_opt_in IN (0, 1)),
  language TEXT NOT NULL DEFAULT 'en' CHECK (language IN ('en', 'es')),
  display_name_override TEXT,
  updated_at TEXT
) STRICT;
)sql";

// The project registry. `id` gives the list its stable order (newest first); a project's
// phases are kept in pipeline order by `position`.
constexpr const char* kProjects = R"sql(
CREATE TABLE projects (
  id INTEGER PRIMARY KEY,
  slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  client TEXT,
  description TEXT,
  preset TEXT,
  local_path TEXT NOT NULL UNIQUE,
  origin TEXT NOT NULL CHECK (origin IN ('created', 'registered', 'cloned', 'adopted')),
  repo_url TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT;

CREATE TABLE project_phases (
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  phase TEXT NOT NULL,
  position INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  updated_at TEXT,
  PRIMARY KEY (project_id, phase)
) STRICT;
)sql";

// Agent conversations: one row per thread (its budget and the provider's memory), its plain
// text messages, the interrupts waiting for a decision and a bounded log of recent events.
// Threads without a project use '' as their project. Approval requests outlive their thread:
// the approvals inbox reads them.
constexpr const char* kAgent = R"sql(
CREATE TABLE agent_threads (
  project_slug TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  provider_state TEXT NOT NULL DEFAULT '{}',
  budget TEXT NOT NULL DEFAULT '{}',
  turns INTEGER NOT NULL DEFAULT 0,
  sent_messages INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (project_slug, thread_id)
) STRICT;

CREATE TABLE agent_messages (
  project_slug TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  message_id TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('user', 'assistant')),
  content TEXT NOT NULL,
  PRIMARY KEY (project_slug, thread_id, position),
  FOREIGN KEY (project_slug, thread_id) REFERENCES agent_threads ON DELETE CASCADE
) STRICT;

CREATE TABLE agent_interrupts (
  project_slug TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  interrupt TEXT NOT NULL,
  context TEXT NOT NULL,
  PRIMARY KEY (project_slug, thread_id, position),
  FOREIGN KEY (project_slug, thread_id) REFERENCES agent_threads ON DELETE CASCADE
) STRICT;

CREATE TABLE agent_events (
  project_slug TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  ts INTEGER NOT NULL,
  event TEXT NOT NULL,
  PRIMARY KEY (project_slug, thread_id, position),
  FOREIGN KEY (project_slug, thread_id) REFERENCES agent_threads ON DELETE CASCADE
) STRICT;

CREATE TABLE approval_requests (
  id TEXT PRIMARY KEY,
  project_slug TEXT,
  thread_id TEXT NOT NULL,
  phase TEXT NOT NULL,
  summary TEXT NOT NULL,
  artifact_paths TEXT NOT NULL DEFAULT '[]',
  required_role TEXT,
  assignee_role TEXT,
  status TEXT NOT NULL DEFAULT 'pending'
    CHECK (status IN ('pending', 'approved', 'rejected', 'dismissed')),
  feedback TEXT,
  created_at TEXT NOT NULL,
  decided_at TEXT
) STRICT;

CREATE INDEX approval_requests_by_status ON approval_requests (status, created_at);

-- The agent's settings: one JSON object, merged field by field.
CREATE TABLE agent_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL
) STRICT;
)sql";

// Which project folders the backend made itself (only those may be removed whole), and what it
// added to the folders it did not make.
constexpr const char* kProjectFolders = R"sql(
ALTER TABLE projects ADD COLUMN owns_folder INTEGER NOT NULL DEFAULT 0 CHECK (owns_folder IN (0, 1));

CREATE TABLE project_created_paths (
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL,
  PRIMARY KEY (project_id, rel_path)
) STRICT;
)sql";

// The gates: the security gate's settings, each project's dependency scans, and every gate
// decision (who decided, with which role, when, and an override's justification).
constexpr const char* kGates = R"sql(
CREATE TABLE security_gate_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  enabled INTEGER NOT NULL,
  severity TEXT NOT NULL,
  code_scan INTEGER NOT NULL,
  updated_at TEXT NOT NULL
) STRICT;

CREATE TABLE security_scans (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  verdict TEXT NOT NULL,
  blocked INTEGER NOT NULL,
  scanned_at TEXT NOT NULL
) STRICT;

CREATE INDEX security_scans_by_project ON security_scans (project_id, id);

CREATE TABLE gate_decisions (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  gate TEXT NOT NULL,
  decision TEXT NOT NULL CHECK (decision IN ('approved', 'override')),
  role TEXT NOT NULL,
  user_id TEXT NOT NULL,
  user_email TEXT NOT NULL,
  notes TEXT,
  scan_id INTEGER REFERENCES security_scans (id) ON DELETE SET NULL,
  decided_at TEXT NOT NULL
) STRICT;

CREATE INDEX gate_decisions_by_gate ON gate_decisions (project_id, gate, id);
)sql";

// Approval requests as the approvals inbox decides them: who raised each one, the token of its
// review link, the decision's note and who made it, and two more outcomes ("changes_requested"
// from a conversation, "dismissed" from the inbox or a reset thread). SQLite cannot change a
// CHECK constraint in place, so the table is rebuilt; the old rows get review tokens of their own.
constexpr const char* kApprovalDecisions = R"sql(
CREATE TABLE approval_requests_next (
  id TEXT PRIMARY KEY,
  project_slug TEXT,
  thread_id TEXT NOT NULL,
  phase TEXT NOT NULL,
  summary TEXT NOT NULL,
  artifact_paths TEXT NOT NULL DEFAULT '[]',
  required_role TEXT,
  assignee_role TEXT,
  requester_user_id TEXT REFERENCES users (id) ON DELETE SET NULL,
  review_token TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'pending'
    CHECK (status IN ('pending', 'approved', 'rejected', 'changes_requested', 'dismissed')),
  decision_note TEXT,
  decided_by TEXT REFERENCES users (id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  decided_at TEXT
) STRICT;

INSERT INTO approval_requests_next (id, project_slug, thread_id, phase, summary, artifact_paths,
  required_role, assignee_role, review_token, status, decision_note, created_at, decided_at)
SELECT id, project_slug, thread_id, phase, summary, artifact_paths, required_role, assignee_role,
  lower(hex(randomblob(24))), status, feedback, created_at, decided_at
FROM approval_requests ORDER BY rowid;

DROP TABLE approval_requests;
ALTER TABLE approval_requests_next RENAME TO approval_requests;

CREATE INDEX approval_requests_by_status ON approval_requests (status, created_at);
CREATE INDEX approval_requests_by_thread ON approval_requests (project_slug, thread_id);
)sql";

// Which approval request a gate decision answered, and who changed the security gate's settings
// and when: the setting decides who can ship, so every change is kept.
constexpr const char* kDecisionTrail = R"sql(
ALTER TABLE gate_decisions ADD COLUMN approval_id TEXT;
CREATE INDEX gate_decisions_by_approval ON gate_decisions (approval_id);

CREATE TABLE security_gate_changes (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL,
  user_email TEXT NOT NULL,
  before TEXT NOT NULL,
  after TEXT NOT NULL,
  changed_at TEXT NOT NULL
) STRICT;
)sql";

// A project's tracker, source control and model provider, each a provider id and its settings
// (a JSON object of texts; secret names, never values). Gone with the project.
constexpr const char* kProjectIntegrations = R"sql(
CREATE TABLE project_integrations (
  project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  area TEXT NOT NULL CHECK (area IN ('tracker', 'vcs', 'llm')),
  provider TEXT NOT NULL,
  config TEXT NOT NULL DEFAULT '{}',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (project_id, area)
) STRICT;
)sql";

constexpr std::array kMigrations = {
    Migration{1, "support tickets", kSupportTickets},
    Migration{2, "accounts and team", kAccounts},
    Migration{3, "project registry", kProjects},
    Migration{4, "agent threads and approval requests", kAgent},
    Migration{5, "project folder ownership", kProjectFolders},
    Migration{6, "gate decisions and security scans", kGates},
    Migration{7, "approval request decisions", kApprovalDecisions},
    Migration{8, "decision trail", kDecisionTrail},
    Migration{9, "project integrations", kProjectIntegrations},
};

}  // namespace

std::span<const Migration> app_migrations() {
  return kMigrations;
}

}  // namespace kestrova::storage
