// The backend's application control (kill switch, minimum version, notice).
// Asked without a time limit: the backend may still be starting when the page
// loads. A missing answer is no error here; the shell then keeps its defaults.

import { send } from './request';

/** `answered` is false when no answer came or the backend refused. */
export type AppControlAnswer = { answered: true; body: unknown } | { answered: false };

export const appControlApi = {
  /** The answer's body, unvalidated; a body that is not JSON reads as an empty object. */
  async get(): Promise<AppControlAnswer> {
    let res: Response;
    try {
      res = await send('/api/app/control', { headers: { Accept: 'application/json' } });
    } catch {
      return { answered: false };
    }
    if (!res.ok) return { answered: false };
    try {
      return { answered: true, body: (await res.json()) as unknown };
    } catch {
      return { answered: true, body: {} };
    }
  },
};
