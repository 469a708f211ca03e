import { afterEach, describe, expect, it, vi } from 'vitest';
import { hasRuntime, invoke, listen, NoRuntimeError, type HostRuntime } from './bridge';

afterEach(() => {
  delete window.__KESTROVA_HOST__;
});

describe('bridge outside the host', () => {
  it('reports no runtime for commands and events', async () => {
    expect(hasRuntime()).toBe(false);
    await expect(invoke('focus_window')).rejects.toBeInstanceOf(NoRuntimeError);
    await expect(listen('approval-deep-link', () => {})).rejects.toThrow('no runtime');
  });
});

describe('bridge inside the host', () => {
  it('passes commands through and surfaces the host error text', async () => {
    const host: HostRuntime = {
      invoke: vi.fn(async (command: string) => {
        if (command === 'focus_window') return null;
        throw new Error(`unknown command: ${command}`);
      }),
      listen: vi.fn(() => () => {}),
    };
    window.__KESTROVA_HOST__ = host;
    expect(hasRuntime()).toBe(true);
    await expect(invoke('focus_window')).resolves.toBeNull();
    expect(host.invoke).toHaveBeenCalledWith('focus_window', {});
    await expect(invoke('spawn', { program: 'sh' })).rejects.toThrow('unknown command: spawn');
  });

  it('delivers event payloads and hands back the unlisten function', async () => {
    const handlers: Array<(payload: unknown) => void> = [];
    const unlisten = vi.fn();
    window.__KESTROVA_HOST__ = {
      invoke: vi.fn(),
      listen: (_event, handler) => {
        handlers.push(handler);
        return unlisten;
      },
    };
    const seen: string[] = [];
    const stop = await listen<string>('approval-deep-link', (id) => seen.push(id));
    handlers[0]?.('42');
    stop();
    expect(seen).toEqual(['42']);
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
