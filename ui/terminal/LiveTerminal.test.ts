import { afterEach, describe, expect, it, vi } from 'vitest';
import { OPEN_URL_COMMAND } from '../account';
import { openTerminalLink } from './LiveTerminal';

afterEach(() => {
  delete window.__KESTROVA_HOST__;
  vi.restoreAllMocks();
});

describe('a link in the terminal', () => {
  it('goes to the system browser through the desktop host, which opens no windows', async () => {
    const calls: unknown[][] = [];
    window.__KESTROVA_HOST__ = {
      invoke: async (command, args) => {
        calls.push([command, args]);
        return null;
      },
      listen: () => () => {},
    };
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    openTerminalLink('https://example.com/docs');
    await vi.waitFor(() => expect(calls).toEqual([[OPEN_URL_COMMAND, { url: 'https://example.com/docs' }]]));
    expect(open).not.toHaveBeenCalled();
  });

  it('opens a window of its own, cut off from the app, in a plain browser', () => {
    const opened = { opener: {} as unknown, location: { href: '' }, close: vi.fn() };
    const open = vi.spyOn(window, 'open').mockReturnValue(opened as unknown as Window);
    openTerminalLink('https://example.com/docs');
    expect(open).toHaveBeenCalledTimes(1);
    expect(opened.opener).toBeNull();
    expect(opened.location.href).toBe('https://example.com/docs');
  });
});
