/** Mac-style controls for agents that name Mac, iPhone or iPad but not Windows. */
export function isMacUserAgent(userAgent: string): boolean {
  return /Mac|iPhone|iPad/.test(userAgent) && !userAgent.includes('Windows');
}
