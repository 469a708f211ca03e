// What the project integration dialog reads and writes, in one place so that
// the dialog's order of requests reads top to bottom.

import { orchestratorApi, projectIntakeApi, type ProjectIntegrationUpdate, type ProjectLlmConfigUpdate, type ProviderCatalogue } from '../../api';
import { formFromLlm, formFromSetting, type IntegrationForm, type IntegrationTab, type SavePlan } from './forms';

export interface DialogData {
  catalogue: ProviderCatalogue;
  forms: Record<IntegrationTab, IntegrationForm>;
  stored: ReadonlySet<string>;
}

/** The stored secret names; a failed read counts as none. */
export async function readStoredSecretNames(signal?: AbortSignal): Promise<Set<string>> {
  const names = await orchestratorApi.secretsList(signal).catch(() => []);
  return new Set(Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : []);
}

/** Everything at once; a setting that cannot be read counts as not configured. */
export async function readDialogData(slug: string, signal: AbortSignal): Promise<DialogData> {
  const [catalogue, tracker, vcs, llm, stored] = await Promise.all([
    orchestratorApi.getProviders(signal),
    orchestratorApi.getProjectTracker(slug, signal).catch(() => null),
    orchestratorApi.getProjectVcs(slug, signal).catch(() => null),
    projectIntakeApi.getProjectLlmConfig(slug, signal).catch(() => null),
    readStoredSecretNames(signal),
  ]);
  return {
    catalogue,
    forms: {
      tracker: formFromSetting(catalogue.tracker ?? [], tracker),
      vcs: formFromSetting(catalogue.vcs ?? [], vcs),
      llm: formFromLlm(catalogue.llm ?? [], llm),
    },
    stored,
  };
}

/** The typed secrets one after another, then the tab's setting. */
export async function writePlan(slug: string, tab: IntegrationTab, plan: SavePlan): Promise<void> {
  for (const secret of plan.secrets) await orchestratorApi.secretsSet(secret.name, secret.value);
  const { setting } = plan;
  if (tab === 'llm') {
    if (setting.method === 'DELETE') await projectIntakeApi.clearProjectLlmConfig(slug);
    else await projectIntakeApi.setProjectLlmConfig(slug, setting.body as ProjectLlmConfigUpdate);
  } else if (tab === 'tracker') {
    if (setting.method === 'DELETE') await orchestratorApi.clearProjectTracker(slug);
    else await orchestratorApi.setProjectTracker(slug, setting.body as ProjectIntegrationUpdate);
  } else if (setting.method === 'DELETE') {
    await orchestratorApi.clearProjectVcs(slug);
  } else {
    await orchestratorApi.setProjectVcs(slug, setting.body as ProjectIntegrationUpdate);
  }
}
