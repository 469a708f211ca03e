import { afterEach, expect, it, vi } from 'vitest';
import { FRAME_FLAG_KEYS, readCollapsed, writeCollapsed } from './frameFlags';

afterEach(() => localStorage.clear());

it.each([
  ['1', true],
  ['0', false],
  ['true', false],
  [null, false],
])('reads a stored %s as collapsed = %s', (stored, collapsed) => {
  if (stored !== null) localStorage.setItem(FRAME_FLAG_KEYS.rail, stored);
  expect(readCollapsed('rail')).toBe(collapsed);
});

it('writes "1" and "0" and reads a failing store as expanded', () => {
  writeCollapsed('sidebar', true);
  expect(localStorage.getItem('kestrova.ui.sidebarCollapsed')).toBe('1');
  expect(readCollapsed('sidebar')).toBe(true);
  writeCollapsed('sidebar', false);
  expect(localStorage.getItem('kestrova.ui.sidebarCollapsed')).toBe('0');

  writeCollapsed('sidebar', true);
  vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
    throw new DOMException('denied', 'SecurityError');
  });
  expect(readCollapsed('sidebar')).toBe(false);
});
