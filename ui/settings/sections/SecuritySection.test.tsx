import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { ApiError, type SecurityGateSettings, type SecurityGateUpdate } from '../../api';
import type { SecurityGateClient } from '../agentSettingsClient';
import SecuritySection from './SecuritySection';

afterEach(cleanup);

/** A gate whose saves wait until the test settles them. */
function gate(initial: SecurityGateSettings) {
  const saves: { update: SecurityGateUpdate; resolve: (reply: SecurityGateSettings) => void; reject: (err: Error) => void }[] = [];
  const client: SecurityGateClient = {
    read: async () => initial,
    save: (update) => new Promise((resolve, reject) => saves.push({ update, resolve, reject })),
  };
  return { client, saves };
}

const gateBox = () => screen.getByRole('checkbox', { name: /CVE security gate/ }) as HTMLInputElement;

describe('Security section', { timeout: 60_000 }, () => {
  it('shows only the gate box while disabled; enabling reveals the severity preset to "high"', async () => {
    const user = userEvent.setup();
    const { client, saves } = gate({ enabled: false, severity: '' });
    render(<SecuritySection securityGate={client} />);
    await screen.findByText('CVE security gate');
    await act(async () => {});
    expect(screen.queryByText('Severity floor')).toBeNull();
    expect(screen.queryByText('Scan first-party code (AI)')).toBeNull();

    await user.click(gateBox());
    expect(gateBox().checked).toBe(true);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('high');
    expect(saves.map((s) => s.update)).toEqual([{ enabled: true, severity: 'high' }]);
    // Disabled while saving; the reply's values are then shown.
    expect(gateBox().disabled).toBe(true);
    await act(async () => saves[0]!.resolve({ enabled: true, severity: 'critical', code_scan: true }));
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('critical');
    expect((screen.getByRole('checkbox', { name: /Scan first-party code/ }) as HTMLInputElement).checked).toBe(true);
  });

  it('a refused save brings the previous values back and shows the refusal', async () => {
    const user = userEvent.setup();
    const { client, saves } = gate({ enabled: true, severity: 'medium', code_scan: false });
    render(<SecuritySection securityGate={client} />);
    await screen.findByText('Severity floor');
    await user.selectOptions(screen.getByRole('combobox'), 'low');
    await act(async () =>
      saves[0]!.reject(new ApiError(403, 'Forbidden', { detail: 'only an architect or admin may change the security gate', code: 'forbidden' })),
    );
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('medium');
    expect(screen.getByRole('alert').textContent).toBe('403 Forbidden: only an architect or admin may change the security gate');

    await user.click(gateBox());
    await act(async () => saves[1]!.reject(new Error('401 Unauthorized')));
    expect(gateBox().checked).toBe(true);
    expect(screen.getByText('Severity floor')).toBeTruthy();
  });

  it('sends code_scan only for the code-scan box, and ignores a change while one is saving', async () => {
    const user = userEvent.setup();
    const { client, saves } = gate({ enabled: true, severity: 'high', code_scan: false });
    render(<SecuritySection securityGate={client} />);
    await screen.findByText('Scan first-party code (AI)');
    const codeScan = screen.getByRole('checkbox', { name: /Scan first-party code/ }) as HTMLInputElement;
    await user.click(codeScan);
    expect(saves.map((s) => s.update)).toEqual([{ enabled: true, severity: 'high', code_scan: true }]);
    // The controls are disabled; a change that still arrives is ignored.
    codeScan.disabled = false;
    await user.click(codeScan);
    expect(saves).toHaveLength(1);
    await act(async () => saves[0]!.resolve({ enabled: true, severity: 'high' }));
    // The reply had no code_scan: the shown one stays.
    expect((screen.getByRole('checkbox', { name: /Scan first-party code/ }) as HTMLInputElement).checked).toBe(true);
  });

  it('applies nothing once the section has closed', async () => {
    const user = userEvent.setup();
    const { client, saves } = gate({ enabled: false });
    const { unmount } = render(<SecuritySection securityGate={client} />);
    await screen.findByText('CVE security gate');
    await act(async () => {});
    await user.click(gateBox());
    unmount();
    await act(async () => saves[0]!.reject(new Error('500')));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says who changed the gate last when the backend knows', async () => {
    render(
      <SecuritySection
        securityGate={gate({ enabled: false, changed_by: { user_id: 'u1', email: 'ada@example.com' }, changed_at: '2026-01-02T03:04:05Z' }).client}
      />,
    );
    expect((await screen.findByText(/Last changed by ada@example.com at/)).textContent).toContain('2026');
  });

  it('shows a failed read and keeps the defaults', async () => {
    render(<SecuritySection securityGate={{ read: () => Promise.reject(new Error('backend unreachable')), save: async () => ({}) }} />);
    expect((await screen.findByRole('alert')).textContent).toBe('backend unreachable');
    expect(gateBox().checked).toBe(false);
    expect(gateBox().disabled).toBe(false);
  });
});
