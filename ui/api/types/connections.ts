// Credentials: the values the agent reads by variable name, listed without them.

export interface CredentialProvider {
  display_name: string;
  /** "llm" marks a model provider. */
  kind: string;
}

/** A credential as listed; its value is never part of it. */
export interface CredentialRecord {
  name: string;
  label: string;
  stored: boolean;
  providers: CredentialProvider[];
  scopes_hint?: string;
  /** "password" and "token" are secret; other kinds are shown in clear. */
  kind: string;
}

export interface CredentialList {
  credentials: CredentialRecord[];
  /** The names that hold a value. */
  stored_names: string[];
}
