// Who may decide an approval, and in which role a decision is sent. The
// backend checks every decision against the same rule; the interface uses it
// to offer only the buttons that can work.

import type { AgentInterrupt } from '../api';
import { APPROVER_ROLES } from './approvalRules';
import { defaultRole } from './gateRules';

/** The role an approval needs: its assignee unless that is "any", else the required role. */
export function requiredRole(interrupt: AgentInterrupt): string | null {
  if (interrupt.assignee_role) return interrupt.assignee_role === 'any' ? null : interrupt.assignee_role;
  return interrupt.required_role || null;
}

/** Admins decide everything; anyone else needs the required role, if there is one. */
export function mayDecide(interrupt: AgentInterrupt, roles: readonly string[]): boolean {
  const role = requiredRole(interrupt);
  return role === null || roles.includes('admin') || roles.includes(role);
}

/** Architects (and admins) may fix or override a blocked security gate. */
export const isArchitect = (roles: readonly string[]): boolean => roles.includes('admin') || roles.includes('architect');

/**
 * The role a request waits for: its assignee unless that is "any", else its
 * required role, else the phase's default.
 */
export function awaitedRole(interrupt: AgentInterrupt): string {
  const assignee = interrupt.assignee_role;
  if (assignee && assignee !== 'any') return assignee;
  return interrupt.required_role || defaultRole(interrupt.phase);
}

/**
 * The role the user approves in: the awaited one when they hold it, else
 * admin when they hold that. Someone holding neither is sent in an approver
 * role of their own, or the awaited one, and the backend says why it refuses.
 */
export function decidingRole(interrupt: AgentInterrupt, roles: readonly string[]): string {
  const awaited = awaitedRole(interrupt);
  if (roles.includes(awaited)) return awaited;
  if (roles.includes('admin')) return 'admin';
  return roles.find((role) => APPROVER_ROLES.includes(role)) ?? awaited;
}

/** An override is the architect's call; an admin makes it as admin. */
export const overrideRole = (roles: readonly string[]): string =>
  roles.includes('architect') || !roles.includes('admin') ? 'architect' : 'admin';
