import { describe, expect, it } from 'vitest';
import type { AgentInterrupt } from '../api';
import { decidingRole, mayDecide, overrideRole, requiredRole } from './roles';

describe('who may decide', () => {
  it.each<[AgentInterrupt, string[], string | null, boolean]>([
    [{ assignee_role: 'any', required_role: 'architect' }, [], null, true],
    [{ assignee_role: 'business', required_role: 'architect' }, ['architect'], 'business', false],
    [{ required_role: 'architect' }, ['admin'], 'architect', true],
    [{ required_role: 'architect' }, ['developer'], 'architect', false],
    [{}, [], null, true],
  ])('%j with roles %j', (interrupt, roles, role, may) => {
    expect(requiredRole(interrupt)).toBe(role);
    expect(mayDecide(interrupt, roles)).toBe(may);
  });
});

describe('the role a decision is sent in: always one the user holds when they hold a fitting one', () => {
  it.each<[string, AgentInterrupt, string[], string]>([
    ['the required role, held', { phase: 'prd', required_role: 'architect' }, ['business', 'architect'], 'architect'],
    ['an admin without the required role decides as admin', { phase: 'prd', required_role: 'architect' }, ['admin'], 'admin'],
    ['the phase default when the interrupt names none', { phase: 'deploy_production' }, ['business'], 'business'],
    ['the assignee before the required role', { phase: 'prd', assignee_role: 'business', required_role: 'architect' }, ['business', 'architect'], 'business'],
    ['a role the request does not wait for is never sent while admin is held', { phase: 'architecture', required_role: 'business' }, ['architect', 'admin'], 'admin'],
    ['an assignee of "any": the required role, else the default', { phase: 'prd', assignee_role: 'any' }, ['architect'], 'architect'],
    ['nothing fitting: a role of the user, not the awaited one', { phase: 'architecture', required_role: 'architect' }, ['business'], 'business'],
    ['no approver role at all: the awaited one, for the backend to refuse', { phase: 'architecture' }, ['developer'], 'architect'],
  ])('%s', (_name, interrupt, roles, role) => {
    expect(decidingRole(interrupt, roles)).toBe(role);
  });

  it.each<[string[], string]>([
    [['architect'], 'architect'],
    [['admin'], 'admin'],
    [['admin', 'architect'], 'architect'],
    [['business'], 'architect'],
  ])('an override by %j is sent as %s, whatever the interrupt asked for', (roles, role) => {
    expect(overrideRole(roles)).toBe(role);
  });
});
