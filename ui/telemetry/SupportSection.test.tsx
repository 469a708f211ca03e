import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useTestBackend } from '../testing/recordingBackend';
import { resetClients } from '../testing/telemetryClients';
import { SupportSection } from './SupportSection';
import { supportApi } from '../api';
import { setTelemetryEnabledForTests } from './telemetrySwitch';

vi.mock('./clients', () => import('../testing/telemetryClients'));

const backend = useTestBackend();
let clients = resetClients();

beforeEach(() => {
  vi.stubEnv('KESTROVA_OFFLINE', '');
  vi.stubEnv('KESTROVA_TELEMETRY', '');
  vi.stubEnv('KESTROVA_POSTHOG_KEY', 'phc_' + 'k3y'.repeat(14) + 'ab');
  setTelemetryEnabledForTests(true);
  clients = resetClients();
});

afterEach(() => {
  cleanup();
  vi.unstubAllEnvs();
});

const events = () => clients.events.map(({ name, properties }) => ({ name, properties }));

describe('Send diagnostics', () => {
  it('bundles, shows the ticket and records diagnostics_sent', async () => {
    const user = userEvent.setup();
    render(<SupportSection />);
    expect(screen.getByRole('heading', { name: 'Support' })).toBeTruthy();
    expect(screen.getByText('Send diagnostics and feedback to the Kestrova team.')).toBeTruthy();
    backend.reply = { status: 200, body: { ticket_id: 'T-481', delivered: 'support@kestrova.dev', bytes: 20480, line_count: 500 } };

    const button = screen.getByRole('button', { name: 'Send diagnostics' });
    const sent = backend.nextRequest();
    await user.click(button);
    expect(button.textContent).toBe('Bundling…');
    expect((button as HTMLButtonElement).disabled).toBe(true);

    const request = await sent;
    expect(request).toMatchObject({ method: 'POST', url: '/api/diagnostics/send' });
    expect(request.headers['content-type']).toBe('application/json');
    expect(JSON.parse(request.body.toString())).toEqual({ tail_lines: 500, note: null });
    expect(await screen.findByText('Ticket T-481 — delivered to support@kestrova.dev.')).toBeTruthy();
    expect((button as HTMLButtonElement).disabled).toBe(false);
    await waitFor(() =>
      expect(events()).toEqual([
        { name: 'diagnostics_sent', properties: { ticket_id: 'T-481', delivered: 'support@kestrova.dev', bytes: 20480, line_count: 500 } },
      ]),
    );
  });

  it('shows a refusal as the status and body, records error_surfaced, and clears it on the next try', async () => {
    const user = userEvent.setup();
    render(<SupportSection />);
    backend.reply = { status: 502, statusText: 'Bad Gateway', body: 'relay down' };
    await user.click(screen.getByRole('button', { name: 'Send diagnostics' }));
    expect((await screen.findByRole('alert')).textContent).toBe('502 Bad Gateway: relay down');
    await waitFor(() =>
      expect(events()).toEqual([{ name: 'error_surfaced', properties: { surface: 'diagnostics.send', code: '502 Bad Gateway: relay down' } }]),
    );

    backend.reply = 'hang';
    const retried = backend.nextRequest();
    await user.click(screen.getByRole('button', { name: 'Send diagnostics' }));
    await retried;
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('Send feedback', () => {
  it('sends the trimmed text, then empties the form, thanks and records feedback_submitted', async () => {
    const user = userEvent.setup();
    render(<SupportSection />);
    const text = screen.getByPlaceholderText("What's broken or what would help?") as HTMLTextAreaElement;
    const include = screen.getByRole('checkbox', { name: 'Include diagnostics with this report' }) as HTMLInputElement;
    const send = screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
    expect(text.rows).toBe(4);
    expect(include.checked).toBe(false);

    await user.type(text, '   ');
    expect(send.disabled).toBe(true);
    await user.type(text, 'diff view freezes  ');
    await user.click(include);
    backend.reply = { status: 200, body: { ticket_id: 'F-9', delivered: 'support@kestrova.dev' } };
    await user.click(send);

    expect(await screen.findByText('Thanks — ticket F-9.')).toBeTruthy();
    expect(backend.lastJson()).toEqual({
      message: 'diff view freezes',
      include_diagnostics: true,
      screenshot_b64: null,
      contact_email: null,
    });
    expect(text.value).toBe('');
    expect(include.checked).toBe(false);
    await waitFor(() =>
      expect(events()).toEqual([
        {
          name: 'feedback_submitted',
          properties: { ticket_id: 'F-9', delivered: 'support@kestrova.dev', message_length: 17, included_diagnostics: true },
        },
      ]),
    );
  });

  it('keeps the text on failure, shows the error and records error_surfaced; telemetry off changes only the event', async () => {
    setTelemetryEnabledForTests(false);
    const user = userEvent.setup();
    render(<SupportSection />);
    const text = screen.getByPlaceholderText("What's broken or what would help?") as HTMLTextAreaElement;
    await user.type(text, 'crash on save');
    backend.reply = { status: 500, statusText: 'Internal Server Error', body: { detail: 'smtp' } };
    await user.click(screen.getByRole('button', { name: 'Send' }));

    expect((await screen.findByRole('alert')).textContent).toBe('500 Internal Server Error: smtp');
    expect(text.value).toBe('crash on save');
    expect(backend.seen).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(events()).toEqual([]);

    setTelemetryEnabledForTests(true);
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() =>
      expect(events()).toEqual([
        { name: 'error_surfaced', properties: { surface: 'feedback.send', code: '500 Internal Server Error: smtp' } },
      ]),
    );
  });

  it('keeps text typed while a send was in flight', async () => {
    const user = userEvent.setup();
    render(<SupportSection />);
    const text = screen.getByPlaceholderText("What's broken or what would help?") as HTMLTextAreaElement;
    await user.type(text, 'first report');
    let release = () => {};
    backend.reply = { status: 200, body: { ticket_id: 'F-1', delivered: 'support' }, after: new Promise<void>((done) => (release = done)) };
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(backend.seen).toHaveLength(1));
    await user.type(text, ' — and a second thought');
    release();

    expect(await screen.findByText('Thanks — ticket F-1.')).toBeTruthy();
    expect(text.value).toBe('first report — and a second thought');
  });

  it('refuses an empty message before any request', async () => {
    await expect(supportApi.sendFeedback(' \n\t ', false)).rejects.toThrow(/^message required$/);
    expect(backend.seen).toEqual([]);
  });
});
