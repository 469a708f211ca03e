// The splash's changing texts: the subtitle by elapsed seconds, and the counter.

/** Fixed English lines, each shown from its start second on. */
export const SPLASH_LINES: ReadonlyArray<readonly [startSecond: number, text: string]> = [
  [0, 'Booting the agent runtime…'],
  [6, 'Loading AI dependencies…'],
  [14, 'Unpacking on first launch — this takes a moment.'],
  [28, 'Still loading. First launch can take up to a minute.'],
  [50, 'Almost there — thanks for your patience!'],
];

/** The counter is hidden for the first seconds, so a quick start never shows it. */
export const COUNTER_FROM_SECONDS = 5;

export type SplashSubtitle = { kind: 'stalled' } | { kind: 'intro' } | { kind: 'line'; text: string };

/** Stalled wins; the first second shows the translated intro; then the schedule. */
export function splashSubtitle(seconds: number, stalled: boolean): SplashSubtitle {
  if (stalled) return { kind: 'stalled' };
  if (seconds < 1) return { kind: 'intro' };
  let text = SPLASH_LINES[0]![1];
  for (const [start, line] of SPLASH_LINES) if (seconds >= start) text = line;
  return { kind: 'line', text };
}

export function counterLabel(seconds: number): string {
  return seconds >= COUNTER_FROM_SECONDS ? `${seconds}s` : '';
}
