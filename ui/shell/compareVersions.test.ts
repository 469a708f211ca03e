import { expect, it } from 'vitest';
import { compareVersions } from './compareVersions';

it.each([
  ['v0.2.28', '0.3.0', -1], // "v0" is not a number and counts as 0
  ['v0.2.28', '0.2.28-beta', 0], // everything from the first "-" is ignored
  ['0.2.28', '0.2.28.0', 0], // a missing piece counts as 0
  ['0.10.0', '0.9.9', 1], // pieces compare as numbers, not as text
  ['1.x.5', '1.0.4', 1],
  ['dev', '0.0.1', -1],
  ['', '', 0],
] as const)('compareVersions(%j, %j) is %i', (a, b, expected) => {
  expect(compareVersions(a, b)).toBe(expected);
  expect(compareVersions(b, a)).toBe(-expected || 0);
});
