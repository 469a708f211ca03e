// The rules of gate decisions: which phases the orchestrator records, who
// approves them by default, how a tracker push is summed up, and what the
// agent is told when the user asks it to fix a blocked security gate.

import type { TrackerPush } from '../api';

/** Phases whose approval is also recorded with the orchestrator. */
export const gatedPhases: readonly string[] = [
  'prd',
  'ux_design',
  'architecture',
  'epics_and_stories',
  'estimation',
  'sprint_planning',
  'business_signoff',
  'security',
  'deploy_production',
];

const businessPhases: readonly string[] = ['business_signoff', 'deploy_production'];

export const isGatedPhase = (phase: string | undefined): phase is string => phase !== undefined && gatedPhases.includes(phase);

/** "business" for the business phases, "architect" for every other. */
export const defaultRole = (phase: string | undefined): string =>
  phase !== undefined && businessPhases.includes(phase) ? 'business' : 'architect';

const FIRST_ERROR_LIMIT = 200;

/** The assistant note about pushing approved work to the project's tracker. */
export function trackerSummary(push: TrackerPush): string {
  const items = Array.isArray(push.items) ? push.items : [];
  const errors = Array.isArray(push.errors) ? push.errors : [];
  const created = items.filter((item) => !item?.skipped && !item?.error).length;
  const existed = items.filter((item) => item?.skipped).length;
  if (push.ok) {
    return `✓ Tracker push: ${created} created, ${existed} already existed${push.provider ? ` (${push.provider}).` : '.'}`;
  }
  if (items.length > 0) {
    let text = `⚠ Tracker push: ${created} created, ${existed} existed, ${errors.length} failed.`;
    const first = errors[0]?.error ?? items.find((item) => item?.error)?.error;
    if (first) text += ` First error: ${first.slice(0, FIRST_ERROR_LIMIT)}`;
    return text;
  }
  return `⚠ Tracker push skipped: ${push.reason || push.error || 'unknown reason'}`;
}

/** What the agent is told when the user asks it to fix the findings of a blocked gate. */
export const securityFixPrompt = [
  "Don't approve — remediate the security findings, then re-raise the gate.",
  '1. Dependency findings: run `npm audit fix --force` for the breaking upgrades; for any advisory that remains, upgrade or replace the offending package — make the breaking code changes that requires (e.g. swap an unmaintained or vulnerable library for a maintained equivalent and update the imports/usages).',
  '2. Code findings: fix the vulnerability in the first-party code directly — e.g. parameterize the SQL, add the missing authorization check, remove the hardcoded secret, sanitize the input. Address every blocking code finding.',
  '3. Briefly explain each breaking change you make.',
  '4. You MUST finish by re-running the security scan(s) — `run_cve_scan` (and `run_code_scan` if the code detector is active) — and then `request_approval` for the `security` phase; otherwise the gate is left unresolved.',
  'Leave the changes uncommitted so the user can review them. Stop and ask only if a finding has no available fix, or replacing a package is genuinely ambiguous.',
].join('\n');
