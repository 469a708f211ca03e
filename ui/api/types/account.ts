// Sign-in and account answers and bodies as the interface sends and reads them.

/** The identity providers a user can sign in with. */
export type AuthProvider = 'github' | 'google';

/** The signed-in user as GET /api/auth/status reports them. */
export interface AuthUser {
  user_id: string;
  email: string;
  display_name: string;
  /** "developer", "architect", "business", "admin". */
  roles: string[];
}

/** GET /api/auth/status. */
export interface AuthStatus {
  signed_in: boolean;
  user: AuthUser | null;
}

/** POST /api/auth/start. */
export interface AuthStartReply {
  /** The provider's authorisation address, opened in the system browser. */
  authorize_url: string;
  /** Names this attempt in every poll. */
  state: string;
}

/** POST /api/auth/poll; any status other than "signed_in" and "error" means still waiting. */
export interface AuthPollReply {
  status: string;
  error?: string;
}

/** A partial preferences change; `display_name_override: null` clears the override. */
export interface PreferencesChange {
  telemetry_opt_in?: boolean;
  language?: string;
  display_name_override?: string | null;
}
