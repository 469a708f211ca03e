// Reading the project-creation event stream. Its frames are parsed by hand
// rather than by the shared event-stream reader because its rules differ:
// "event: " and "data: " count only with their space, a frame without data is
// skipped, and the event name defaults to "log".

import { isRecord } from '../shared';

export interface CreationFrame {
  event: string;
  data: unknown;
}

/** One frame's text (without its blank line) as an event, or null when it is skipped. */
export function parseCreationFrame(frame: string): CreationFrame | null {
  let event = 'log';
  let data = '';
  for (const line of frame.split('\n')) {
    if (line.startsWith('event: ')) event = line.slice('event: '.length).trim();
    else if (line.startsWith('data: ')) data += line.slice('data: '.length);
  }
  if (data === '') return null;
  try {
    return { event, data: JSON.parse(data) as unknown };
  } catch {
    return null;
  }
}

/** Splits complete frames off a buffer; the rest waits for more text. */
export function takeFrames(buffer: string): { frames: string[]; rest: string } {
  const frames: string[] = [];
  let rest = buffer;
  for (let cut = rest.indexOf('\n\n'); cut !== -1; cut = rest.indexOf('\n\n')) {
    frames.push(rest.slice(0, cut));
    rest = rest.slice(cut + 2);
  }
  return { frames, rest };
}

/** The output line of a "log" event: a JSON string as it is, else `text`, else the JSON. */
export function logLine(data: unknown): string {
  if (typeof data === 'string') return data;
  if (isRecord(data) && 'text' in data) return String(data.text);
  return JSON.stringify(data);
}

export type DoneOutcome = { kind: 'error'; message: string } | { kind: 'project'; project: unknown };

export const NO_PROJECT_TEXT = 'create completed but no project record in response';

/** What a "done" event means: its error wins over its project. */
export function doneOutcome(data: unknown): DoneOutcome {
  const record = isRecord(data) ? data : {};
  if (record.error !== undefined && record.error !== null && record.error !== '') {
    return { kind: 'error', message: typeof record.error === 'string' ? record.error : JSON.stringify(record.error) };
  }
  if (record.project !== undefined && record.project !== null) return { kind: 'project', project: record.project };
  return { kind: 'error', message: NO_PROJECT_TEXT };
}
