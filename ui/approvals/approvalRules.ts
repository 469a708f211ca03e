// How an approval request is drawn in the inbox (title, requester, first
// line, age, review address) and what a conversation makes of its status.
// Plain functions over the backend's record.

import type { ApprovalRequest } from '../api';

/** The keys of a request's metadata that the interface reads. */
export interface ApprovalMetadata {
  phase?: string;
  project_slug?: string;
  /** A repository URL the approver may clone. */
  github_repo?: string;
}

/** Roles that may decide approval requests and see the inbox. */
export const APPROVER_ROLES: readonly string[] = ['architect', 'business', 'admin'];

export const isApprover = (roles: readonly string[]): boolean => roles.some((role) => APPROVER_ROLES.includes(role));

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/**
 * The metadata of a request. It arrives as JSON text; text that does not
 * parse, or is not an object, counts as no metadata. An object the backend
 * already decoded is taken as it is.
 */
export function parseMetadata(raw: unknown): ApprovalMetadata {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      return {};
    }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  const record = value as Record<string, unknown>;
  const metadata: ApprovalMetadata = {};
  const phase = text(record.phase);
  const slug = text(record.project_slug);
  const repo = text(record.github_repo);
  if (phase !== undefined) metadata.phase = phase;
  if (slug !== undefined) metadata.project_slug = slug;
  if (repo !== undefined) metadata.github_repo = repo;
  return metadata;
}

const spaced = (phase: string) => phase.replace(/_/g, ' ');
const capitalised = (words: string) => words.replace(/(^|\s)(\S)/g, (_match, gap: string, letter: string) => gap + letter.toUpperCase());

/** The card's heading: its own title, else what the metadata names, else "Approval request". */
export function approvalTitle(request: Pick<ApprovalRequest, 'title'>, metadata: ApprovalMetadata): string {
  const own = typeof request.title === 'string' ? request.title.trim() : '';
  if (own !== '') return own;
  const { phase, project_slug: slug } = metadata;
  if (phase !== undefined && slug !== undefined) return `${capitalised(spaced(phase))} · ${slug}`;
  if (slug !== undefined) return slug;
  if (phase !== undefined) return spaced(phase);
  return 'Approval request';
}

/** Who raised the request, "Team member" when the record has no name. */
export function requesterName(request: Pick<ApprovalRequest, 'requester_display_name'>): string {
  const name = typeof request.requester_display_name === 'string' ? request.requester_display_name.trim() : '';
  return name === '' ? 'Team member' : name;
}

/** The first letters of the name's first two words, in capitals. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => Array.from(word)[0]!.toUpperCase())
    .join('');
}

export const DESCRIPTION_LIMIT = 120;

/** The description's first line without bold markers, cut at 120 characters with "…". */
export function descriptionLine(description: unknown): string {
  if (typeof description !== 'string') return '';
  const first = description.split('\n')[0]!.replaceAll('**', '').trim();
  const characters = Array.from(first);
  return characters.length > DESCRIPTION_LIMIT ? characters.slice(0, DESCRIPTION_LIMIT).join('') + '…' : first;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "just now", "5m ago", "3h ago", "2d ago"; null when the time does not read as a date. */
export function ageLabel(createdAt: unknown, now: number): string | null {
  if (typeof createdAt !== 'string' || createdAt === '') return null;
  const at = Date.parse(createdAt);
  if (Number.isNaN(at)) return null;
  const age = now - at;
  if (age < MINUTE) return 'just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  return `${Math.floor(age / DAY)}d ago`;
}

/**
 * The public review page of a request, or null without a token or without
 * the web service's address (a deployment setting). Id and token are encoded
 * so that neither can reshape the address.
 */
export function reviewUrl(webServiceUrl: string, id: string, token: unknown): string | null {
  const base = webServiceUrl.trim().replace(/\/+$/, '');
  if (base === '' || typeof token !== 'string' || token === '') return null;
  return `${base}/v1/approvals/${encodeURIComponent(id)}/review?token=${encodeURIComponent(token)}`;
}

/** What a conversation does with a polled request. */
export type PollOutcome = { kind: 'approved' } | { kind: 'rejected'; feedback: string } | { kind: 'pending' };

export function pollOutcome(request: Pick<ApprovalRequest, 'status' | 'decision_note'>): PollOutcome {
  switch (request.status) {
    case 'approved':
      return { kind: 'approved' };
    case 'changes_requested':
    case 'rejected':
      return { kind: 'rejected', feedback: typeof request.decision_note === 'string' ? request.decision_note : '' };
    default:
      return { kind: 'pending' };
  }
}
