// Whether the sidebar and the rail are collapsed, remembered across starts.

import { readItem, writeItem } from '../shared';

export type FramePane = 'sidebar' | 'rail';

export const FRAME_FLAG_KEYS: Readonly<Record<FramePane, string>> = {
  sidebar: 'kestrova.ui.sidebarCollapsed',
  rail: 'kestrova.ui.railCollapsed',
};

/** Only a stored "1" collapses; anything else, or a failing store, reads as expanded. */
export function readCollapsed(pane: FramePane): boolean {
  return readItem(FRAME_FLAG_KEYS[pane]) === '1';
}

export function writeCollapsed(pane: FramePane, collapsed: boolean): void {
  writeItem(FRAME_FLAG_KEYS[pane], collapsed ? '1' : '0');
}
