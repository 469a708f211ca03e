// Rules every event's properties follow on the way out.

import type { EventProperties } from './events';

/** Error texts in event properties are cut to this many characters. */
export const ERROR_TEXT_LIMIT = 200;

/** Properties that carry an error text. */
const ERROR_TEXT_PROPERTIES = ['code', 'detail'];

/** The one event whose error text goes out whole. */
const UNCUT_EVENTS = new Set(['update_check_failed']);

/** The properties as they are sent: error texts cut, everything else unchanged. */
export function outgoingProperties(name: string, properties: EventProperties = {}): EventProperties {
  if (UNCUT_EVENTS.has(name)) return { ...properties };
  const out: EventProperties = { ...properties };
  for (const key of ERROR_TEXT_PROPERTIES) {
    const value = out[key];
    if (typeof value === 'string') out[key] = firstCharacters(value, ERROR_TEXT_LIMIT);
  }
  return out;
}

/** Cuts by code point, so that no character is split in half. */
function firstCharacters(text: string, limit: number): string {
  return text.length <= limit ? text : Array.from(text).slice(0, limit).join('');
}
