// Approval request records: the pending list and one request (read by the
// inbox, the rail's count and a conversation's poll) and the inbox's
// decisions. Ids go into the path as they are.

import { jsonInit, request } from './request';
import type { ApprovalRequest, PendingApprovals } from './types/approval';

const approvals = '/api/auth/approvals';

const postJson = (body: Record<string, string>): RequestInit => jsonInit('POST', body);

/** {note} when a note was given, else {}. */
const noteBody = (note?: string): Record<string, string> => (note ? { note } : {});

export const approvalsApi = {
  /** The requests waiting on the signed-in user; the backend decides which. */
  listPending: (signal?: AbortSignal) => request<PendingApprovals>(`${approvals}/pending`, { signal }),
  get: (id: string, signal?: AbortSignal) => request<ApprovalRequest>(`${approvals}/${id}`, { signal }),
  approve: (id: string, note?: string) => request<unknown>(`${approvals}/${id}/approve`, postJson(noteBody(note))),
  reject: (id: string, note?: string) => request<unknown>(`${approvals}/${id}/reject`, postJson(noteBody(note))),
  dismiss: (id: string) =>
    request<unknown>(`${approvals}/${id}/dismiss`, {
      method: 'PATCH',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    }),
};
