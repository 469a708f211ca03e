import { describe, expect, it } from 'vitest';
import { normaliseLocation, readLocation, saveLocation, threadToOpen } from './lastLocation';

function memoryStore() {
  const items = new Map<string, string>();
  return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
}

describe('the window\'s last location', () => {
  it.each<[unknown, ReturnType<typeof normaliseLocation>]>([
    [{ slug: 'shop', threadId: 't1' }, { slug: 'shop', threadId: 't1' }],
    [{ slug: 'shop' }, { slug: 'shop', threadId: null }],
    [{ slug: 'shop', threadId: 5 }, { slug: 'shop', threadId: null }],
    [{ slug: 'shop', threadId: '' }, { slug: 'shop', threadId: null }],
    [{ slug: '  ', threadId: 't1' }, null],
    [{ slug: 'x'.repeat(201) }, null],
    [null, null],
    [['shop'], null],
    ['shop', null],
  ])('%j reads as %j', (stored, expected) => {
    expect(normaliseLocation(stored)).toEqual(expected);
  });

  it('keeps the project and thread, and home as none', () => {
    const store = memoryStore();
    saveLocation('shop', 't2', store);
    expect(readLocation(store)).toEqual({ slug: 'shop', threadId: 't2' });
    saveLocation(null, 't2', store);
    expect(readLocation(store)).toBeNull();
    store.setItem('kestrova.location', '{broken');
    expect(readLocation(store)).toBeNull();
    expect(readLocation(null)).toBeNull();
  });

  it('opens the remembered thread while it exists, else the first', () => {
    const threads = [{ id: 'a' }, { id: 'b' }];
    expect(threadToOpen(threads, 'b')).toBe('b');
    expect(threadToOpen(threads, 'deleted')).toBe('a');
    expect(threadToOpen(threads, null)).toBe('a');
    expect(threadToOpen([], 'b')).toBeNull();
  });
});
