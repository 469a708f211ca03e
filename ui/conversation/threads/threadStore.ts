// A project's conversation threads, kept only in the interface's key-value
// store. The backend knows a thread by its id alone.

import { isRecord } from '../../shared';
import { readJson, writeJson } from '../../shared';
import { blockCache } from '../stream/blockCache';

export interface ConversationThread {
  id: string;
  projectSlug: string;
  title: string;
  /** Milliseconds since the epoch. */
  createdAt: number;
  lastActiveAt: number;
}

export const THREADS_KEY_PREFIX = 'kestrova.threads.';
export const NEW_THREAD_TITLE = 'New conversation';
export const FIRST_THREAD_TITLE = 'Conversation 1';
const TITLE_LENGTH = 60;

const threadsKey = (slug: string) => THREADS_KEY_PREFIX + slug;

function isThread(value: unknown): value is ConversationThread {
  return isRecord(value) && typeof value.id === 'string' && typeof value.title === 'string';
}

/** The stored list; empty when missing, unparsable or unreadable. */
export function loadThreads(slug: string): ConversationThread[] {
  const stored = readJson(threadsKey(slug));
  // Entries without an id or title could not be shown or selected.
  return Array.isArray(stored) ? stored.filter(isThread) : [];
}

/** A store that refuses the write (quota, access) loses it; the in-memory list still changes. */
export function saveThreads(slug: string, threads: readonly ConversationThread[]): void {
  writeJson(threadsKey(slug), threads);
}

export function createThread(slug: string, now = Date.now()): ConversationThread {
  return { id: crypto.randomUUID(), projectSlug: slug, title: NEW_THREAD_TITLE, createdAt: now, lastActiveAt: now };
}

/** The stored list, or a first thread (id = the slug) saved in its place. */
export function ensureThreads(slug: string, now = Date.now()): ConversationThread[] {
  const stored = loadThreads(slug);
  if (stored.length > 0) return stored;
  const first = [{ id: slug, projectSlug: slug, title: FIRST_THREAD_TITLE, createdAt: now, lastActiveAt: now }];
  saveThreads(slug, first);
  return first;
}

/** Removes a thread and its cached blocks; never leaves the project without a thread. */
export function deleteThread(
  slug: string,
  threads: readonly ConversationThread[],
  id: string,
): { threads: ConversationThread[]; nextId: string } {
  const remaining = threads.filter((thread) => thread.id !== id);
  // Through the shared cache, so a gathered write still pending for this
  // thread is dropped too instead of bringing the key back later.
  blockCache.remove(id);
  if (remaining.length === 0) {
    const fresh = createThread(slug);
    saveThreads(slug, [fresh]);
    return { threads: [fresh], nextId: fresh.id };
  }
  saveThreads(slug, remaining);
  return { threads: remaining, nextId: remaining[0]!.id };
}

/** The title a first message gives its thread. */
export function titleFromMessage(text: string): string {
  // Counted in code points, so a cut never splits an emoji into a broken half.
  return Array.from(text).slice(0, TITLE_LENGTH).join('').trim() || NEW_THREAD_TITLE;
}

/** The list with `id` marked active now and, when `text` is given, titled from it; saved. */
export function retitleThread(
  slug: string,
  threads: readonly ConversationThread[],
  id: string,
  text: string | null,
  now = Date.now(),
): ConversationThread[] {
  const next = threads.map((thread) =>
    thread.id === id
      ? { ...thread, title: text === null ? thread.title : titleFromMessage(text), lastActiveAt: now }
      : thread,
  );
  saveThreads(slug, next);
  return next;
}

/** The list with a new thread in front; saved. */
export function addThread(
  slug: string,
  threads: readonly ConversationThread[],
): { threads: ConversationThread[]; thread: ConversationThread } {
  const thread = createThread(slug);
  const next = [thread, ...threads];
  saveThreads(slug, next);
  return { threads: next, thread };
}

/** "just now", "5m ago", "3h ago", "yesterday", "4d ago", then the locale's short date. */
export function formatTimeAgo(time: number, now = Date.now()): string {
  const minutes = Math.floor((now - time) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days === 1) return 'yesterday';
  if (days < 7) return `${days}d ago`;
  return new Date(time).toLocaleDateString(undefined, { dateStyle: 'short' });
}
