// A read the section shows in place: loading, failed with its text, or its
// value. It runs again when `key` changes (showing loading meanwhile) or when
// `reload` is called or `reloads` changes (keeping what is shown until the
// answer comes); an answer
// that comes back after that, or after the section closed, is dropped.

import { useCallback, useEffect, useRef, useState } from 'react';
import { messageOf } from '../../shared';

export type Read<T> = { phase: 'loading' } | { phase: 'failed'; message: string } | { phase: 'ready'; value: T };

export const LOADING = { phase: 'loading' } as const;

export function useRead<T>(
  load: ((signal: AbortSignal) => Promise<T>) | null,
  key: string,
  reloads = 0,
): [Read<T>, () => void] {
  const [state, setState] = useState<Read<T>>(LOADING);
  const [serial, setSerial] = useState(0);
  const loader = useRef(load);
  loader.current = load;
  const shownKey = useRef<string | null>(null);

  useEffect(() => {
    const run = loader.current;
    if (run === null) return;
    const controller = new AbortController();
    if (shownKey.current !== key) setState(LOADING);
    shownKey.current = key;
    run(controller.signal).then(
      (value) => {
        if (!controller.signal.aborted) setState({ phase: 'ready', value });
      },
      (err: unknown) => {
        if (!controller.signal.aborted) setState({ phase: 'failed', message: messageOf(err) });
      },
    );
    return () => controller.abort();
  }, [key, serial, reloads]);

  return [state, useCallback(() => setSerial((n) => n + 1), [])];
}
