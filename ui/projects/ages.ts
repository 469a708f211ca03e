// Age lines of the home cards: reading the backend's `updated_at` and turning
// an age into the short label shown under a card.

import type { Translate } from '../i18n';

/**
 * Milliseconds since the epoch, or null when the text does not parse. A text
 * with "T" is ISO 8601 as it is; any other form (2025-01-31 14:05:09) is UTC.
 */
export function parseUpdatedAt(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text === '') return null;
  const iso = text.includes('T') ? text : `${text.replace(' ', 'T')}Z`;
  const time = Date.parse(iso);
  return Number.isNaN(time) ? null : time;
}

/** "just now", "5m ago", "3h ago", "2d ago", "4mo ago"; there is no year unit. */
export function relativeAgeLabel(ageMs: number, t: Translate): string {
  if (ageMs < 0) return t('home.justNow');
  const seconds = Math.floor(ageMs / 1000);
  if (seconds < 60) return t('home.justNow');
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return t('home.minutesAgo', { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t('home.hoursAgo', { count: hours });
  const days = Math.floor(hours / 24);
  if (days < 30) return t('home.daysAgo', { count: days });
  return t('home.monthsAgo', { count: Math.floor(days / 30) });
}
