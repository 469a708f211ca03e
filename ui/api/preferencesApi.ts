// The account preferences on the backend. The preferences store decides what
// a failure means: a refusal (`ApiError`) or no answer at all.

import { request } from './request';
import type { PreferencesChange } from './types/account';

const PREFERENCES_PATH = '/api/account/preferences';
const ACCEPT_JSON = { Accept: 'application/json' };

export const preferencesApi = {
  load: (signal?: AbortSignal) => request<unknown>(PREFERENCES_PATH, { method: 'GET', headers: ACCEPT_JSON, signal }),

  save: (change: PreferencesChange, signal?: AbortSignal) =>
    request<unknown>(PREFERENCES_PATH, { method: 'PUT', headers: ACCEPT_JSON, body: JSON.stringify(change), signal }),
};
