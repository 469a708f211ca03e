import { describe, expect, it } from 'vitest';
import { phaseLabel, t } from '../i18n';
import { parseUpdatedAt, relativeAgeLabel } from './ages';
import { needsGitHint } from './gitHint';
import { slugFromName } from './slug';
import { creationTargetPath, repositoryName } from './targetPath';

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

describe('slugFromName', () => {
  it.each([
    ['My Shop: Online!', 'my-shop-online'],
    ['Café Bar', 'caf-bar'],
    ['  Shop App  ', 'shop-app'],
    ['?!…', ''],
    ['v2--API__beta', 'v2-api-beta'],
  ])('%j → %j', (name, slug) => expect(slugFromName(name)).toBe(slug));
});

describe('relativeAgeLabel', () => {
  it.each([
    [-5 * SECOND, 'just now'],
    [59 * SECOND, 'just now'],
    [60 * SECOND, '1m ago'],
    [59 * MINUTE + 59 * SECOND, '59m ago'],
    [23 * HOUR + 59 * MINUTE, '23h ago'],
    [24 * HOUR, '1d ago'],
    [29 * DAY, '29d ago'],
    [30 * DAY, '1mo ago'],
    [365 * DAY, '12mo ago'],
  ])('%d ms → %j', (age, label) => expect(relativeAgeLabel(age, t)).toBe(label));
});

describe('parseUpdatedAt', () => {
  it.each([
    ['2025-01-31 14:05:09', Date.UTC(2025, 0, 31, 14, 5, 9)],
    ['2025-01-31T14:05:09+02:00', Date.UTC(2025, 0, 31, 12, 5, 9)],
    ['2025-01-31T14:05:09Z', Date.UTC(2025, 0, 31, 14, 5, 9)],
    ['yesterday', null],
    ['', null],
    [null, null],
  ])('%j → %j', (text, time) => expect(parseUpdatedAt(text)).toBe(time));
});

it('labels known phases and spells out unknown ones', () => {
  expect(['prd', 'epics_and_stories', 'deploy_production'].map(phaseLabel)).toEqual([
    'PRD',
    'Epics & stories',
    'deploy production',
  ]);
});

describe('creationTargetPath', () => {
  it.each([
    ['C:\\work\\', 'shop-app', 'C:\\work\\shop-app'],
    ['D:/code//', 'x', 'D:/code\\x'],
    ['/home/u/', 'shop-app', '/home/u/shop-app'],
    ['/home/u//', 'a', '/home/u//a'],
    ['projects', 'a', 'projects/a'],
    ['', 'a', null],
    ['/home/u', '', null],
  ])('%j + %j → %j', (parent, segment, target) => expect(creationTargetPath(parent, segment)).toBe(target));
});

describe('repositoryName', () => {
  it.each([
    ['git@github.com:acme/legacy-app.git', 'legacy-app'],
    ['https://example.com/acme/legacy-app.GIT', 'legacy-app'],
    ['https://example.com/acme/legacy-app.git/', 'legacy-app.git'],
    ['  https://example.com/acme/tool  ', 'tool'],
    ['legacy.git.app', 'legacy.git.app'],
    ['', ''],
  ])('%j → %j', (address, name) => expect(repositoryName(address)).toBe(name));
});

describe('needsGitHint', () => {
  it.each([
    ['bmad init failed: git executable not found on PATH', true],
    ['Scaffolder requires host tools: node, GIT', true],
    ['git is missing\nnot found on PATH', false],
    ['requires host tools: node', false],
  ])('%j → %s', (error, hint) => expect(needsGitHint(error)).toBe(hint));
});
