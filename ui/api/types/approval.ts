// Approval request records as the backend keeps them: a request for an
// approver's decision, possibly raised by someone else on the team.

/** One request, keys as the backend sends them. */
export interface ApprovalRequest {
  id: string;
  title?: string | null;
  /** Markdown-ish; the inbox shows only its first line. */
  description?: string | null;
  /** JSON text of an object with `phase`, `project_slug`, `github_repo`; anything else counts as none. */
  metadata_json?: unknown;
  requester_display_name?: string | null;
  /** ISO 8601. */
  created_at?: string | null;
  /** Token for the public review page. */
  review_token?: string | null;
  /** "approved", "changes_requested" and "rejected" are final; anything else is still pending. */
  status?: string | null;
  /** The approver's note; the feedback of a rejection. */
  decision_note?: string | null;
}

/** The answer of the pending list. */
export interface PendingApprovals {
  approvals: ApprovalRequest[];
}
