// Decisions on approval cards against a stand-in backend on loopback, through
// a thread's real session: what reaches the backend, what the card shows
// afterwards, and whether the agent was resumed. The backend's refusals never
// turn into approvals.

import { afterEach, describe, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import type { AgentInterrupt } from '../../api';
import { gateActions, securityFixPrompt, type GateCard } from '../../approvals';
import { useRoutedBackend, type Reply } from '../../testing/routedBackend';
import { immediateBlockCache } from '../stream/blockCache';
import { sessionFor, type ThreadSession } from './threadSession';

const backend = useRoutedBackend();
const STREAM: Reply = { status: 200, body: 'event: token\ndata: {"text":"Going on."}\n\nevent: done\ndata: {}\n\n' };
const UNREACHABLE = 'The backend at 127.0.0.1:8005 could not be reached, so nothing was decided. Try again when it is back.';

let threads = 0;
const sessions: ThreadSession[] = [];
afterEach(async () => {
  // Replies still streaming end before the next test's backend routes.
  await Promise.all(sessions.map((session) => waitFor(() => expect(session.getSnapshot().busy).toBe(false))));
  sessions.length = 0;
  localStorage.clear();
});

const interrupt = (extra: Partial<AgentInterrupt> = {}): AgentInterrupt => ({
  kind: 'approval',
  phase: 'prd',
  interrupt_id: 'int-1',
  approval_id: 'ap-1',
  required_role: 'architect',
  ...extra,
});

function setup({ slug = 'shop' as string | null, roles = ['architect'], card = interrupt(), verdict = undefined as GateCard['verdict'] } = {}) {
  const session = sessionFor(`gate-test-${++threads}`, slug, immediateBlockCache());
  sessions.push(session);
  const block: GateCard & { kind: 'phase-approval' } = { kind: 'phase-approval', id: 'blk', interrupt: card, ...(verdict ? { verdict } : {}) };
  session.appendBlock(block);
  let current = true;
  const actions = gateActions({ target: session, slug, isCurrent: () => current, roles: () => roles });
  const state = () => {
    const snapshot = session.getSnapshot();
    const shown = snapshot.blocks.find((b) => b.id === 'blk') as GateCard | undefined;
    return { verdict: shown?.verdict, decision: snapshot.decisions.blk, removed: shown === undefined, notes: snapshot.blocks.filter((b) => b.kind === 'assistant').map((b) => (b as { text: string }).text) };
  };
  return { session, block, actions, state, leave: () => (current = false) };
}

const gatePosts = (gate = 'prd') => backend.requests('POST', `/api/orchestrator/projects/shop/gates/${gate}/approve`);
const resumes = () => backend.requests('POST', '/api/agent/resume').map((request) => (request.body as { resume_value: unknown }).resume_value);
const refusal = (status: number, detail: string, code: string): Reply => ({ status, body: { detail, code } });

describe('approving a gated card: the gate decides, then the agent is resumed', () => {
  it.each<[string, Reply, Reply | null, { verdict?: unknown; failure?: string; resumed: number }]>([
    ['both taken', { status: 200, body: { status: 'approved' } }, STREAM, { verdict: { kind: 'approved' }, resumed: 1 }],
    ['signed out (401)', refusal(401, 'Sign in to decide on gates.', 'not_signed_in'), null, { failure: 'Sign in to decide on gates.', resumed: 0 }],
    ['a role that may not decide (403)', refusal(403, 'business may not decide the architecture gate', 'forbidden'), null, { failure: 'business may not decide the architecture gate', resumed: 0 }],
    ['no such project (404)', refusal(404, 'no project shop', 'not_found'), null, { failure: 'no project shop', resumed: 0 }],
    ['a phase not reached (409)', refusal(409, 'the pipeline has not reached prd', 'phase_not_reached'), null, { failure: 'the pipeline has not reached prd', resumed: 0 }],
    ['a malformed decision (422)', refusal(422, 'role must be a string', 'invalid'), null, { failure: 'role must be a string', resumed: 0 }],
    ['a blocked security gate (409)', refusal(409, '1 finding at or above high', 'security_blocked'), null, { verdict: { kind: 'security_blocked', reason: '1 finding at or above high' }, resumed: 0 }],
    ['a 409 without a body is the blocked gate', { status: 409, body: 'conflict' }, null, { verdict: { kind: 'security_blocked', reason: 'security gate blocked' }, resumed: 0 }],
    ['a superseded request (409)', refusal(409, 'the revised PRD waits now', 'superseded'), null, { verdict: { kind: 'superseded', detail: 'the revised PRD waits now' }, resumed: 0 }],
    ['decided elsewhere (409)', refusal(409, 'changes were requested in the inbox', 'already_decided'), null, { verdict: { kind: 'decided_elsewhere', detail: 'changes were requested in the inbox' }, resumed: 0 }],
    ['an unreachable backend', 'drop', null, { failure: UNREACHABLE, resumed: 0 }],
    ['the gate took it, the resume was refused (403)', { status: 200, body: {} }, refusal(403, 'you may not approve your own request', 'forbidden'), { failure: 'you may not approve your own request', resumed: 1 }],
    ['the gate took it, the resume found a newer interrupt', { status: 200, body: {} }, { status: 409, body: { detail: 'the architecture approval waits now', code: 'superseded', open_interrupt_id: 'int-2' } }, { verdict: { kind: 'superseded', detail: 'the architecture approval waits now' }, resumed: 1 }],
    ['the gate took it, then the backend went away', { status: 200, body: {} }, 'drop', { failure: UNREACHABLE, resumed: 1 }],
  ])('%s', async (_name, gate, resume, expected) => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/prd/approve', gate);
    if (resume) backend.on('POST', '/api/agent/resume', resume);
    const { actions, block, state } = setup();
    await actions.onApprove(block);

    expect(gatePosts().map((request) => request.body)).toEqual([{ role: 'architect', approval_id: 'ap-1', interrupt_id: 'int-1' }]);
    expect(resumes()).toEqual(
      Array(expected.resumed).fill({ approved: true, role: 'architect', interrupt_id: 'int-1', approval_id: 'ap-1' }),
    );
    const shown = state();
    expect(shown.verdict).toEqual(expected.verdict);
    expect(shown.decision).toEqual(expected.failure === undefined ? undefined : { state: 'failed', message: expected.failure });
    expect(shown.notes.some((note) => /locally/.test(note))).toBe(false);
  });

  it('a card left decidable after a refused resume is decided again: the gate sees the repeat, the agent goes on', async () => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/prd/approve', { status: 200, body: {} });
    backend.on('POST', '/api/agent/resume', 'drop');
    const { actions, block, state } = setup();
    await actions.onApprove(block);
    expect(state().decision).toEqual({ state: 'failed', message: UNREACHABLE });
    backend.on('POST', '/api/agent/resume', STREAM);
    await actions.onApprove(block);
    expect(gatePosts()).toHaveLength(2);
    expect(state()).toMatchObject({ verdict: { kind: 'approved' }, decision: undefined });
  });

  it('the role sent is the one the user holds: an admin approves as admin', async () => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/deploy_production/approve', { status: 200, body: {} });
    backend.on('POST', '/api/agent/resume', STREAM);
    const { actions, block } = setup({ roles: ['admin'], card: interrupt({ phase: 'deploy_production', required_role: 'business' }) });
    await actions.onApprove(block);
    expect(gatePosts('deploy_production')[0]!.body).toMatchObject({ role: 'admin' });
    expect(resumes()[0]).toMatchObject({ role: 'admin' });
  });

  it('the tracker summary follows the approval once the agent goes on', async () => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/epics_and_stories/approve', {
      status: 200,
      body: { tracker_push: { ok: true, provider: 'Linear', items: [{}, { skipped: true }] } },
    });
    backend.on('POST', '/api/agent/resume', STREAM);
    const { actions, block, session, state } = setup({ card: interrupt({ phase: 'epics_and_stories' }) });
    await actions.onApprove(block);
    await waitFor(() => expect(session.getSnapshot().busy).toBe(false));
    expect(state().notes).toEqual(['✓ Tracker push: 1 created, 1 already existed (Linear).', 'Going on.']);
  });

  it('an ungated phase, a thread without a project and a Continue after an approval elsewhere only resume', async () => {
    backend.on('POST', '/api/agent/resume', STREAM);
    for (const { slug, card, verdict } of [
      { slug: 'shop', card: interrupt({ phase: 'intake', approval_id: undefined, required_role: undefined }), verdict: undefined },
      { slug: null, card: interrupt(), verdict: undefined },
      { slug: 'shop', card: interrupt(), verdict: { kind: 'externally_approved' } as const },
    ]) {
      const { actions, block, state } = setup({ slug, card, verdict });
      await actions.onApprove(block);
      expect(state().verdict).toEqual({ kind: 'approved' });
    }
    expect(backend.seen.filter((request) => request.path.includes('/gates/'))).toHaveLength(0);
    expect(resumes()).toEqual([
      { approved: true, interrupt_id: 'int-1' },
      { approved: true, role: 'architect', interrupt_id: 'int-1', approval_id: 'ap-1' },
      { approved: true, role: 'architect', interrupt_id: 'int-1', approval_id: 'ap-1' },
    ]);
  });
});

