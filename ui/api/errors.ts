// The typed failures a caller may want to tell apart from a plain request
// error. Plain errors carry only their message text.

/** The backend refused to take over a project; `hint` and `stderr` help the user fix it. */
export class TakeoverError extends Error {
  override readonly name = 'TakeoverError';
  readonly status: number;
  readonly code: string | null;
  readonly hint: string | null;
  readonly stderr: string | null;

  constructor(fields: {
    message: string;
    status: number;
    code: string | null;
    hint: string | null;
    stderr: string | null;
  }) {
    super(fields.message);
    this.status = fields.status;
    this.code = fields.code;
    this.hint = fields.hint;
    this.stderr = fields.stderr;
  }
}

/** The security gate refused an approval (HTTP 409); `reason` says why. */
export class GateBlockedError extends Error {
  override readonly name = 'GateBlockedError';
  readonly status = 409;
  readonly reason: string;

  constructor(reason: string) {
    super(reason);
    this.reason = reason;
  }
}

/** The backend refused a preferences change; the message is its reply text. */
export class PreferencesError extends Error {
  override readonly name = 'PreferencesError';
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.status = status;
  }
}
