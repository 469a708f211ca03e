// Command and tool output kept as lines. A build log may run to a hundred
// thousand lines, so nothing here touches more than the lines it shows or keeps.

/** Log arrays made here, which a newer version of the same block may extend in place. */
const growable = new WeakSet<readonly string[]>();

/**
 * `lines` with `text` added at the end, in constant time. The first append
 * copies; later ones extend that copy in place. Log lines are only ever added,
 * so an older snapshot of the block that shares the array sees lines beyond its
 * moment, never fewer or changed ones; every reader takes the newest block.
 */
export function appendLine(lines: string[], text: string): string[] {
  if (growable.has(lines)) {
    lines.push(text);
    return lines;
  }
  const copy = [...lines, text];
  growable.add(copy);
  return copy;
}

/** The line that stands for lines left out before the ones shown or kept. */
export function earlierLinesNote(count: number): string {
  return `… ${count.toLocaleString('en-US')} earlier line${count === 1 ? '' : 's'}`;
}

/** The last `limit` lines, after a note counting the ones left out. */
export function lastLines(lines: readonly string[], limit: number): string[] {
  if (lines.length <= limit) return lines.slice();
  return [earlierLinesNote(lines.length - limit), ...lines.slice(lines.length - limit)];
}

/** The last `limit` lines that are not blank, in order; only the lines needed are looked at. */
export function lastNonBlank(lines: readonly string[], limit: number): string[] {
  const picked: string[] = [];
  for (let i = lines.length - 1; i >= 0 && picked.length < limit; i--) {
    const line = lines[i]!;
    if (line.trim() !== '') picked.push(line);
  }
  return picked.reverse();
}

/** Lines a shell block draws: enough to fill its box many times over. */
export const SHOWN_SHELL_LINES = 1000;

/** Lines a tool or shell block keeps in the thread's cache. */
export const CACHED_LOG_LINES = 500;
