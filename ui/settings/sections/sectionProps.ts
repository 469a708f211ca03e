import type { AuthStatus } from '../../account';
import type { AgentSettingsClient, SecurityGateClient } from '../agentSettingsClient';

/** What every section may be handed; tests pass their own clients. */
export interface SectionProps {
  settings?: AgentSettingsClient;
  securityGate?: SecurityGateClient;
}

/** What the window receives from the application and hands to the sections that need it. */
export interface WindowContext {
  project: { slug: string; name: string } | null;
  userRoles: readonly string[];
  userId: string | null;
  /** Both make the application read the sign-in status again. */
  onRolesChanged: () => void;
  onSignedOut: () => void;
  onSignedIn: (status: AuthStatus) => void;
}
