// The threads whose session is alive (shown, or with a reply still running).
// Kept apart from the session itself so that the root's thread commands can
// reach a live session without loading the conversation's stream code.

export interface LiveSession {
  stop(): void;
}

export const liveSessions = new Map<string, LiveSession>();

export const sessionKey = (threadId: string, slug: string | null) => `${slug ?? ''}\u0000${threadId}`;

/** Ends a deleted thread's reply, if one still runs (the pane may be away), so nothing is cached for it again. */
export function stopThreadSession(threadId: string, slug: string | null): void {
  liveSessions.get(sessionKey(threadId, slug))?.stop();
}
