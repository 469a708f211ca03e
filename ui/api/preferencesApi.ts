// The account preferences on the backend. Both requests go through
// `requestResult`, so they never throw for anything the network or the
// backend does; the preferences store decides what a failure means.

import { requestResult } from './request';
import type { PreferencesChange } from './types/account';

const PREFERENCES_PATH = '/api/account/preferences';

export const preferencesApi = {
  load: (signal?: AbortSignal) => requestResult<unknown>(PREFERENCES_PATH, { method: 'GET', signal }),

  save: (change: PreferencesChange, signal?: AbortSignal) =>
    requestResult<unknown>(PREFERENCES_PATH, { method: 'PUT', body: JSON.stringify(change), signal }),
};
