// The verdict a security card shows: the interrupt's own at first, then the
// gate record's latest scan, whichever of the record, a failure or a 6-second
// timer comes first. A record of a gate switched off unblocks the verdict.

import { useEffect, useState } from 'react';
import { orchestratorApi, type AgentInterrupt, type SecurityVerdict } from '../../api';

export const GATE_FETCH_TIMEOUT_MS = 6000;

export type VerdictState = { loading: true } | { loading: false; verdict: SecurityVerdict | null };

const settled = (verdict: SecurityVerdict | null | undefined): VerdictState => ({ loading: false, verdict: verdict ?? null });

function isVerdict(value: unknown): value is SecurityVerdict {
  return typeof value === 'object' && value !== null && typeof (value as SecurityVerdict).blocked === 'boolean';
}

/** `active` is false for cards that are not undecided security approvals: they fetch nothing. */
export function useSecurityVerdict(interrupt: AgentInterrupt, slug: string | null, active: boolean): VerdictState {
  const own = interrupt.verdict;
  const [state, setState] = useState<VerdictState>(() => (own ? settled(own) : { loading: true }));

  useEffect(() => {
    if (!active) return;
    if (!slug) {
      setState(settled(own));
      return;
    }
    const request = new AbortController();
    let done = false;
    const settle = (verdict: SecurityVerdict | null | undefined) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      request.abort();
      setState(settled(verdict));
    };
    const timer = setTimeout(() => settle(own), GATE_FETCH_TIMEOUT_MS);
    orchestratorApi.getGate(slug, 'security', request.signal).then(
      (record) => {
        const fields = typeof record === 'object' && record !== null ? (record as { verdict?: unknown; enabled?: unknown }) : {};
        const verdict = isVerdict(fields.verdict) ? fields.verdict : own;
        // A gate switched off since the scan blocks nothing: its findings stay for review.
        settle(verdict && fields.enabled === false ? { ...verdict, blocked: false } : verdict);
      },
      () => settle(own),
    );
    return () => {
      done = true;
      clearTimeout(timer);
      request.abort();
    };
  }, [active, slug, own]);

  return active ? state : settled(own);
}
