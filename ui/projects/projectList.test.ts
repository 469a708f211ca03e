import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { listErrorText, NETWORK_FAILURE_TEXT, PROJECT_RETRY_MS, useProjectList } from './projectList';

const captureEvent = vi.hoisted(() => vi.fn());
vi.mock('../telemetry', async (original) => ({ ...(await original<typeof import('../telemetry')>()), captureEvent }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it.each([
  [new TypeError('Failed to fetch'), NETWORK_FAILURE_TEXT],
  [new TypeError('NetworkError when attempting to fetch resource.'), NETWORK_FAILURE_TEXT],
  [new TypeError('Load failed'), NETWORK_FAILURE_TEXT],
  [new Error('500 Internal Server Error: boom'), '500 Internal Server Error: boom'],
])('shows %s as %j', (error, text) => {
  expect(listErrorText(error)).toBe(text);
});

it('retries every 2000 ms only while the backend is unreachable, reporting that once', async () => {
  let up = false;
  const fetch = vi.fn(async () => {
    if (!up) throw new TypeError('Failed to fetch');
    return new Response(JSON.stringify([{ slug: 'shop', name: 'Shop', local_path: '/p/shop' }]));
  });
  vi.stubGlobal('fetch', fetch);
  const { result, unmount } = renderHook(() => useProjectList());
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(result.current.state).toEqual({ projects: [], reachable: 'no', error: NETWORK_FAILURE_TEXT });

  await act(() => vi.advanceTimersByTimeAsync(2 * PROJECT_RETRY_MS));
  expect(fetch).toHaveBeenCalledTimes(3);
  expect(captureEvent).toHaveBeenCalledTimes(1);
  expect(captureEvent).toHaveBeenCalledWith('backend_unreachable', { code: NETWORK_FAILURE_TEXT });

  up = true;
  await act(() => vi.advanceTimersByTimeAsync(PROJECT_RETRY_MS));
  expect(result.current.state.reachable).toBe('yes');
  expect(result.current.state.projects.map((p) => p.slug)).toEqual(['shop']);
  await act(() => vi.advanceTimersByTimeAsync(5 * PROJECT_RETRY_MS));
  expect(fetch).toHaveBeenCalledTimes(4);

  unmount();
  up = false;
  await act(() => vi.advanceTimersByTimeAsync(5 * PROJECT_RETRY_MS));
  expect(fetch).toHaveBeenCalledTimes(4);
});
