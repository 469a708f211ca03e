// Decisions on approval request records, as the approvals inbox makes them.
// Ids go into the path as they are; refusals fail with the answer's `detail`.

import { requestJsonDetail } from './request';

const approvals = '/api/auth/approvals';

const postJson = (body: Record<string, string>): RequestInit => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
});

/** {note} when a note was given, else {}. */
const noteBody = (note?: string): Record<string, string> => (note ? { note } : {});

export const approvalsApi = {
  approve: (id: string, note?: string) => requestJsonDetail<unknown>(`${approvals}/${id}/approve`, postJson(noteBody(note))),
  reject: (id: string, note?: string) => requestJsonDetail<unknown>(`${approvals}/${id}/reject`, postJson(noteBody(note))),
  dismiss: (id: string) =>
    requestJsonDetail<unknown>(`${approvals}/${id}/dismiss`, {
      method: 'PATCH',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    }),
};