describe('one decision per card', () => {
  it('concurrent clicks before the answer: exactly one gate request and one resume', async () => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/prd/approve', { status: 200, body: {} });
    backend.on('POST', '/api/agent/resume', STREAM);
    const { actions, block, state } = setup();
    const approving = actions.onApprove(block);
    expect(state().decision).toEqual({ state: 'sending' });
    const results = await Promise.all([approving, actions.onApprove(block), actions.onReject(block, 'No'), actions.onFix(block)]);
    expect(results[2]).toBe(false);
    expect(gatePosts()).toHaveLength(1);
    expect(resumes()).toEqual([{ approved: true, role: 'architect', interrupt_id: 'int-1', approval_id: 'ap-1' }]);
    expect(state().verdict).toEqual({ kind: 'approved' });
  });

  it('a click that lands after the card was decided sends nothing', async () => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/prd/approve', { status: 200, body: {} });
    backend.on('POST', '/api/agent/resume', STREAM);
    const { actions, block, state } = setup();
    await actions.onApprove(block);
    // `block` is the card as drawn before the decision, as a late click would hand it in.
    expect(await actions.onReject(block, 'Shorter')).toBe(false);
    await actions.onApprove(block);
    expect([gatePosts().length, resumes().length, state().verdict]).toEqual([1, 1, { kind: 'approved' }]);
  });

  it('an answer that arrives after a thread switch is dropped, and the card can be decided again', async () => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/prd/approve', { status: 200, body: {} });
    const { actions, block, state, leave } = setup();
    const pending = actions.onApprove(block);
    leave();
    await pending;
    expect(resumes()).toEqual([]);
    expect(state()).toEqual(expect.objectContaining({ verdict: undefined, decision: undefined }));
  });
});

