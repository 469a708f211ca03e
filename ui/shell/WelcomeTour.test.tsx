import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, expect, it, vi } from 'vitest';
import { readFirstRun } from './firstRun';
import { WelcomeTour } from './WelcomeTour';

const captureEvent = vi.hoisted(() => vi.fn());
vi.mock('../telemetry', async (original) => ({ ...(await original<typeof import('../telemetry')>()), captureEvent }));

afterEach(() => {
  cleanup();
  localStorage.clear();
});

it('walks the slides with Back and Next and completes on Get started', async () => {
  const user = userEvent.setup();
  const onDone = vi.fn();
  render(<WelcomeTour onDone={onDone} />);
  expect(screen.getByRole('heading').textContent).toBe('Welcome to Kestrova');
  expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
  await user.click(screen.getByRole('button', { name: 'Next' }));
  await user.click(screen.getByRole('button', { name: 'Back' }));
  expect(screen.getByRole('heading').textContent).toBe('Welcome to Kestrova');
  await user.click(screen.getByRole('button', { name: 'Next' }));
  await user.click(screen.getByRole('button', { name: 'Next' }));
  expect(screen.getByRole('heading').textContent).toBe("What you'll need");
  await user.click(screen.getByRole('button', { name: 'Get started' }));

  expect(captureEvent).toHaveBeenCalledWith('tour_completed', { slide_index: 2, slide_count: 3 });
  expect(readFirstRun().tourSeen).toBe(true);
  expect(onDone).toHaveBeenCalledOnce();
});

it('records the slide a skip happened on', async () => {
  const user = userEvent.setup();
  render(<WelcomeTour onDone={() => {}} />);
  await user.click(screen.getByRole('button', { name: 'Next' }));
  await user.click(screen.getByRole('button', { name: 'Skip tour' }));
  expect(captureEvent).toHaveBeenCalledWith('tour_skipped', { slide_index: 1, slide_count: 3 });
  expect(readFirstRun().tourSeen).toBe(true);
});
