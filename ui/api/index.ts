// The interface's only way to the local backend.

export { agentApi } from './agentApi';
export { readErrorDetail } from './body';
export { GateBlockedError, PreferencesError, TakeoverError } from './errors';
export { requestEventStream } from './eventStream';
export { defaultGateBlockedReason } from './gateApproval';
export { requestNamed, requestShort } from './operationRequest';
export { orchestratorApi } from './orchestratorApi';
export { projectIntakeApi } from './projectIntakeApi';
export { terminalApi, terminalSocketUrl, type ExecResult, type GitContext, type TerminalApi } from './terminalApi';
export {
  requestJson,
  requestJsonDetail,
  requestJsonWithTimeout,
  requestResult,
  type RequestOptions,
  type RequestResult,
  type TimeoutRequestOptions,
} from './request';
export { apiUrl, backendBaseUrl, formQuery, type QueryValue } from './url';
export type * from './types/agent';
export type * from './types/gate';
export type * from './types/project';
export type * from './types/settings';
