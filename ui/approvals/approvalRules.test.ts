import { describe, expect, it } from 'vitest';
import {
  ageLabel,
  approvalTitle,
  descriptionLine,
  initials,
  isApprover,
  parseMetadata,
  pollOutcome,
  requesterName,
  reviewUrl,
} from './approvalRules';

describe('approval card rules', () => {
  it.each([
    ['its own title, trimmed', { title: '  Ship it  ' }, '{"phase":"prd","project_slug":"shop"}', 'Ship it'],
    ['phase in capitalised words and slug', { title: '   ' }, '{"phase":"ux_design","project_slug":"shop"}', 'Ux Design · shop'],
    ['slug alone', {}, '{"project_slug":"shop"}', 'shop'],
    ['phase alone, not capitalised', { title: null }, '{"phase":"epics_and_stories"}', 'epics and stories'],
    ['no metadata', {}, undefined, 'Approval request'],
    ['metadata that is not JSON', {}, '{phase: prd', 'Approval request'],
    ['metadata that is not an object', {}, '["prd","shop"]', 'Approval request'],
    ['metadata fields that are not texts', {}, '{"phase":7,"project_slug":""}', 'Approval request'],
  ])('title: %s', (_name, request, metadata, title) => {
    expect(approvalTitle(request, parseMetadata(metadata))).toBe(title);
  });

  it.each([
    ['Grace Brewster Hopper', 'GB'],
    ['  ada   lovelace ', 'AL'],
    ['Linus', 'L'],
    ['émile zola', 'ÉZ'],
  ])('initials of %j are %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each([
    [' Ada Lovelace ', 'Ada Lovelace'],
    ['   ', 'Team member'],
    [null, 'Team member'],
    [undefined, 'Team member'],
  ])('requester %j reads %j', (name, expected) => {
    expect(requesterName({ requester_display_name: name })).toBe(expected);
  });

  const bold150 = `**${'x'.repeat(150)}**`;
  it.each([
    ['first line only, trimmed', '  Review the PRD  \nSecond line', 'Review the PRD'],
    ['bold markers removed', '**Ship** the **beta**', 'Ship the beta'],
    ['a bold 150-character sentence is cut at 120', `${bold150}\nmore`, `${'x'.repeat(120)}…`],
    ['exactly 120 characters stay whole', 'y'.repeat(120), 'y'.repeat(120)],
    ['a Windows line end', 'Line\r\nnext', 'Line'],
    ['none', undefined, ''],
  ])('description: %s', (_name, description, expected) => {
    expect(descriptionLine(description)).toBe(expected);
  });

  const now = Date.parse('2026-05-10T12:00:00Z');
  it.each([
    ['2026-05-10T11:59:01Z', 'just now'],
    ['2026-05-10T12:00:30Z', 'just now'],
    ['2026-05-10T11:59:00Z', '1m ago'],
    ['2026-05-10T11:00:01Z', '59m ago'],
    ['2026-05-10T11:00:00Z', '1h ago'],
    ['2026-05-09T12:00:01Z', '23h ago'],
    ['2026-05-09T12:00:00Z', '1d ago'],
    ['2026-04-10T12:00:00Z', '30d ago'],
    ['not a date', null],
    ['', null],
    [undefined, null],
  ])('age of %j is %j', (createdAt, label) => {
    expect(ageLabel(createdAt, now)).toBe(label);
  });

  it.each([
    ['https://web.example', 'a1', 'tok', 'https://web.example/v1/approvals/a1/review?token=tok'],
    ['https://web.example/', 'a/1', 't&x=1', 'https://web.example/v1/approvals/a%2F1/review?token=t%26x%3D1'],
    ['https://web.example', 'a1', '', null],
    ['https://web.example', 'a1', null, null],
    ['', 'a1', 'tok', null],
  ])('review address from %j, %j, %j', (base, id, token, expected) => {
    expect(reviewUrl(base, id, token)).toBe(expected);
  });

  it.each([
    [['developer'], false],
    [[], false],
    [['developer', 'business'], true],
    [['architect'], true],
    [['admin'], true],
  ])('roles %j make an approver: %s', (roles, expected) => {
    expect(isApprover(roles)).toBe(expected);
  });

  it('keeps the metadata keys it knows', () => {
    expect(parseMetadata('{"phase":"prd","project_slug":"shop","github_repo":"https://git.example/r.git","x":1}')).toEqual({
      phase: 'prd',
      project_slug: 'shop',
      github_repo: 'https://git.example/r.git',
    });
    expect(parseMetadata({ phase: 'prd' })).toEqual({ phase: 'prd' });
    expect(parseMetadata('null')).toEqual({});
  });
});

describe('approval poll status', () => {
  it.each([
    [{ status: 'approved', decision_note: 'ignored' }, { kind: 'approved' }],
    [{ status: 'rejected', decision_note: 'Add tests' }, { kind: 'rejected', feedback: 'Add tests' }],
    [{ status: 'changes_requested', decision_note: 'Split it' }, { kind: 'rejected', feedback: 'Split it' }],
    [{ status: 'rejected', decision_note: null }, { kind: 'rejected', feedback: '' }],
    [{ status: 'rejected' }, { kind: 'rejected', feedback: '' }],
    [{ status: 'pending' }, { kind: 'pending' }],
    [{ status: 'dismissed' }, { kind: 'pending' }],
    [{ status: 'APPROVED' }, { kind: 'pending' }],
    [{}, { kind: 'pending' }],
  ])('%j → %j', (request, outcome) => {
    expect(pollOutcome(request)).toEqual(outcome);
  });
});
