import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { BootSplash } from './BootSplash';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const subtitle = () => document.querySelector('.splash__subtitle')?.textContent;
const counter = () => screen.getByTestId('splash-counter').textContent;

it('starts with the translated subtitle, then follows the schedule with a counter from 5 s', () => {
  render(<BootSplash stalled={false} onKeepWaiting={() => {}} onRestart={() => {}} />);
  expect(subtitle()).toBe('Booting the agent runtime. This can take a few seconds on first launch.');
  act(() => vi.advanceTimersByTime(1000));
  expect(subtitle()).toBe('Booting the agent runtime…');
  act(() => vi.advanceTimersByTime(3000));
  expect(counter()).toBe('');
  act(() => vi.advanceTimersByTime(1000));
  expect(subtitle()).toBe('Booting the agent runtime…');
  expect(counter()).toBe('5s');
  act(() => vi.advanceTimersByTime(1000));
  expect(subtitle()).toBe('Loading AI dependencies…');
  expect(screen.getByRole('progressbar')).toBeTruthy();
});

it('offers the recovery buttons instead of the progress bar when stalled', () => {
  const onKeepWaiting = vi.fn();
  const onRestart = vi.fn();
  render(<BootSplash stalled onKeepWaiting={onKeepWaiting} onRestart={onRestart} />);
  expect(subtitle()).toBe(
    "Kestrova's local service hasn't responded yet. It may not have started cleanly after an update.",
  );
  expect(screen.queryByRole('progressbar')).toBeNull();
  screen.getByRole('button', { name: 'Keep waiting' }).click();
  screen.getByRole('button', { name: 'Restart Kestrova' }).click();
  expect(onKeepWaiting).toHaveBeenCalledOnce();
  expect(onRestart).toHaveBeenCalledOnce();
});
