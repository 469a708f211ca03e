import { describe, expect, it } from 'vitest';
import { defaultRole, isGatedPhase, securityFixPrompt, trackerSummary } from './gateRules';

describe('gated phases', () => {
  it('records only the gated phases, each with its default role', () => {
    expect(['prd', 'security', 'deploy_production'].every(isGatedPhase)).toBe(true);
    expect(['intake', 'discovery', undefined].some(isGatedPhase)).toBe(false);
    expect([defaultRole('prd'), defaultRole('business_signoff'), defaultRole('deploy_production'), defaultRole(undefined)]).toEqual([
      'architect',
      'business',
      'business',
      'architect',
    ]);
  });
});

describe('trackerSummary', () => {
  it.each([
    [
      { ok: true, provider: 'Jira', items: [{}, {}, { skipped: true }, {}] },
      '✓ Tracker push: 3 created, 1 already existed (Jira).',
    ],
    [{ ok: true }, '✓ Tracker push: 0 created, 0 already existed.'],
    [
      { ok: false, items: [{ skipped: true }, { error: 'quota' }], errors: [{ error: 'rate limited' }] },
      '⚠ Tracker push: 0 created, 1 existed, 1 failed. First error: rate limited',
    ],
    [{ ok: false, items: [{}, { error: 'no project key' }] }, '⚠ Tracker push: 1 created, 0 existed, 0 failed. First error: no project key'],
    [{ ok: false, items: [{}] }, '⚠ Tracker push: 1 created, 0 existed, 0 failed.'],
    [{ ok: false, reason: 'no tracker configured' }, '⚠ Tracker push skipped: no tracker configured'],
    [{ ok: false, error: 'boom' }, '⚠ Tracker push skipped: boom'],
    [{}, '⚠ Tracker push skipped: unknown reason'],
  ])('%j → %s', (push, text) => {
    expect(trackerSummary(push)).toBe(text);
  });

  it('cuts the first error to 200 characters', () => {
    const long = 'x'.repeat(300);
    const text = trackerSummary({ ok: false, items: [{ error: long }, {}] });
    expect(text).toBe(`⚠ Tracker push: 1 created, 0 existed, 0 failed. First error: ${'x'.repeat(200)}`);
  });
});

it('the fix prompt is six lines, ending with the instruction to stop only when stuck', () => {
  const lines = securityFixPrompt.split('\n');
  expect(lines).toHaveLength(6);
  expect(lines[0]).toBe("Don't approve — remediate the security findings, then re-raise the gate.");
  expect(lines[4]).toContain('`run_cve_scan`');
});
