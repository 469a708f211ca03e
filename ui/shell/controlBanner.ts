// What the application-control banner says, if anything.

import type { Translate } from '../i18n';
import type { AppControl } from './appControl';
import { compareVersions } from './compareVersions';

export interface BannerContent {
  title: string;
  body: string;
}

function isOutOfDate(current: string, minVersion: string | null): boolean {
  if (!current || !minVersion) return false;
  try {
    return compareVersions(current, minVersion) === -1;
  } catch {
    return false;
  }
}

/** Null when the build is neither switched off nor out of date. */
export function controlBannerContent(control: AppControl, currentVersion: string, t: Translate): BannerContent | null {
  const killed = control.kill_switch;
  if (!killed && !isOutOfDate(currentVersion, control.min_version)) return null;
  const message = control.message?.trim() ?? '';
  let body = message || t(killed ? 'app.killSwitch.body' : 'app.sunset.body');
  if (control.min_version) body += ` (${t('app.sunset.minVersion', { version: control.min_version })})`;
  return { title: t(killed ? 'app.killSwitch.title' : 'app.sunset.title'), body };
}
