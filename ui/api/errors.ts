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

/**
 * The backend refused a decision: a gate approval, a resume that answers an
 * interrupt, or an inbox decision. `message` keeps the road's own error text;
 * `detail` is the backend's reason, the text a card shows beside its buttons.
 */
export class DecisionError extends Error {
  override readonly name: string = 'DecisionError';
  readonly status: number;
  readonly detail: string;
  /** The backend's kind of refusal ("forbidden", "superseded", "already_decided", …), or null. */
  readonly code: string | null;
  /** On a superseded decision: the interrupt that waits now, if any. */
  readonly openInterruptId: string | null;

  constructor(fields: { message: string; status: number; detail?: string; code?: string | null; openInterruptId?: string | null }) {
    super(fields.message);
    this.status = fields.status;
    this.detail = fields.detail || fields.message;
    this.code = fields.code ?? null;
    this.openInterruptId = fields.openInterruptId ?? null;
  }
}

/** The security gate refused an approval (HTTP 409); `reason` says why. */
export class GateBlockedError extends DecisionError {
  override readonly name = 'GateBlockedError';
  override readonly status = 409;
  readonly reason: string;

  constructor(reason: string) {
    super({ message: reason, status: 409, code: 'security_blocked' });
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
