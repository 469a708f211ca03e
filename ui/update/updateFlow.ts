// The update flow of one page load: check once, ask the user, install, and
// restart into the new version. Every failure ends it quietly: the user sees
// no error and the app runs on; only usage events and error reports tell.

import type { BuildSettings, captureEvent } from '../telemetry';
import { isFlagOff, isFlagOn } from '../telemetry';
import { messageOf } from '../shared';

/** What the host's updater check answers when it found something newer. */
export interface UpdateRecord {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

/** The host's updater, process and dialog operations the flow needs. */
export interface UpdateRuntime {
  /** The newer update, or null when there is none. */
  check(): Promise<UpdateRecord | null>;
  downloadAndInstall(): Promise<void>;
  /** A native yes/no question box; true for Yes. */
  ask(message: string, options: { title: string; kind: 'info' }): Promise<boolean>;
  relaunch(): Promise<void>;
}

export type UpdateOutcome =
  | { outcome: 'skipped_dev' }
  | { outcome: 'skipped_offline' }
  | { outcome: 'skipped_no_runtime' }
  | { outcome: 'error'; detail: string; version?: string }
  | { outcome: 'up_to_date' }
  | { outcome: 'declined'; version: string }
  | { outcome: 'installed'; version: string };

export interface UpdateFlowDeps {
  devBuild: boolean;
  settings: Pick<BuildSettings, 'offline' | 'autoUpdate'>;
  /** The host's operations, or null when the page runs without the host. */
  loadRuntime: () => Promise<UpdateRuntime | null>;
  captureEvent: typeof captureEvent;
  captureException: (error: unknown) => void;
}

export const UPDATE_QUESTION_TITLE = 'Update available';

export function updateQuestion(version: string): string {
  return `Kestrova ${version} is available. Install now?\n\nThe app will restart after installing.`;
}

export async function runUpdateFlow(deps: UpdateFlowDeps): Promise<UpdateOutcome> {
  if (deps.devBuild) return { outcome: 'skipped_dev' };
  if (isFlagOn(deps.settings.offline)) return { outcome: 'skipped_offline' };
  if (isFlagOff(deps.settings.autoUpdate)) return { outcome: 'skipped_offline' };

  let runtime: UpdateRuntime | null;
  try {
    runtime = await deps.loadRuntime();
  } catch {
    runtime = null;
  }
  if (!runtime) return { outcome: 'skipped_no_runtime' };

  let update: UpdateRecord | null;
  try {
    update = await runtime.check();
  } catch (error) {
    const detail = messageOf(error);
    deps.captureException(error);
    deps.captureEvent('update_check_failed', { detail });
    return { outcome: 'error', detail };
  }
  if (!update) {
    deps.captureEvent('update_check_completed', { available: false });
    return { outcome: 'up_to_date' };
  }

  const { version } = update;
  deps.captureEvent('update_available', { version, current_version: update.currentVersion });

  let accepted = false;
  try {
    accepted = await runtime.ask(updateQuestion(version), { title: UPDATE_QUESTION_TITLE, kind: 'info' });
  } catch {
    accepted = false;
  }
  if (!accepted) {
    deps.captureEvent('update_declined', { version });
    return { outcome: 'declined', version };
  }

  try {
    await runtime.downloadAndInstall();
  } catch (error) {
    const detail = messageOf(error);
    deps.captureException(error);
    deps.captureEvent('update_install_failed', { version, detail });
    return { outcome: 'error', detail, version };
  }
  deps.captureEvent('update_installed', { version });

  try {
    await runtime.relaunch();
  } catch (error) {
    deps.captureException(error);
  }
  return { outcome: 'installed', version };
}
