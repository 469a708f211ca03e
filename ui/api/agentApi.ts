// Client of the agent: the chat and resume streams, and a thread's history
// and reset. The streams are handed back unread; their owner parses frames.

import { requestEventStream } from './eventStream';
import { requestShort, requestShortDone } from './operationRequest';
import type { AgentStatus, ChatRequest, HistoryAnswer, ResumeRequest } from './types/agent';
import { enc, formQuery } from './url';

export const agentApi = {
  /** Sends a message; resolves with the reply's event stream. */
  chat: (request: ChatRequest, signal?: AbortSignal) => requestEventStream('/api/agent/chat', request, signal),

  /** Resumes an interrupted run; resolves with the reply's event stream. */
  resume: (request: ResumeRequest, signal?: AbortSignal) => requestEventStream('/api/agent/resume', request, signal),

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

  /** The thread's agent status; the interface reads which provider and model answer it. */
  status: (threadId: string, projectSlug?: string | null, signal?: AbortSignal) =>
    requestShort<AgentStatus>(`/api/agent/status/${enc(threadId)}` + formQuery({ project_id: projectSlug }), 'status failed: ', {
      signal,
    }),
};
