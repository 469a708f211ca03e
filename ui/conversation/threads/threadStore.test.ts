import { afterEach, describe, expect, it, vi } from 'vitest';
import { blockCache } from '../stream/blockCache';
import { deleteThread, ensureThreads, formatTimeAgo, loadThreads, retitleThread, type ConversationThread } from './threadStore';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const stored = (slug: string) => JSON.parse(localStorage.getItem(`kestrova.threads.${slug}`)!) as ConversationThread[];

describe('thread store', () => {
  it('gives a first visit one "Conversation 1" thread whose id is the slug, also over an unreadable list', () => {
    localStorage.setItem('kestrova.threads.shop', '{broken');
    const threads = ensureThreads('shop', 1000);
    expect(threads).toEqual([{ id: 'shop', projectSlug: 'shop', title: 'Conversation 1', createdAt: 1000, lastActiveAt: 1000 }]);
    expect(stored('shop')).toEqual(threads);
    expect(ensureThreads('shop', 2000)).toEqual(threads);
  });

  it('replaces the last deleted thread with a fresh one and drops its cached blocks', () => {
    const threads = ensureThreads('shop');
    localStorage.setItem('kestrova.chat.blocks.shop', '[]');
    const { threads: next, nextId } = deleteThread('shop', threads, 'shop');
    expect(next).toHaveLength(1);
    expect(next[0]).toMatchObject({ id: nextId, title: 'New conversation' });
    expect(nextId).toMatch(UUID);
    expect(localStorage.getItem('kestrova.chat.blocks.shop')).toBeNull();
    expect(stored('shop')).toEqual(next);
  });

  it('drops a block write still gathered for the deleted thread', () => {
    const threads = ensureThreads('shop');
    blockCache.save('shop', [{ kind: 'user', id: 'u1', text: 'hi' }]);
    deleteThread('shop', threads, 'shop');
    blockCache.flush();
    expect(localStorage.getItem('kestrova.chat.blocks.shop')).toBeNull();
  });

  it('returns the first remaining thread after a delete', () => {
    const threads = [
      { id: 'a', projectSlug: 's', title: 'A', createdAt: 0, lastActiveAt: 0 },
      { id: 'b', projectSlug: 's', title: 'B', createdAt: 0, lastActiveAt: 0 },
    ];
    expect(deleteThread('s', threads, 'a')).toEqual({ threads: [threads[1]], nextId: 'b' });
  });

  it.each([
    ['x'.repeat(200), 'x'.repeat(60)],
    [`${'word '.repeat(12)}tail`, 'word '.repeat(12).trim()],
    ['', 'New conversation'],
    ['   ', 'New conversation'],
    // Cut in whole characters: the emoji straddling the cut is kept, not halved.
    [`${'a'.repeat(59)}😀tail`, `${'a'.repeat(59)}😀`],
  ])('titles from a first message %j', (text, title) => {
    const threads = ensureThreads('shop', 0);
    const next = retitleThread('shop', threads, 'shop', text, 5000);
    expect(next[0]).toMatchObject({ title, lastActiveAt: 5000, createdAt: 0 });
    expect(loadThreads('shop')).toEqual(next);
  });

  it('keeps a title the thread already has, and still marks it active', () => {
    const titled = retitleThread('shop', ensureThreads('shop', 0), 'shop', 'Plan the shop', 5000);
    const next = retitleThread('shop', titled, 'shop', null, 9000);
    expect(next[0]).toMatchObject({ title: 'Plan the shop', lastActiveAt: 9000 });
    expect(loadThreads('shop')).toEqual(next);
  });

  it('ignores a failing store: the lists still change in memory', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(loadThreads('shop')).toEqual([]);
    expect(ensureThreads('shop')).toHaveLength(1);
  });
});

describe('formatTimeAgo', () => {
  const now = Date.UTC(2025, 5, 15, 12);
  const ago = (ms: number) => formatTimeAgo(now - ms, now);
  it.each([
    [59_000, 'just now'],
    [60_000, '1m ago'],
    [60 * 60_000, '1h ago'],
    [30 * 3600_000, 'yesterday'],
    [6 * 86400_000, '6d ago'],
  ])('%i ms ago reads %s', (ms, label) => expect(ago(ms)).toBe(label));

  it('shows the short locale date from 7 days on', () => {
    expect(ago(7 * 86400_000)).toBe(new Date(now - 7 * 86400_000).toLocaleDateString(undefined, { dateStyle: 'short' }));
  });
});