describe('changes, answers, overrides and fixes', () => {
  it.each<[string, Reply, { verdict?: unknown; failure?: string; taken: boolean }]>([
    ['taken', STREAM, { verdict: { kind: 'rejected', feedback: 'Add metrics' }, taken: true }],
    ['signed out', refusal(401, 'Sign in to request changes.', 'not_signed_in'), { failure: 'Sign in to request changes.', taken: false }],
    ['superseded', refusal(409, 'the revised PRD waits now', 'superseded'), { verdict: { kind: 'superseded', detail: 'the revised PRD waits now' }, taken: false }],
  ])('requesting changes, %s', async (_name, resume, expected) => {
    backend.on('POST', '/api/agent/resume', resume);
    const { actions, block, state } = setup();
    expect(await actions.onReject(block, 'Add metrics')).toBe(expected.taken);
    expect(resumes()).toEqual([{ approved: false, feedback: 'Add metrics', interrupt_id: 'int-1', approval_id: 'ap-1' }]);
    expect(state().verdict).toEqual(expected.verdict);
    expect(state().decision).toEqual(expected.failure === undefined ? undefined : { state: 'failed', message: expected.failure });
    expect(gatePosts()).toHaveLength(0);
  });

  it('an answer names its interrupt and shows once taken', async () => {
    backend.on('POST', '/api/agent/resume', STREAM);
    const { actions, block, state } = setup({ card: { kind: 'question', question: 'Who?', interrupt_id: 'q-1' } });
    expect(await actions.onAnswer(block, 'Nurses')).toBe(true);
    expect(resumes()).toEqual([{ text: 'Nurses', interrupt_id: 'q-1' }]);
    expect(state().verdict).toEqual({ kind: 'answered', answer: 'Nurses' });
  });

  it.each<[string, string[], Reply, Reply | null, { verdict?: unknown; failure?: string }]>([
    ['an architect, taken', ['architect'], { status: 200, body: {} }, STREAM, { verdict: { kind: 'approved' } }],
    ['an admin overrides as admin', ['admin'], { status: 200, body: {} }, STREAM, { verdict: { kind: 'approved' } }],
    ['refused', ['architect'], refusal(403, 'an override needs the architect or admin role', 'forbidden'), null, { verdict: { kind: 'security_blocked', reason: '2 findings' }, failure: 'Override failed: an override needs the architect or admin role' }],
    ['still blocked: notes missing', ['architect'], refusal(409, 'an override needs notes', 'security_blocked'), null, { verdict: { kind: 'security_blocked', reason: '2 findings' }, failure: 'Override failed: an override needs notes' }],
  ])('an override by %s', async (_name, roles, gate, resume, expected) => {
    backend.on('POST', '/api/orchestrator/projects/shop/gates/security/approve', gate);
    if (resume) backend.on('POST', '/api/agent/resume', resume);
    const { actions, block, state } = setup({
      roles,
      card: interrupt({ phase: 'security', approval_id: 'ap-9', interrupt_id: 'int-9', required_role: 'business' }),
      verdict: { kind: 'security_blocked', reason: '2 findings' },
    });
    await actions.onOverride(block, 'Build-time only');
    const role = roles.includes('architect') ? 'architect' : 'admin';
    expect(gatePosts('security').map((request) => request.body)).toEqual([
      { role, decision: 'override', notes: 'Build-time only', approval_id: 'ap-9', interrupt_id: 'int-9' },
    ]);
    expect(resumes()).toEqual(resume ? [{ approved: true, role, interrupt_id: 'int-9', approval_id: 'ap-9' }] : []);
    expect(state().verdict).toEqual(expected.verdict);
    expect(state().decision).toEqual(expected.failure === undefined ? undefined : { state: 'failed', message: expected.failure });
  });

  it('a fix replaces the card by a notice once taken; refused, the card stays with the reason', async () => {
    const blocked = { card: interrupt({ phase: 'security' }), verdict: { kind: 'security_blocked', reason: '2 findings' } as const };
    backend.on('POST', '/api/agent/resume', refusal(401, 'Sign in first.', 'not_signed_in'));
    const refused = setup(blocked);
    await refused.actions.onFix(refused.block);
    expect(refused.state()).toMatchObject({ removed: false, decision: { state: 'failed', message: 'Sign in first.' }, notes: [] });

    backend.on('POST', '/api/agent/resume', STREAM);
    const taken = setup(blocked);
    await taken.actions.onFix(taken.block);
    expect(taken.state()).toMatchObject({ removed: true, notes: ['🔧 Remediating findings…'] });
    expect(resumes().at(-1)).toEqual({ approved: false, feedback: securityFixPrompt, interrupt_id: 'int-1', approval_id: 'ap-1' });
  });
});
