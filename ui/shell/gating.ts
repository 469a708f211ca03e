// Which full-window screen the root shows: the first whose condition holds.

import type { FirstRunRecord } from './firstRun';

export type BootScreen = 'splash' | 'tour' | 'signin' | 'consent' | 'permissions' | 'workspace';

/** `status` is null until the backend has answered the sign-in status once. */
export function bootScreen(status: { signed_in: boolean } | null, firstRun: FirstRunRecord): BootScreen {
  if (status === null) return 'splash';
  if (!firstRun.tourSeen) return 'tour';
  if (!status.signed_in) return 'signin';
  if (!firstRun.consentGiven) return 'consent';
  if (!firstRun.permissionsSeen) return 'permissions';
  return 'workspace';
}
