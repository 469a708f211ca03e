import { describe, expect, it } from 'vitest';
import {
  contextUpdate,
  modelChoiceReducer,
  modelsUpdate,
  readMainModel,
  readProvider,
  type ModelChoiceAction,
  type ModelChoiceState,
} from './modelRules';

const state = (provider: ModelChoiceState['provider'], model: string, custom = false): ModelChoiceState => ({ provider, model, custom });

describe('the main model choice', () => {
  it.each<[string, ModelChoiceState, ModelChoiceAction[], ModelChoiceState]>([
    ['a model the new provider lacks becomes its default', state('anthropic', 'claude-haiku-4-5'), [{ type: 'provider', provider: 'openai' }], state('openai', 'gpt-5.5')],
    ['a model both providers offer stays', state('openai', 'gpt-5.4-mini'), [{ type: 'provider', provider: 'azure-openai' }], state('azure-openai', 'gpt-5.4-mini')],
    ['a custom id gives way to the new default', state('azure-openai', 'my-deployment-7', true), [{ type: 'provider', provider: 'anthropic' }], state('anthropic', 'claude-opus-4-8')],
    ['a stored id outside the catalog opens in custom entry', state('anthropic', ''), [{ type: 'loaded', provider: 'azure-openai', model: 'my-deployment-7' }], state('azure-openai', 'my-deployment-7', true)],
    [
      'typing a catalog id leaves custom entry',
      state('anthropic', ''),
      [{ type: 'loaded', provider: 'azure-openai', model: 'my-deployment-7' }, { type: 'type', text: 'gpt-4o' }],
      state('azure-openai', 'gpt-4o'),
    ],
    ['an empty stored id is no custom entry', state('anthropic', 'x'), [{ type: 'loaded', provider: 'openai', model: '' }], state('openai', '')],
    ['"Other…" empties a catalog id', state('openai', 'gpt-5.5'), [{ type: 'other' }], state('openai', '', true)],
    ['"Other…" keeps a custom id', state('openai', 'ft:gpt-x', true), [{ type: 'other' }], state('openai', 'ft:gpt-x', true)],
    ['a partly typed id stays custom', state('openai', '', true), [{ type: 'type', text: 'gpt-5' }], state('openai', 'gpt-5', true)],
    ['choosing a catalog entry ends custom entry', state('openai', 'mine', true), [{ type: 'pick', id: 'gpt-5.4' }], state('openai', 'gpt-5.4')],
  ])('%s', (_name, start, actions, expected) => {
    expect(actions.reduce(modelChoiceReducer, start)).toEqual(expected);
  });
});

describe('what the sections read and send', () => {
  it.each([
    [{}, 'anthropic', ''],
    [{ provider: '' }, 'anthropic', ''],
    [{ provider: 'mistral' }, 'anthropic', ''],
    [{ provider: 'openai', env_overrides: { KESTROVA_AZURE_OPENAI_DEPLOYMENT: 'dep-1' } }, 'openai', 'dep-1'],
    [{ provider: 'anthropic', env_overrides: { KESTROVA_OPENAI_MODEL: 'gpt-5.5', KESTROVA_AZURE_OPENAI_DEPLOYMENT: 'd' } }, 'anthropic', 'gpt-5.5'],
    // After a switch the old provider's model is still stored; the current provider's wins.
    [{ provider: 'openai', env_overrides: { KESTROVA_ANTHROPIC_MODEL: 'claude-haiku-4-5', KESTROVA_OPENAI_MODEL: 'gpt-5.5' } }, 'openai', 'gpt-5.5'],
  ])('reads %j as provider %s, model %j', (settings, provider, model) => {
    expect(readProvider(settings)).toBe(provider);
    expect(readMainModel(settings)).toBe(model);
  });

  it('sends no model field for an empty main model, and trims the rest', () => {
    const update = modelsUpdate(state('openai', '   '), ' anthropic:claude-haiku-4-5 ', '');
    expect(update).toEqual({ provider: 'openai', summary_model: 'anthropic:claude-haiku-4-5', embeddings_model: '' });
    expect('model' in update).toBe(false);
    expect(modelsUpdate(state('azure-openai', ' dep-7 '), '', '')).toMatchObject({ model: 'dep-7' });
  });

  it.each([
    ['', '', 0, 0],
    ['20000', '', 20000, 0],
    [' 120000 ', '4000', 120000, 4000],
  ])('context fields %j and %j send %d and %d', (compaction, trim, sentCompaction, sentTrim) => {
    expect(contextUpdate('anthropic', compaction, trim)).toEqual({
      provider: 'anthropic',
      compaction_trigger_tokens: sentCompaction,
      trim_max_tokens: sentTrim,
    });
  });
});
