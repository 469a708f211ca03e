// Where the window was (the open project and thread), so that a reload comes
// back there. Kept per window in the session store: another window, or the
// next start of the app, opens on its own.

import { readJson, writeJson } from '../shared';

const LOCATION_KEY = 'kestrova.location';

export interface StoredLocation {
  slug: string;
  /** The thread that was open; null lets the project open on its first one. */
  threadId: string | null;
}

/** The window's own store, or null where it cannot be reached. */
function windowStore(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '' && value.length <= 200;

/** A stored value as a location; anything else (home, a broken entry) is null. */
export function normaliseLocation(stored: unknown): StoredLocation | null {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return null;
  const { slug, threadId } = stored as Record<string, unknown>;
  if (!nonEmptyText(slug)) return null;
  return { slug, threadId: nonEmptyText(threadId) ? threadId : null };
}

export function readLocation(store: Pick<Storage, 'getItem'> | null = windowStore()): StoredLocation | null {
  return normaliseLocation(readJson(LOCATION_KEY, store));
}

/** Records the open project and thread; no project means home. */
export function saveLocation(slug: string | null, threadId: string | null, store: Pick<Storage, 'setItem'> | null = windowStore()): void {
  writeJson(LOCATION_KEY, slug === null ? null : { slug, threadId }, store);
}

/**
 * The thread a project's list opens on: the one the window had open, when it
 * is still in the list, else the first.
 */
export function threadToOpen(threads: readonly { id: string }[], remembered: string | null): string | null {
  return threads.find((thread) => thread.id === remembered)?.id ?? threads[0]?.id ?? null;
}
