// Project creation: what the creation stream is asked for, and where new
// projects go by default.

/** The body of the creation stream. */
export interface CreationRequest {
  path: string;
  name: string;
  client?: string;
  description?: string;
  preset?: string;
}

/** GET /api/orchestrator/system/home; only `projects_dir` is read. */
export interface SystemHome {
  projects_dir?: unknown;
}
