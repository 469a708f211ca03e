import { describe, expect, it } from 'vitest';
import type { McpServerRecord, McpTemplate } from '../../api';
import { t } from '../../i18n';
import { variablesToEdit } from './envVariables';
import { CUSTOM_SERVER_EXAMPLE, planInstall, type TemplateChoice } from './installPlan';
import { serverDocument, serverEntry, withoutServer, withServer } from './serverDocument';

describe('server configuration document', () => {
  it.each<[string, McpServerRecord, string]>([
    [
      'every member in order',
      { name: 'a', url: 'http://h', env: { K: 'v' }, args: ['x'], command: 'node', transport: 'stdio', enabled: false },
      '{"transport":"stdio","command":"node","args":["x"],"url":"http://h","env":{"K":"v"},"enabled":false}',
    ],
    ['enabled servers say nothing about it', { name: 'a', command: 'node', enabled: true }, '{"command":"node"}'],
    ['empty args and env are left out', { name: 'a', command: 'node', args: [], env: {} }, '{"command":"node"}'],
    ['a remote server', { name: 'a', url: 'https://mcp.example/sse', transport: 'sse' }, '{"transport":"sse","url":"https://mcp.example/sse"}'],
  ])('%s', (_name, server, json) => {
    expect(JSON.stringify(serverEntry(server))).toBe(json);
  });

  it('holds only the servers of its own scope', () => {
    const servers: McpServerRecord[] = [
      { name: 'fs', command: 'fs', source: 'project' },
      { name: 'gh', command: 'gh', source: 'global' },
      { name: 'plain', command: 'p' },
    ];
    expect(serverDocument(servers, 'project')).toEqual({ mcpServers: { fs: { command: 'fs' }, plain: { command: 'p' } } });
  });

  it('removes one server, leaving an empty map after the last', () => {
    const only = serverDocument([{ name: 'fs', command: 'fs' }], 'global');
    expect(JSON.stringify(withoutServer(only, 'fs'))).toBe('{"mcpServers":{}}');
  });

  it('replaces a server under the same name where it stands and keeps the others', () => {
    const document = serverDocument(
      [
        { name: 'a', command: 'a', args: ['1'] },
        { name: 'b', command: 'b', env: { T: '${T}' } },
        { name: 'c', url: 'http://c' },
      ],
      'global',
    );
    const next = withServer(document, 'b', { command: 'other', custom: true });
    expect(JSON.stringify(next)).toBe(
      '{"mcpServers":{"a":{"command":"a","args":["1"]},"b":{"command":"other","custom":true},"c":{"url":"http://c"}}}',
    );
  });
});

describe('variables to edit', () => {
  it.each<[string, Record<string, string> | undefined, string[]]>([
    ['a reference comes before the name holding it', { API_KEY: '${OPENAI_API_KEY}' }, ['OPENAI_API_KEY', 'API_KEY']],
    ['each name once, first references first', { A: '${S}', B: 'x ${S} ${T}', S: 'plain' }, ['S', 'A', 'B']],
    ['only the first reference of a value', { A: '${X}-${Y}' }, ['X', 'A']],
    ['a name starting with a digit is no reference', { A: '${1X}', B: '$NOBRACES' }, ['A', 'B']],
    ['no environment', undefined, []],
  ])('%s', (_name, env, names) => {
    expect(variablesToEdit(env)).toEqual(names);
  });
});

describe('install plan', () => {
  const github: McpTemplate = { name: 'github', required_env_vars: ['GITHUB_TOKEN'] };
  const template: TemplateChoice = { kind: 'template', template: github };
  const custom: TemplateChoice = { kind: 'custom' };

  it.each<[string, TemplateChoice, string, string, string]>([
    ['nothing chosen', null, 'x', '{}', 'template not selected'],
    ['a custom server without a name', custom, '   ', '{}', 'Install as'],
    ['text that is not JSON', custom, 'mine', '{command: x}', "That's not valid JSON."],
    ['a JSON list', custom, 'mine', '[{"command":"x"}]', 'Server config must be a JSON object.'],
    ['JSON null', custom, 'mine', 'null', 'Server config must be a JSON object.'],
    ['a JSON text', custom, 'mine', '"npx"', 'Server config must be a JSON object.'],
  ])('refuses %s', (_name, choice, name, json, text) => {
    const planned = planInstall(choice, name, json);
    expect(planned.ok).toBe(false);
    if (!planned.ok) expect(t('connections.addMcp.installError', { message: t(planned.problem) })).toBe(`Install failed: ${text}`);
  });

  it.each<[string, string, unknown]>([
    ['under its own name', '  ', { kind: 'template', install: { template_name: 'github', install_as: 'github' } }],
    ['under another name', ' gh-work ', { kind: 'template', install: { template_name: 'github', install_as: 'gh-work' } }],
  ])('installs a template %s', (_name, installAs, plan) => {
    expect(planInstall(template, installAs, '')).toEqual({ ok: true, plan });
  });

  it('takes the pasted object unchanged under the trimmed name', () => {
    expect(planInstall(custom, ' mine ', CUSTOM_SERVER_EXAMPLE)).toEqual({
      ok: true,
      plan: { kind: 'custom', name: 'mine', entry: { command: 'npx', args: ['-y', '@acme/mcp-server'] } },
    });
  });
});
