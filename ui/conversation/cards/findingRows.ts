// How the findings of a security verdict are listed on a card.

import type { SecurityFinding, SecurityVerdict } from '../../api';

export const MAX_FINDING_ROWS = 12;

const UNKNOWN_COLOUR = '#9ca3af';
const SEVERITY_COLOURS: Record<string, string> = {
  critical: '#f87171',
  high: '#fb923c',
  medium: '#fbbf24',
  low: '#a3a3a3',
};

export function severityColour(severity: string | undefined): string {
  const key = (severity || 'unknown').toLowerCase();
  return SEVERITY_COLOURS[key] ?? UNKNOWN_COLOUR;
}

export interface FindingRow {
  severity: string;
  colour: string;
  subject: string;
  detail: string;
}

export function findingRow(item: SecurityFinding): FindingRow {
  return {
    severity: item.severity ? item.severity.toUpperCase() : '—',
    colour: severityColour(item.severity),
    subject: item.package || (item.detector === 'code' ? 'code' : '—'),
    detail: [item.cve_id, item.title].filter((part): part is string => typeof part === 'string' && part !== '').join(' — '),
  };
}

/** The rows shown and how many findings are left out ("+N more"). */
export function findingRows(verdict: Pick<SecurityVerdict, 'items' | 'findings'>): { rows: FindingRow[]; more: number } {
  const items = Array.isArray(verdict.items) ? verdict.items : [];
  const shown = items.slice(0, MAX_FINDING_ROWS);
  const total = typeof verdict.findings?.total === 'number' ? verdict.findings.total : items.length;
  return { rows: shown.map(findingRow), more: Math.max(0, total - shown.length) };
}
