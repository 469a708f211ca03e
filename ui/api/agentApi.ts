// Client of the agent: the chat and resume streams, and a thread's history,
// reset and status. The streams are handed back unread; their owner parses frames.

import { request, requestDone, requestEventStream } from './request';
import type { AgentStatus, ChatRequest, HistoryAnswer, ResumeRequest } from './types/agent';
import { enc, formQuery } from './url';

/** How many recent events a status answer carries. */
const STATUS_TAIL = 50;

export const agentApi = {
  /** Sends a message; resolves with the reply's event stream. */
  chat: (chat: ChatRequest, signal?: AbortSignal) => requestEventStream('/api/agent/chat', chat, signal),

  /**
   * Resumes an interrupted run with the user's decision; resolves with the
   * reply's event stream once the backend took it.
   */
  resume: (resume: ResumeRequest, signal?: AbortSignal) => requestEventStream('/api/agent/resume', resume, signal),

  /** Clears the backend's history of a thread; the answer is not used. */
  reset: async (threadId: string, projectSlug?: string | null, signal?: AbortSignal): Promise<void> => {
    await requestDone(`/api/agent/threads/${enc(threadId)}` + formQuery({ project_id: projectSlug }), { method: 'DELETE', signal });
  },

  history: (threadId: string, projectSlug?: string | null, signal?: AbortSignal) =>
    request<HistoryAnswer>('/api/agent/history' + formQuery({ thread_id: threadId, project_id: projectSlug }), { signal }),

  /** The thread's live status (polled by the Activity tab; the model picker reads who answers). */
  status: (threadId: string, projectSlug?: string | null, signal?: AbortSignal) =>
    request<AgentStatus>(`/api/agent/status/${enc(threadId)}` + formQuery({ project_id: projectSlug, tail: STATUS_TAIL }), { signal }),
};
