// The agent settings as the sections read and save them.

import { orchestratorApi, type AgentSettings, type AgentSettingsUpdate, type SecurityGateSettings, type SecurityGateUpdate } from '../api';

export interface AgentSettingsClient {
  read(signal: AbortSignal): Promise<AgentSettings>;
  save(update: AgentSettingsUpdate): Promise<unknown>;
}

/** Through the one save operation that the composer's model picker also uses. */
export const defaultSettingsClient: AgentSettingsClient = {
  read: (signal) => orchestratorApi.getSettings(signal),
  save: (update) => orchestratorApi.saveSettings(update),
};

export interface SecurityGateClient {
  read(signal: AbortSignal): Promise<SecurityGateSettings>;
  save(update: SecurityGateUpdate): Promise<SecurityGateSettings>;
}

export const defaultSecurityGateClient: SecurityGateClient = {
  read: (signal) => orchestratorApi.getSecurityGate(signal),
  save: (update) => orchestratorApi.setSecurityGate(update),
};
