// What every section that edits the agent settings shares: it reads them when it opens (and
// again when `reloads` changes), tracks its save, and lets nothing land after it closed.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { AgentSettings, AgentSettingsUpdate } from '../api';
import { messageOf } from '../shared';
import type { AgentSettingsClient } from './agentSettingsClient';
import { IDLE, type SaveState } from './parts';

export interface SectionSettings {
  loaded: boolean;
  save: SaveState;
  /** A field changed: a finished save's "Saved" or error no longer describes the fields. */
  edited: () => void;
  /** Saves `update`. `onSaved` runs even when the section closed meanwhile (the settings did
   * change); `onFailed` only while it is open, where the error is shown. */
  submit: (update: AgentSettingsUpdate, handlers?: SaveHandlers) => void;
}

export interface SaveHandlers {
  onSaved?: () => void;
  onFailed?: (message: string) => void;
}

export function useSectionSettings(
  settings: AgentSettingsClient,
  onRead: (read: AgentSettings) => void,
  reloads = 0,
): SectionSettings {
  const [loaded, setLoaded] = useState(false);
  const [save, setSave] = useState<SaveState>(IDLE);
  const live = useRef(true);
  const readHandler = useRef(onRead);
  readHandler.current = onRead;

  useEffect(() => {
    live.current = true;
    const controller = new AbortController();
    settings.read(controller.signal).then(
      (read) => {
        readHandler.current(read);
        setLoaded(true);
      },
      () => {
        if (!controller.signal.aborted) setLoaded(true);
      },
    );
    return () => {
      live.current = false;
      controller.abort();
    };
  }, [settings, reloads]);

  const edited = useCallback(() => setSave((state) => (state.phase === 'saving' ? state : IDLE)), []);

  const submit = useCallback(
    (update: AgentSettingsUpdate, { onSaved, onFailed }: SaveHandlers = {}) => {
      setSave({ phase: 'saving' });
      settings.save(update).then(
        () => {
          onSaved?.();
          if (live.current) setSave({ phase: 'saved' });
        },
        (err: unknown) => {
          if (!live.current) return;
          const message = messageOf(err);
          onFailed?.(message);
          setSave({ phase: 'failed', message });
        },
      );
    },
    [settings],
  );

  return { loaded, save, edited, submit };
}
