// The interface's persistent key-value store. Every read and write goes
// through here, so that a denied, full or broken store never reaches a caller:
// reads find nothing and writes are lost. Each key is owned by one module,
// which alone reads and writes it through these functions.

export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

/** The browser's store, or null where even reaching it throws (storage denied). */
export function browserStore(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** What a read found; `readable` is false when the store itself failed. */
export type StoredText = { readable: true; value: string | null } | { readable: false };

/** The text under `key`, telling a missing key apart from a store that cannot be read. */
export function readStoredText(key: string, store: Pick<Storage, 'getItem'> | null = browserStore()): StoredText {
  if (!store) return { readable: false };
  try {
    return { readable: true, value: store.getItem(key) };
  } catch {
    return { readable: false };
  }
}

/** The text under `key`; null when missing or when the store fails. */
export function readItem(key: string, store?: Pick<Storage, 'getItem'> | null): string | null {
  const stored = readStoredText(key, store);
  return stored.readable ? stored.value : null;
}

/** Stores `value` under `key`; a failing store loses the write silently. */
export function writeItem(key: string, value: string, store: Pick<Storage, 'setItem'> | null = browserStore()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Lost: the caller's in-memory state has changed all the same.
  }
}

export function removeItem(key: string, store: Pick<Storage, 'removeItem'> | null = browserStore()): void {
  try {
    store?.removeItem(key);
  } catch {
    // The old value stays behind; its owner treats it as any stale entry.
  }
}

/** The parsed JSON under `key`; undefined when missing, unparsable or unreadable. */
export function readJson(key: string, store?: Pick<Storage, 'getItem'> | null): unknown {
  const text = readItem(key, store);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Stores `value` as JSON; a value that cannot be serialised is lost like a failed write. */
export function writeJson(key: string, value: unknown, store: Pick<Storage, 'setItem'> | null = browserStore()): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeItem(key, text, store);
}
