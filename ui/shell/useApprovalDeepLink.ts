import { useEffect } from 'react';
import { HOST_EVENTS, subscribe } from '../shared';

/**
 * Hands every "approval-deep-link" event's approval id (null when empty or
 * missing) to `onLink` for as long as the caller lives. Outside the host the
 * subscription fails quietly; links then only bring the window forward.
 */
export function useApprovalDeepLink(onLink: (id: string | null) => void): void {
  useEffect(
    () =>
      subscribe<unknown>(HOST_EVENTS.approvalDeepLink, (payload) =>
        onLink(typeof payload === 'string' && payload !== '' ? payload : null),
      ),
    [onLink],
  );
}
