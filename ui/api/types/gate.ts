// Gate approval bodies and answers.

/** JSON body of an orchestrator gate approval; `role` defaults to "architect". */
export interface GateApprovalOptions {
  role?: string;
  decision?: 'override';
  /** Justification of an override. */
  notes?: string;
  /** The approval request and interrupt the decision answers. */
  approval_id?: string;
  interrupt_id?: string;
}

/** Gate approval as the intake client sends it; absent fields are left out. */
export interface IntakeGateApprovalOptions {
  role?: string;
  notes?: string;
  user?: string;
  artifactPath?: string;
}

/** Outcome of pushing approved work items to the project's tracker. */
export interface TrackerPush {
  ok?: boolean;
  provider?: string;
  items?: Array<{ skipped?: boolean; error?: string }>;
  errors?: Array<{ error?: string }>;
  reason?: string;
  error?: string;
}

export interface GateApprovalAnswer {
  tracker_push?: TrackerPush;
  [field: string]: unknown;
}

export interface FindingCounts {
  total: number;
  critical: number;
  high: number;
  medium: number;
  low: number;
}

export interface SecurityFinding {
  severity: string;
  package?: string;
  /** "code" for findings of the code scan. */
  detector?: string;
  cve_id?: string;
  title?: string;
}

/** Result of the security gate's scan. */
export interface SecurityVerdict {
  blocked: boolean;
  findings: FindingCounts;
  risk_score?: number;
  dependencies?: { findings: FindingCounts };
  code?: { findings: FindingCounts };
  items?: SecurityFinding[];
  /** For a passed gate: "no_blocking_findings" or "override". */
  reason?: string;
  severity_floor?: string;
}
