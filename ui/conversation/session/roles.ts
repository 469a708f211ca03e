import type { AgentInterrupt } from '../types';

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
