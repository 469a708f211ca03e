// The interface's only way to the local backend. Screens call the client
// objects; the request functions and error classes are here for the clients
// that are built on them.

export { agentApi } from './agentApi';
export { approvalsApi } from './approvalsApi';
export { appControlApi, type AppControlAnswer } from './appControlApi';
export { authApi } from './authApi';
export { connectionsApi } from './connectionsApi';
export { creationApi } from './creationApi';
export { DecisionError, GateBlockedError, PreferencesError, TakeoverError } from './errors';
export { orchestratorApi } from './orchestratorApi';
export { preferencesApi } from './preferencesApi';
export { projectIntakeApi } from './projectIntakeApi';
export { defaultGateBlockedReason, readErrorDetail } from './refusals';
export { terminalApi, type ExecResult, type GitContext, type TerminalApi } from './terminalApi';
export {
  requestEventStream,
  requestJson,
  requestJsonDetail,
  requestJsonWithTimeout,
  requestNamed,
  requestResult,
  requestShort,
  type RequestOptions,
  type RequestResult,
  type TimeoutRequestOptions,
} from './request';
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
