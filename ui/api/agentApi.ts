// Client of the agent: the chat and resume streams, and a thread's history,
// reset and status. The streams are handed back unread; their owner parses frames.

import { ApiError } from './errors';
import { getEventStream, request, requestDone, requestEventStream } from './request';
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

  /**
   * Follows the thread's run in progress: an "attached" event, then the run's
   * events after number `after`, then the live ones until the run ends. Null
   * when no run is in progress, or when the events after `after` are no longer
   * kept: the history then holds the reply.
   */
  attach: async (threadId: string, projectSlug: string | null, after = 0, signal?: AbortSignal): Promise<ReadableStream<Uint8Array> | null> => {
    try {
      return await getEventStream(`/api/agent/attach/${enc(threadId)}` + formQuery({ project_id: projectSlug, after }), signal);
    } catch (error) {
      if (error instanceof ApiError && (error.status === 404 || error.status === 410)) return null;
      throw error;
    }
  },

  /** Stops the thread's run in progress, whoever follows it; the run's streams then end. */
  stop: (threadId: string, projectSlug: string | null, signal?: AbortSignal): Promise<void> =>
    requestDone(`/api/agent/stop/${enc(threadId)}` + formQuery({ project_id: projectSlug }), { method: 'POST', signal }),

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
