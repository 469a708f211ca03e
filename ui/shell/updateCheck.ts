/**
 * HOOK POINT for the update check of the page start (the updates module). It
 * runs right after telemetry starts and before the first screen is drawn, and
 * must return at once: the check itself runs in the background. Until the
 * updates module exists there is nothing to start.
 */
export function startUpdateCheck(): void {}
