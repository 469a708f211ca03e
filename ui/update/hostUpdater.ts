// The host's updater, relaunch and question box, reached through the bridge.

import { hasRuntime, invoke, relaunchApp } from '../shared';
import type { UpdateRecord, UpdateRuntime } from './updateFlow';

export const UPDATER_COMMANDS = {
  check: 'updater_check',
  downloadAndInstall: 'updater_download_and_install',
  ask: 'dialog_ask',
} as const;

function isUpdateRecord(value: unknown): value is UpdateRecord {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.version === 'string' && typeof record.currentVersion === 'string';
}

/** The host's operations; null in an ordinary browser. */
export async function loadHostUpdater(): Promise<UpdateRuntime | null> {
  if (!hasRuntime()) return null;
  return {
    async check() {
      const answer = await invoke(UPDATER_COMMANDS.check);
      if (answer === null || answer === undefined) return null;
      if (!isUpdateRecord(answer)) throw new Error('the updater answered an unreadable update record');
      return answer;
    },
    async downloadAndInstall() {
      await invoke(UPDATER_COMMANDS.downloadAndInstall);
    },
    async ask(message, { title, kind }) {
      return (await invoke<boolean>(UPDATER_COMMANDS.ask, { title, message, kind })) === true;
    },
    relaunch: relaunchApp,
  };
}
