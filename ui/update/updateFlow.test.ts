import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadHostUpdater, UPDATER_COMMANDS } from './hostUpdater';
import { runUpdateFlow, type UpdateFlowDeps, type UpdateRuntime } from './updateFlow';

const OFFER = { version: '0.2.29', currentVersion: '0.2.28', date: '', body: '', rawJson: {} };

interface Script {
  check?: () => Promise<typeof OFFER | null>;
  answer?: () => Promise<boolean>;
  install?: () => Promise<void>;
  relaunch?: () => Promise<void>;
}

// A host runtime that answers as scripted and records what the flow asked of it.
function runtime(script: Script = {}) {
  const calls: string[] = [];
  const questions: { message: string; title: string; kind: string }[] = [];
  const host: UpdateRuntime = {
    check: () => (calls.push('check'), (script.check ?? (async () => OFFER))()),
    ask: (message, { title, kind }) => {
      calls.push('ask');
      questions.push({ message, title, kind });
      return (script.answer ?? (async () => true))();
    },
    downloadAndInstall: () => (calls.push('install'), (script.install ?? (async () => {}))()),
    relaunch: () => (calls.push('relaunch'), (script.relaunch ?? (async () => {}))()),
  };
  return { host, calls, questions };
}

function deps(overrides: Partial<UpdateFlowDeps> = {}, host: UpdateRuntime | null = runtime().host) {
  const events: [string, unknown][] = [];
  const errors: unknown[] = [];
  const all: UpdateFlowDeps = {
    devBuild: false,
    settings: { offline: '', autoUpdate: '' },
    loadRuntime: async (): Promise<UpdateRuntime | null> => host,
    captureEvent: (name, ...properties) => void events.push([name, properties[0]]),
    captureException: (error) => void errors.push(error),
    ...overrides,
  };
  return { all, events, errors };
}

describe('the update flow', () => {
  it.each<[string, Partial<UpdateFlowDeps>, string]>([
    ['a development build', { devBuild: true }, 'skipped_dev'],
    ['the offline flag', { settings: { offline: 'yes', autoUpdate: 'on' } }, 'skipped_offline'],
    ['automatic updates switched off', { settings: { offline: '', autoUpdate: ' Disabled ' } }, 'skipped_offline'],
    ['a page without the host', { loadRuntime: async () => null }, 'skipped_no_runtime'],
    ['a host whose updater cannot load', { loadRuntime: () => Promise.reject(new Error('x')) }, 'skipped_no_runtime'],
  ])('%s ends with %s before any check or event', async (_, overrides, outcome) => {
    const { host, calls } = runtime();
    const { all, events } = deps(overrides, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome });
    expect(calls).toEqual([]);
    expect(events).toEqual([]);
  });

  it('nothing newer: records the completed check', async () => {
    const { host, calls } = runtime({ check: async () => null });
    const { all, events } = deps({}, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome: 'up_to_date' });
    expect(calls).toEqual(['check']);
    expect(events).toEqual([['update_check_completed', { available: false }]]);
  });

  it('a failed check is reported with its whole text and ends the flow', async () => {
    const text = `updates cannot be installed here: ${'x'.repeat(400)}`;
    const { host, calls } = runtime({ check: () => Promise.reject(new Error(text)) });
    const { all, events, errors } = deps({}, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome: 'error', detail: text });
    expect(calls).toEqual(['check']);
    expect(events).toEqual([['update_check_failed', { detail: text }]]);
    expect(errors).toHaveLength(1);
  });

  it('asks with the native question box and installs and relaunches on yes', async () => {
    const { host, calls, questions } = runtime();
    const { all, events, errors } = deps({}, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome: 'installed', version: '0.2.29' });
    expect(calls).toEqual(['check', 'ask', 'install', 'relaunch']);
    expect(questions).toEqual([
      {
        title: 'Update available',
        kind: 'info',
        message: 'Kestrova 0.2.29 is available. Install now?\n\nThe app will restart after installing.',
      },
    ]);
    expect(events).toEqual([
      ['update_available', { version: '0.2.29', current_version: '0.2.28' }],
      ['update_installed', { version: '0.2.29' }],
    ]);
    expect(errors).toEqual([]);
  });

  it.each([
    ['the user answers No', async () => false],
    ['the question box cannot be shown', () => Promise.reject(new Error('window not found: main'))],
  ])('%s: records update_declined and installs nothing', async (_, answer) => {
    const { host, calls } = runtime({ answer });
    const { all, events, errors } = deps({}, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome: 'declined', version: '0.2.29' });
    expect(calls).toEqual(['check', 'ask']);
    expect(events.at(-1)).toEqual(['update_declined', { version: '0.2.29' }]);
    expect(errors).toEqual([]);
  });

  it('a package that fails verification records the facility error and does not relaunch', async () => {
    const text = 'the update package does not match its signature';
    const { host, calls } = runtime({ install: () => Promise.reject(new Error(text)) });
    const { all, events, errors } = deps({}, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome: 'error', detail: text, version: '0.2.29' });
    expect(calls).toEqual(['check', 'ask', 'install']);
    expect(events.at(-1)).toEqual(['update_install_failed', { version: '0.2.29', detail: text }]);
    expect(errors).toHaveLength(1);
  });

  it('a failed relaunch is reported but the update still counts as installed', async () => {
    const { host } = runtime({ relaunch: () => Promise.reject(new Error('cannot start')) });
    const { all, events, errors } = deps({}, host);
    expect(await runUpdateFlow(all)).toEqual({ outcome: 'installed', version: '0.2.29' });
    expect(events.at(-1)).toEqual(['update_installed', { version: '0.2.29' }]);
    expect(errors).toEqual([new Error('cannot start')]);
  });
});

describe('the host updater', () => {
  afterEach(() => {
    delete window.__KESTROVA_HOST__;
  });

  it('in a plain browser the flow ends with skipped_no_runtime and records nothing', async () => {
    const captureEvent = vi.fn();
    const captureException = vi.fn();
    const outcome = await runUpdateFlow({
      devBuild: false,
      settings: { offline: '', autoUpdate: '' },
      loadRuntime: loadHostUpdater,
      captureEvent,
      captureException,
    });
    expect(outcome).toEqual({ outcome: 'skipped_no_runtime' });
    expect(captureEvent).not.toHaveBeenCalled();
    expect(captureException).not.toHaveBeenCalled();
  });

  it('speaks the bridge commands and rejects an unreadable record', async () => {
    const sent: [string, unknown][] = [];
    let checkAnswer: unknown = OFFER;
    window.__KESTROVA_HOST__ = {
      invoke: async (command, args) => {
        sent.push([command, args]);
        if (command === UPDATER_COMMANDS.check) return checkAnswer;
        if (command === UPDATER_COMMANDS.ask) return true;
        return null;
      },
      listen: () => () => {},
    };
    const host = await loadHostUpdater();
    expect(host).not.toBeNull();
    expect(await host!.check()).toEqual(OFFER);
    expect(await host!.ask('question', { title: 'Update available', kind: 'info' })).toBe(true);
    await host!.downloadAndInstall();
    await host!.relaunch();
    expect(sent).toEqual([
      ['updater_check', {}],
      ['dialog_ask', { title: 'Update available', message: 'question', kind: 'info' }],
      ['updater_download_and_install', {}],
      ['app_relaunch', {}],
    ]);
    checkAnswer = null;
    expect(await host!.check()).toBeNull();
    checkAnswer = { version: 3 };
    await expect(host!.check()).rejects.toThrow('unreadable update record');
  });
});
