// The agent's live status for one thread, polled by the Activity tab.

import { requestShort } from './request';
import { enc, formQuery } from './url';

export interface AgentStatus {
  thread_id: string;
  provider: { provider: string; model: string };
  tokens: { in: number; out: number; total: number; cache_read: number; cache_creation: number };
  cost_usd: number;
  turns: number;
  last_event?: string | null;
  gate?: { kind: string; summary?: string | null } | null;
  blocked: Array<{ tool: string; tool_id?: string | null; preview: string }>;
  /** Oldest first; `ts` in seconds since the epoch. */
  recent: Array<{ ts: number; event: string }>;
}

/** How many recent events the Activity tab asks for. */
export const STATUS_TAIL = 50;

/** Fails with "status endpoint failed: <status> <status text>". */
export function fetchAgentStatus(threadId: string, projectSlug: string, signal?: AbortSignal): Promise<AgentStatus> {
  return requestShort<AgentStatus>(
    `/api/agent/status/${enc(threadId)}` + formQuery({ project_id: projectSlug, tail: STATUS_TAIL }),
    'status endpoint failed: ',
    { signal },
    true,
  );
}
