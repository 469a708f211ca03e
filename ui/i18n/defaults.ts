/**
 * Texts that live only as lookup defaults, in neither language table, so they
 * read in English whatever the language. Lookups of these keys fall back to
 * the text here when the caller passes no default of its own.
 */
export const DEFAULT_ONLY_TEXTS = {
  'rail.activity': 'Activity',
  'connections.mcp.test': 'Test',
  'connections.mcp.diagnoseEmpty': 'No MCP servers configured.',
  'connections.mcp.diagnoseLoaded': '{{count}} tool(s)',
  'connections.mcp.diagnoseFailed': 'Failed',
  'connections.mcp.diagnoseAuthNote':
    'Connection verified. API key validity is only confirmed when a tool is actually used.',
  'connections.mcp.editEnv': 'Edit env',
} as const;

export type DefaultOnlyKey = keyof typeof DEFAULT_ONLY_TEXTS;

export function defaultOnlyText(key: string): string | undefined {
  return Object.hasOwn(DEFAULT_ONLY_TEXTS, key)
    ? DEFAULT_ONLY_TEXTS[key as DefaultOnlyKey]
    : undefined;
}
