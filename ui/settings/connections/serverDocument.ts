// The server configuration document a scope is written back as: each server
// reduced to the members that apply, in a fixed order.

import type { McpScope, McpServerDocument, McpServerEntry, McpServerRecord } from '../../api';

/** One server's entry: transport, command, args, url, env, then `enabled: false` only when it is off. */
export function serverEntry(server: McpServerRecord): McpServerEntry {
  const entry: McpServerEntry = {};
  if (server.transport) entry.transport = server.transport;
  if (server.command) entry.command = server.command;
  if (server.args && server.args.length > 0) entry.args = [...server.args];
  if (server.url) entry.url = server.url;
  if (server.env && Object.keys(server.env).length > 0) entry.env = { ...server.env };
  if (server.enabled === false) entry.enabled = false;
  return entry;
}

/** The servers of one scope; a listed server from another scope is not that scope's to write. */
export function serverDocument(servers: readonly McpServerRecord[], scope: McpScope): McpServerDocument {
  const mcpServers: Record<string, McpServerEntry> = {};
  for (const server of servers) {
    if (server.source !== undefined && server.source !== scope) continue;
    mcpServers[server.name] = serverEntry(server);
  }
  return { mcpServers };
}

/** The document without `name`. */
export function withoutServer(document: McpServerDocument, name: string): McpServerDocument {
  const { [name]: _removed, ...rest } = document.mcpServers;
  return { mcpServers: rest };
}

/** The document with `entry` under `name`: an existing entry is replaced where it stands. */
export function withServer(document: McpServerDocument, name: string, entry: McpServerEntry): McpServerDocument {
  return { mcpServers: { ...document.mcpServers, [name]: entry } };
}
