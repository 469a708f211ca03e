// The Connections section's pieces: integrations, MCP servers and secret entry.
export { IntegrationList, type IntegrationListProps } from './IntegrationList';
export { McpServers, type McpServersProps } from './McpServers';
export { SecretEntryRow, type SecretEntryRowProps } from './SecretEntryRow';
export { readStoredNames, storedNamesOf, type StoredNames } from './storedNames';
export { useRead, type Read } from './useRead';
