// Client of the connections: credentials, integrations and MCP servers.
// Secret values are written and removed through `orchestratorApi.secretsSet` /
// `secretsDelete`; no answer ever carries one. Every slug and server name is
// percent-encoded.

import { jsonInit, request, requestDone } from './request';
import type {
  CredentialList,
  IntegrationList,
  McpDiagnosisResult,
  McpServerDocument,
  McpServerList,
  McpTemplateInstall,
  McpTemplateList,
} from './types/connections';
import { enc } from './url';

const mcp = '/api/connections/mcp';
const projectScope = (slug: string) => `${mcp}/project/${enc(slug)}`;

export const connectionsApi = {
  credentials: (signal?: AbortSignal) => request<CredentialList>('/api/connections/credentials', { signal }),

  integrations: (signal?: AbortSignal) => request<IntegrationList>('/api/connections/integrations', { signal }),

  mcpTemplates: (signal?: AbortSignal) => request<McpTemplateList>(`${mcp}/templates`, { signal }),

  /** The global servers, or a project's own when `slug` is given. */
  mcpServers: (slug: string | null, signal?: AbortSignal) =>
    request<McpServerList>(slug === null ? `${mcp}/global` : projectScope(slug), { signal }),

  /** Replaces every server of the scope by the document's. */
  writeMcpServers: (slug: string | null, document: McpServerDocument, signal?: AbortSignal) =>
    requestDone(slug === null ? `${mcp}/global` : projectScope(slug), jsonInit('PUT', document, signal)),

  installMcpTemplate: (slug: string | null, install: McpTemplateInstall, signal?: AbortSignal) =>
    requestDone(
      `${slug === null ? `${mcp}/global` : projectScope(slug)}/${enc(install.install_as)}:install-template`,
      jsonInit('POST', install, signal),
    ),

  /** Starts and probes the servers that apply to the project (the global ones without a project). */
  diagnoseMcp: (slug: string | null, signal?: AbortSignal) =>
    request<McpDiagnosisResult>(`${mcp}/diagnose`, jsonInit('POST', slug === null ? {} : { project_root: slug }, signal)),
};
