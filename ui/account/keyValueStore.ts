// The UI's persistent key-value store, read and written so that a denied or
// broken store never reaches the caller: reads give nothing, writes are lost.

export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

/** The browser's store, or null where even reaching it throws (storage denied). */
export function browserStore(): KeyValueStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The parsed JSON under `key`; undefined when missing, unparsable or unreadable. */
export function readStoredJson(key: string, store: KeyValueStore | null = browserStore()): unknown {
  try {
    const text = store?.getItem(key);
    return text === null || text === undefined ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

export function writeStoredJson(key: string, value: unknown, store: KeyValueStore | null = browserStore()): void {
  try {
    store?.setItem(key, JSON.stringify(value));
  } catch {
    // A lost write only costs the next start its remembered value.
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
