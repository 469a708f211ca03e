// The interface's only way to the local backend. Screens call the client
// objects; every refusal is an `ApiError`.

export { agentApi } from './agentApi';
export { approvalsApi } from './approvalsApi';
export { appControlApi, type AppControlAnswer } from './appControlApi';
export { authApi } from './authApi';
export { connectionsApi } from './connectionsApi';
export { creationApi } from './creationApi';
export { ApiError, gateBlockedReason } from './errors';
export { orchestratorApi } from './orchestratorApi';
export { preferencesApi } from './preferencesApi';
export { projectIntakeApi } from './projectIntakeApi';
export { terminalApi, type ExecResult, type GitContext, type TerminalApi } from './terminalApi';
export { supportApi } from './supportApi';
export { apiUrl, backendBaseUrl, formQuery, terminalSocketUrl, type QueryValue } from './url';
export type * from './types/agent';
export type * from './types/approval';
export type * from './types/connections';
export type * from './types/account';
export type * from './types/creation';
export type * from './types/gate';
export type * from './types/project';
export type * from './types/settings';
export type * from './types/support';
