// The interface's only way to the local backend.

export { agentApi } from './agentApi';
export { fetchAgentStatus, STATUS_TAIL, type AgentStatus } from './agentStatus';
export { readErrorDetail } from './body';
export { GateBlockedError, PreferencesError, TakeoverError } from './errors';
export { requestEventStream } from './eventStream';
export { defaultGateBlockedReason } from './gateApproval';
export { requestNamed, requestShort } from './operationRequest';
export { orchestratorApi } from './orchestratorApi';
export { projectIntakeApi } from './projectIntakeApi';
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
