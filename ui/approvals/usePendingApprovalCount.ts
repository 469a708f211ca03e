import { useEffect, useRef } from 'react';
import { approvalsApi } from '../api';

export const PENDING_COUNT_INTERVAL_MS = 30_000;

/**
 * For an approver, lists the pending requests at once and every 30 seconds
 * and reports how many there are. A failure leaves the last count standing.
 */
export function usePendingApprovalCount(approver: boolean, onCount: (count: number) => void): void {
  const report = useRef(onCount);
  report.current = onCount;
  useEffect(() => {
    if (!approver) return;
    const controller = new AbortController();
    let started = 0;
    let applied = 0;
    const load = async () => {
      const serial = ++started;
      try {
        const answer = await approvalsApi.listPending(controller.signal);
        if (controller.signal.aborted || serial < applied || !Array.isArray(answer?.approvals)) return;
        applied = serial;
        report.current(answer.approvals.length);
      } catch {
        // The count stays as it was.
      }
    };
    void load();
    const timer = setInterval(() => void load(), PENDING_COUNT_INTERVAL_MS);
    return () => {
      clearInterval(timer);
      controller.abort();
    };
  }, [approver]);
}
