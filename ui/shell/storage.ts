// The shell's door to the persistent key-value store. Reads fall back to
// "missing" and writes are dropped when the store fails, so a denied store
// only means the first-run screens and frame flags are not remembered.

/** The stored text under `key`; null when missing or when the store fails. */
export function readItem(key: string): string | null {
  try {
    // The `localStorage` getter itself throws where storage is denied.
    return globalThis.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores `value` under `key`; a failing store loses the write silently. */
export function writeItem(key: string, value: string): void {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // Lost: the in-memory state has changed all the same.
  }
}
