/**
 * The update check of the page start. It runs right after telemetry starts
 * and before the first screen is drawn, and returns at once: nothing on the
 * page waits for it. This build starts no check.
 */
export function startUpdateCheck(): void {}
