// Creating a project from scratch: the creation event stream and the default
// parent folder. The stream has its own refusal form ("HTTP <status>" unless
// the JSON body says more) and is read frame by frame by the projects module.

import { refusals } from './refusals';
import { openEventStream, requestJson } from './request';
import type { CreationRequest, SystemHome } from './types/creation';

export const CREATE_STREAM_PATH = '/api/orchestrator/projects:create-stream';

export const creationApi = {
  /** Resolves with the unread event stream; an answer without a body fails with "HTTP <status>". */
  createStream: (request: CreationRequest, signal?: AbortSignal) =>
    openEventStream(CREATE_STREAM_PATH, request, signal, refusals.creation, (res) => `HTTP ${res.status}`),

  /** Fails with "<status> <status text>: <body>" when refused. */
  systemHome: (signal?: AbortSignal) => requestJson<SystemHome>('/api/orchestrator/system/home', { signal }),
};
