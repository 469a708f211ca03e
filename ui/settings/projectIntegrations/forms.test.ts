import { describe, expect, it } from 'vitest';
import type { ProviderRecord } from '../../api';
import { EMPTY_FORM, formFromLlm, formFromSetting, savePlan, switchProvider, type IntegrationForm } from './forms';

const jira: ProviderRecord = {
  id: 'jira',
  display_name: 'Jira',
  secrets: [{ name: 'JIRA_TOKEN', label: 'API token', kind: 'password', required: true }],
  config_fields: [
    { name: 'base_url', label: 'Site', kind: 'url', required: true },
    { name: 'project_key', label: 'Project key', required: true },
    { name: 'max_issues', label: 'Limit', kind: 'integer', default: 50 },
  ],
};
const linear: ProviderRecord = {
  id: 'linear',
  display_name: 'Linear',
  secrets: [],
  config_fields: [
    { name: 'project_key', label: 'Team key' },
    { name: 'base_url', label: 'API', kind: 'url', default: 'https://api.linear.app' },
    { name: 'label', label: 'Label' },
  ],
};
const azure: ProviderRecord = {
  id: 'azure-openai',
  display_name: 'Azure OpenAI',
  secrets: [],
  config_fields: [
    { name: 'deployment', label: 'Deployment' },
    { name: 'api_version', label: 'API version', default: '2024-10-21' },
  ],
};
const providers = [jira, linear, azure];

describe('initial forms', () => {
  it.each<[string, Parameters<typeof formFromSetting>[1], IntegrationForm]>([
    ['nothing stored', null, EMPTY_FORM],
    ['no provider', { provider: null, config: { base_url: 'x' } }, EMPTY_FORM],
    [
      'defaults overlaid with stored values as text, absent ones dropped',
      { provider: 'jira', config: { base_url: 'https://acme.atlassian.net', max_issues: 20, project_key: null } },
      { provider: 'jira', config: { max_issues: '20', base_url: 'https://acme.atlassian.net' }, secrets: {} },
    ],
    ['a provider the catalogue lacks keeps its values', { provider: 'gone', config: { a: true } }, { provider: 'gone', config: { a: 'true' }, secrets: {} }],
  ])('tracker or source control: %s', (_name, setting, form) => {
    expect(formFromSetting(providers, setting)).toEqual(form);
  });

  it.each<[string, Parameters<typeof formFromLlm>[1], IntegrationForm]>([
    ['not configured', { configured: false, config: { provider: 'azure-openai' } }, EMPTY_FORM],
    ['configured without a provider', { configured: true, config: { model: 'x' } }, EMPTY_FORM],
    [
      'provider and version are not config',
      { configured: true, config: { provider: 'azure-openai', version: 3, deployment: 'prod' } },
      { provider: 'azure-openai', config: { api_version: '2024-10-21', deployment: 'prod' }, secrets: {} },
    ],
  ])('model provider: %s', (_name, setting, form) => {
    expect(formFromLlm(providers, setting)).toEqual(form);
  });
});

describe('switching provider', () => {
  it('keeps a typed value of the same field name unless the new provider has a default; drops typed secrets', () => {
    const typed: IntegrationForm = {
      provider: 'jira',
      config: { base_url: 'https://acme.atlassian.net', project_key: 'SHOP', max_issues: '50' },
      secrets: { JIRA_TOKEN: 'secret' },
    };
    expect(switchProvider(typed, linear, 'linear')).toEqual({
      provider: 'linear',
      config: { project_key: 'SHOP', base_url: 'https://api.linear.app', label: '' },
      secrets: {},
    });
  });

  it('to a provider without fields, or none', () => {
    expect(switchProvider({ provider: 'jira', config: { a: 'b' }, secrets: {} }, undefined, '')).toEqual(EMPTY_FORM);
  });
});

describe('save plan', () => {
  const form = (provider: string, config: Record<string, string>, secrets: Record<string, string> = {}): IntegrationForm => ({
    provider,
    config,
    secrets,
  });

  it.each<[string, Parameters<typeof savePlan>[0], IntegrationForm, unknown]>([
    [
      'tracker: empty values left out, secrets trimmed and blank ones skipped',
      'tracker',
      form('jira', { base_url: ' https://acme.atlassian.net ', project_key: 'SHOP', max_issues: '' }, { JIRA_TOKEN: ' t0k ', OTHER: '  ' }),
      {
        secrets: [{ name: 'JIRA_TOKEN', value: 't0k' }],
        setting: { method: 'PUT', body: { provider: 'jira', config: { base_url: 'https://acme.atlassian.net', project_key: 'SHOP' } } },
      },
    ],
    ['source control with no provider clears it', 'vcs', form('', {}), { secrets: [], setting: { method: 'DELETE' } }],
    ['tracker "none" clears it', 'tracker', form('none', { a: 'b' }), { secrets: [], setting: { method: 'DELETE' } }],
    [
      'model provider: named fields, null when absent',
      'llm',
      form('azure-openai', { deployment: 'prod', api_version: '', extra: 'x' }),
      {
        secrets: [],
        setting: {
          method: 'PUT',
          body: { provider: 'azure-openai', deployment: 'prod', model: null, endpoint: null, endpoint_secret_name: null, api_version: null },
        },
      },
    ],
    ['model provider with none chosen clears it', 'llm', form('', {}), { secrets: [], setting: { method: 'DELETE' } }],
  ])('%s', (_name, tab, input, plan) => {
    expect(savePlan(tab, input)).toEqual(plan);
  });
});
