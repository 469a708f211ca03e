// Creating a project from scratch: the creation event stream and the default
// parent folder. The stream is read frame by frame by the projects module.

import { request, requestEventStream } from './request';
import type { CreationRequest, SystemHome } from './types/creation';

export const CREATE_STREAM_PATH = '/api/orchestrator/projects:create-stream';

export const creationApi = {
  /** Resolves with the unread event stream. */
  createStream: (creation: CreationRequest, signal?: AbortSignal) => requestEventStream(CREATE_STREAM_PATH, creation, signal),

  systemHome: (signal?: AbortSignal) => request<SystemHome>('/api/orchestrator/system/home', { signal }),
};
