import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostRuntime } from '../shared';
import { TitleBar } from './TitleBar';
import { isMacUserAgent } from './titleBarLayout';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';

function fakeHost(maximized: { value: boolean }) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const host: HostRuntime = {
    invoke: vi.fn(async (command: string) => (command === 'window_is_maximized' ? maximized.value : null)),
    listen: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  window.__KESTROVA_HOST__ = host;
  return { host, handlers };
}

afterEach(() => {
  cleanup();
  delete window.__KESTROVA_HOST__;
});

describe('title bar', () => {
  it.each([
    [MAC, true],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Mac', false],
    [LINUX, false],
  ])('takes %s for a Mac: %s', (agent, mac) => {
    expect(isMacUserAgent(agent)).toBe(mac);
  });

  it('re-reads the maximized state after each resize and shows Restore while maximized', async () => {
    const maximized = { value: false };
    const { handlers } = fakeHost(maximized);
    render(<TitleBar userAgent={LINUX} />);
    expect(await screen.findByRole('button', { name: 'Maximize' })).toBeTruthy();
    maximized.value = true;
    await act(async () => handlers.get('window-resized')?.({ width: 1920, height: 1080 }));
    expect(screen.getByRole('button', { name: 'Restore' }).title).toBe('Restore');
  });

  it('drags from the bar but not from its buttons, which call the window operations', async () => {
    const { host } = fakeHost({ value: false });
    render(<TitleBar userAgent={MAC} />);
    const names = screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(names).toEqual(['Close', 'Minimize', 'Maximize']);

    fireEvent.mouseDown(screen.getByRole('button', { name: 'Minimize' }), { button: 0 });
    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    fireEvent.mouseDown(screen.getByTestId('titlebar'), { button: 2 });
    expect(host.invoke).not.toHaveBeenCalledWith('window_start_dragging', {});
    fireEvent.mouseDown(screen.getByTestId('titlebar'), { button: 0 });
    expect(host.invoke).toHaveBeenCalledWith('window_start_dragging', {});
    expect(host.invoke).toHaveBeenCalledWith('window_minimize', {});
  });

  it('stays inert outside the host', async () => {
    render(<TitleBar userAgent={LINUX} />);
    fireEvent.mouseDown(screen.getByTestId('titlebar'), { button: 0 });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    // Nothing to call and nothing thrown; the bar is still there.
    await act(async () => {});
    expect(screen.getByRole('button', { name: 'Maximize' })).toBeTruthy();
  });
});
