// @vitest-environment node

import { describe, expect, it } from 'vitest';
import type { ResumeValue } from '../api';
import { delay, useTestBackend } from '../testing/recordingBackend';
import type { ApprovalVerdict, PhaseApprovalBlock } from '../conversation/types';
import { gateActions } from './gateActions';
import { securityFixPrompt } from './gateRules';

const backend = useTestBackend();

// Records what the decisions did to the thread, in order.
function thread() {
  const log: string[] = [];
  const verdicts: Record<string, ApprovalVerdict> = {};
  const resumed: ResumeValue[] = [];
  const target = {
    setVerdict: (id: string, verdict: ApprovalVerdict) => {
      verdicts[id] = verdict;
      log.push(`verdict ${verdict.kind}`);
    },
    removeApproval: (id: string) => log.push(`removed ${id}`),
    note: (text: string) => log.push(`note ${text}`),
    resume: async (value: ResumeValue) => {
      resumed.push(value);
      log.push('resume');
    },
  };
  return { log, verdicts, resumed, target };
}

const card = (phase: string | undefined, extra: Partial<PhaseApprovalBlock['interrupt']> = {}): PhaseApprovalBlock => ({
  kind: 'phase-approval',
  id: 'blk',
  interrupt: { kind: 'approval', phase, ...extra },
});

function setup(slug: string | null = 'shop') {
  const t = thread();
  let current = true;
  const actions = gateActions({ target: t.target, slug, isCurrent: () => current, inFlight: new Set() });
  return { ...t, actions, leave: () => (current = false) };
}

describe('approve', () => {
  it.each([
    ['prd', undefined, { role: 'architect' }],
    ['deploy_production', undefined, { role: 'business' }],
    ['security', 'admin', { role: 'admin' }],
  ])('a %s gate with required role %s posts %j first', async (phase, required, body) => {
    const { actions, resumed, log } = setup();
    await actions.onApprove(card(phase, { required_role: required }));
    expect(backend.last().url).toBe(`/api/orchestrator/projects/shop/gates/${phase}/approve`);
    expect(backend.lastJson()).toEqual(body);
    expect(log).toEqual(['verdict approved', 'resume']);
    expect(resumed).toEqual([{ approved: true }]);
  });

  it('an ungated phase or a thread without a project only resumes', async () => {
    for (const [phase, slug] of [['intake', 'shop'], ['prd', null]] as const) {
      const { actions, resumed } = setup(slug);
      await actions.onApprove(card(phase));
      expect(resumed).toEqual([{ approved: true }]);
    }
    expect(backend.seen).toHaveLength(0);
  });

  it('a double click sends one request', async () => {
    backend.reply = { status: 200, body: {} };
    const { actions, resumed } = setup();
    const block = card('prd');
    await Promise.all([actions.onApprove(block), actions.onApprove(block)]);
    expect(backend.seen).toHaveLength(1);
    expect(resumed).toHaveLength(1);
    // Once the first has ended, the same card may be sent again.
    await actions.onApprove(block);
    expect(backend.seen).toHaveLength(2);
  });

  it('adds the tracker summary when the orchestrator pushed work items', async () => {
    backend.reply = { status: 200, body: { tracker_push: { ok: true, provider: 'Linear', items: [{}, { skipped: true }] } } };
    const { actions, log } = setup();
    await actions.onApprove(card('epics_and_stories'));
    expect(log).toEqual(['verdict approved', 'note ✓ Tracker push: 1 created, 1 already existed (Linear).', 'resume']);
  });

  it('a 409 blocks the card and does not resume', async () => {
    backend.reply = { status: 409, body: { detail: 'security gate blocked: 1 finding at or above the high floor' } };
    const { actions, verdicts, resumed } = setup();
    await actions.onApprove(card('security'));
    expect(verdicts.blk).toEqual({ kind: 'security_blocked', reason: 'security gate blocked: 1 finding at or above the high floor' });
    expect(resumed).toHaveLength(0);
  });

  it('any other refusal is noted, and the agent goes on', async () => {
    backend.reply = { status: 403, statusText: 'Forbidden', body: { detail: 'you do not hold the architect role' } };
    const { actions, log } = setup();
    await actions.onApprove(card('prd'));
    expect(log).toEqual([
      'verdict approved',
      'note ⚠ Approval recorded locally but orchestrator rejected it: 403 Forbidden: {"detail":"you do not hold the architect role"}',
      'resume',
    ]);
  });

  it('an answer that arrives after a thread switch is dropped', async () => {
    backend.reply = 'hang';
    const { actions, log, leave } = setup();
    const pending = actions.onApprove(card('prd'));
    await backend.nextRequest();
    leave();
    backend.reply = { status: 200, body: {} };
    await Promise.race([pending, delay(50)]);
    expect(log).toEqual([]);
  });
});

describe('override, fix, reject and answer', () => {
  it('an override posts the justification and resumes; a failure only notes it', async () => {
    const ok = setup();
    await ok.actions.onOverride(card('security'), 'Build-time only');
    expect(backend.lastJson()).toEqual({ role: 'architect', decision: 'override', notes: 'Build-time only' });
    expect(ok.log).toEqual(['verdict approved', 'resume']);

    backend.reply = { status: 403, statusText: 'Forbidden', body: { detail: 'an override needs the architect or admin role' } };
    const refused = setup();
    await refused.actions.onOverride(card(undefined), 'x');
    expect(backend.last().url).toBe('/api/orchestrator/projects/shop/gates/security/approve');
    expect(refused.log).toEqual(['note ⚠ Override failed: 403 Forbidden: {"detail":"an override needs the architect or admin role"}']);

    const homeless = setup(null);
    await homeless.actions.onOverride(card('security'), 'x');
    expect(homeless.log).toEqual([]);
  });

  it('a fix replaces the card by a notice and sends the fix instructions', () => {
    const { actions, log, resumed } = setup();
    actions.onFix(card('security'));
    expect(log).toEqual(['removed blk', 'note 🔧 Remediating findings…', 'resume']);
    expect(resumed).toEqual([{ approved: false, feedback: securityFixPrompt }]);
  });

  it('a rejection and an answer resume with the text', () => {
    const { actions, verdicts, resumed } = setup();
    actions.onReject(card('prd'), 'Add metrics');
    expect(verdicts.blk).toEqual({ kind: 'rejected', feedback: 'Add metrics' });
    actions.onAnswer(card(undefined, { kind: 'question' }), 'Nurses');
    expect(verdicts.blk).toEqual({ kind: 'answered', answer: 'Nurses' });
    expect(resumed).toEqual([{ approved: false, feedback: 'Add metrics' }, { text: 'Nurses' }]);
  });
});
