// Client of the agent: the chat and resume streams, and a thread's history,
// reset and status. The streams are handed back unread; their owner parses frames.

import { requestDecisionStream, requestEventStream, requestShort, requestShortDone } from './request';
import type { AgentStatus, ChatRequest, HistoryAnswer, ResumeRequest } from './types/agent';
import { enc, formQuery } from './url';

/** How many recent events a status answer carries. */
const STATUS_TAIL = 50;

export const agentApi = {
  /** Sends a message; resolves with the reply's event stream. */
  chat: (request: ChatRequest, signal?: AbortSignal) => requestEventStream('/api/agent/chat', request, signal),

  /**
   * Resumes an interrupted run with the user's decision; resolves with the
   * reply's event stream once the backend took it. A refusal is a `DecisionError`.
   */
  resume: (request: ResumeRequest, signal?: AbortSignal) => requestDecisionStream('/api/agent/resume', request, signal),

  /** Clears the backend's history of a thread; the answer is not used. */
  reset: async (threadId: string, projectSlug?: string | null, signal?: AbortSignal): Promise<void> => {
    await requestShortDone(`/api/agent/threads/${enc(threadId)}` + formQuery({ project_id: projectSlug }), 'reset failed: ', {
      method: 'DELETE',
      signal,
    });
  },

  history: (threadId: string, projectSlug?: string | null, signal?: AbortSignal) =>
    requestShort<HistoryAnswer>(
      '/api/agent/history' + formQuery({ thread_id: threadId, project_id: projectSlug }),
      'history failed: ',
      { signal },
    ),

  /**
   * The thread's live status (polled by the Activity tab; the model picker reads who answers).
   * Fails with "status endpoint failed: <status> <status text>".
   */
  status: (threadId: string, projectSlug?: string | null, signal?: AbortSignal) =>
    requestShort<AgentStatus>(
      `/api/agent/status/${enc(threadId)}` + formQuery({ project_id: projectSlug, tail: STATUS_TAIL }),
      'status endpoint failed: ',
      { signal },
      true,
    ),
};
