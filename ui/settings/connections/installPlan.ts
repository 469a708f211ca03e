// What the add dialog's Install does with what was filled in, or why it cannot.

import type { McpServerEntry, McpTemplate, McpTemplateInstall } from '../../api';
import type { TranslationKey } from '../../i18n';

export type TemplateChoice = { kind: 'template'; template: McpTemplate } | { kind: 'custom' } | null;

export type InstallPlan =
  | { kind: 'custom'; name: string; entry: McpServerEntry }
  | { kind: 'template'; install: McpTemplateInstall };

/** The plan, or the text (by key) shown after "Install failed: ". */
export type PlannedInstall = { ok: true; plan: InstallPlan } | { ok: false; problem: TranslationKey };

/** The example a custom server starts from. */
export const CUSTOM_SERVER_EXAMPLE = JSON.stringify({ command: 'npx', args: ['-y', '@acme/mcp-server'] }, null, 2);

export function planInstall(choice: TemplateChoice, installAs: string, customJson: string): PlannedInstall {
  const name = installAs.trim();
  if (choice === null) return { ok: false, problem: 'connections.addMcp.templateNotSelected' };
  if (choice.kind === 'template') {
    return { ok: true, plan: { kind: 'template', install: { template_name: choice.template.name, install_as: name || choice.template.name } } };
  }
  if (name === '') return { ok: false, problem: 'connections.addMcp.installAsLabel' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(customJson);
  } catch {
    return { ok: false, problem: 'connections.addMcp.jsonInvalid' };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { ok: false, problem: 'connections.addMcp.jsonNotObject' };
  }
  return { ok: true, plan: { kind: 'custom', name, entry: parsed as McpServerEntry } };
}
