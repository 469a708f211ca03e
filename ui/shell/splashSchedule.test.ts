import { expect, it } from 'vitest';
import { counterLabel, splashSubtitle } from './splashSchedule';

it.each([
  [0, { kind: 'intro' }],
  [1, { kind: 'line', text: 'Booting the agent runtime…' }],
  [5, { kind: 'line', text: 'Booting the agent runtime…' }],
  [6, { kind: 'line', text: 'Loading AI dependencies…' }],
  [13, { kind: 'line', text: 'Loading AI dependencies…' }],
  [14, { kind: 'line', text: 'Unpacking on first launch — this takes a moment.' }],
  [28, { kind: 'line', text: 'Still loading. First launch can take up to a minute.' }],
  [49, { kind: 'line', text: 'Still loading. First launch can take up to a minute.' }],
  [600, { kind: 'line', text: 'Almost there — thanks for your patience!' }],
])('at %i s the subtitle is %j', (seconds, subtitle) => {
  expect(splashSubtitle(seconds, false)).toEqual(subtitle);
});

it('shows the stalled message whatever the time', () => {
  expect(splashSubtitle(0, true)).toEqual({ kind: 'stalled' });
  expect(splashSubtitle(60, true)).toEqual({ kind: 'stalled' });
});

it('shows the counter from 5 s on', () => {
  expect([0, 4, 5, 61].map(counterLabel)).toEqual(['', '', '5s', '61s']);
});
