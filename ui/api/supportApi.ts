// Diagnostics and feedback for the support team, through the local backend.
// Sent only on the user's explicit request, whatever the telemetry switch says.

import { request } from './request';
import type { DiagnosticsReceipt, FeedbackReceipt } from './types/support';

/** How many entries of the local usage log the backend bundles. */
export const DIAGNOSTICS_TAIL_LINES = 500;

function postJson<T>(path: string, body: unknown): Promise<T> {
  return request<T>(path, { method: 'POST', body: JSON.stringify(body) });
}

export const supportApi = {
  sendDiagnostics(): Promise<DiagnosticsReceipt> {
    return postJson('/api/diagnostics/send', { tail_lines: DIAGNOSTICS_TAIL_LINES, note: null });
  },

  /** Fails with "message required", before any request, when the trimmed message is empty. */
  async sendFeedback(message: string, includeDiagnostics: boolean): Promise<FeedbackReceipt> {
    const text = message.trim();
    if (!text) throw new Error('message required');
    return postJson('/api/feedback', {
      message: text,
      include_diagnostics: includeDiagnostics,
      screenshot_b64: null,
      contact_email: null,
    });
  },
};
