/**
 * Updates: once per page load, a background check for a newer signed build;
 * on the user's yes the host installs it and the app restarts into it.
 */
import { captureEvent, captureException, readBuildSettings } from '../telemetry';
import { loadHostUpdater } from './hostUpdater';
import { runUpdateFlow, type UpdateOutcome } from './updateFlow';

export { runUpdateFlow, updateQuestion, UPDATE_QUESTION_TITLE } from './updateFlow';
export type { UpdateFlowDeps, UpdateOutcome, UpdateRecord, UpdateRuntime } from './updateFlow';

let started: Promise<UpdateOutcome> | null = null;

/**
 * Starts the flow and returns at once; a second call in the same page load
 * does nothing. The outcome is left on the page's root element
 * (`data-update-outcome`) for diagnostics.
 */
export function startUpdateCheck(): void {
  if (started) return;
  started = runUpdateFlow({
    devBuild: import.meta.env.DEV,
    settings: readBuildSettings(),
    loadRuntime: loadHostUpdater,
    captureEvent,
    captureException,
  }).then((result) => {
    document.documentElement.dataset.updateOutcome = result.outcome;
    return result;
  });
}

/** The outcome of this page load's flow, once it has ended; null before it started. */
export function updateOutcome(): Promise<UpdateOutcome> | null {
  return started;
}
