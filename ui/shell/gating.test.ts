import { expect, it } from 'vitest';
import { FIRST_RUN_DEFAULTS, type FirstRunRecord } from './firstRun';
import { bootScreen } from './gating';

const done: FirstRunRecord = { ...FIRST_RUN_DEFAULTS, tourSeen: true, consentGiven: true, permissionsSeen: true };
const signedIn = { signed_in: true };
const signedOut = { signed_in: false };

it.each([
  ['status unknown, even when everything was done', null, done, 'splash'],
  ['tour unseen comes before sign-in', signedOut, FIRST_RUN_DEFAULTS, 'tour'],
  ['tour unseen also for a signed-in user', signedIn, FIRST_RUN_DEFAULTS, 'tour'],
  ['signed out after the tour', signedOut, { ...FIRST_RUN_DEFAULTS, tourSeen: true }, 'signin'],
  ['signed out though consent was given before', signedOut, done, 'signin'],
  ['consent comes after sign-in', signedIn, { ...FIRST_RUN_DEFAULTS, tourSeen: true }, 'consent'],
  ['permissions last', signedIn, { ...done, permissionsSeen: false }, 'permissions'],
  ['everything done', signedIn, done, 'workspace'],
] as const)('%s', (_, status, firstRun, screen) => {
  expect(bootScreen(status, firstRun)).toBe(screen);
});
