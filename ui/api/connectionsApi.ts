// Client of the connections: the credential list. Values are written and
// removed through `orchestratorApi.secretsSet` / `secretsDelete`; no answer
// ever carries one.

import { request } from './request';
import type { CredentialList } from './types/connections';

export const connectionsApi = {
  credentials: (signal?: AbortSignal) => request<CredentialList>('/api/connections/credentials', { signal }),
};
