// Adding an MCP server to a scope: from a template (its required variables
// filled in here) or from a pasted server config.

import { X } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { connectionsApi, type McpTemplate } from '../../api';
import { useT } from '../../i18n';
import { messageOf } from '../../shared';
import { CUSTOM_SERVER_EXAMPLE, planInstall, type InstallPlan, type TemplateChoice } from './installPlan';
import { SecretEntryRow } from './SecretEntryRow';
import { serverDocument, withServer } from './serverDocument';
import { readStoredNames, type StoredNames } from './storedNames';
import { useRead } from './useRead';
import { useMountedRef } from '../useMountedRef';

const CUSTOM = '__custom__';

export interface AddServerDialogProps {
  project: { slug: string; name: string } | null;
  onClose: () => void;
  /** The server is installed: the dialog is gone and the lists are read again. */
  onInstalled: () => void;
}

async function install(plan: InstallPlan, slug: string | null): Promise<void> {
  if (plan.kind === 'template') return connectionsApi.installMcpTemplate(slug, plan.install);
  const current = await connectionsApi.mcpServers(slug);
  const document = serverDocument(current.servers ?? [], slug === null ? 'global' : 'project');
  return connectionsApi.writeMcpServers(slug, withServer(document, plan.name, plan.entry));
}

export function AddServerDialog({ project, onClose, onInstalled }: AddServerDialogProps) {
  const t = useT();
  const ids = useId();
  const [templates] = useRead((signal) => connectionsApi.mcpTemplates(signal), 'templates');
  const [stored, reloadStored] = useRead<StoredNames>(readStoredNames, 'stored');
  const [scope, setScope] = useState<'global' | 'project'>('global');
  const [chosen, setChosen] = useState<string | null>(null);
  const [installAs, setInstallAs] = useState('');
  const [customJson, setCustomJson] = useState(CUSTOM_SERVER_EXAMPLE);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useMountedRef();

  const list: McpTemplate[] = templates.phase === 'ready' ? (templates.value.templates ?? []) : [];

  // The first template, once they arrive and nothing is chosen yet.
  useEffect(() => {
    if (chosen !== null || list.length === 0) return;
    const first = list[0] as McpTemplate;
    setChosen(first.name);
    setInstallAs((typed) => typed || first.name);
  }, [chosen, list]);

  // No project, no project scope.
  useEffect(() => {
    if (project === null) setScope('global');
  }, [project]);

  const template = list.find((entry) => entry.name === chosen);
  const choice: TemplateChoice = chosen === CUSTOM ? { kind: 'custom' } : template ? { kind: 'template', template } : null;

  const choose = (value: string) => {
    setChosen(value);
    const next = list.find((entry) => entry.name === value);
    setInstallAs(next ? next.name : '');
    setError(null);
  };

  const submit = () => {
    if (installing) return;
    const planned = planInstall(choice, installAs, customJson);
    if (!planned.ok) {
      setError(t('connections.addMcp.installError', { message: t(planned.problem) }));
      return;
    }
    setInstalling(true);
    setError(null);
    install(planned.plan, scope === 'project' && project !== null ? project.slug : null).then(
      () => {
        if (!live.current) return;
        setInstalling(false);
        onInstalled();
      },
      (err: unknown) => {
        if (!live.current) return;
        setInstalling(false);
        setError(t('connections.addMcp.installError', { message: messageOf(err) }));
      },
    );
  };

  const loadError = templates.phase === 'failed' ? templates.message : stored.phase === 'failed' ? stored.message : null;
  const storedNames = stored.phase === 'ready' ? stored.value.names : new Set<string>();

  return (
    <section className="mcp-add" aria-labelledby={`${ids}-title`} data-testid="mcp-add-dialog">
      <header className="mcp-add__header">
        <h4 className="mcp-add__title" id={`${ids}-title`}>
          {t('connections.addMcp.title')}
        </h4>
        <button
          type="button"
          className="icon-button"
          title={t('connections.addMcp.cancel')}
          aria-label={t('connections.addMcp.cancel')}
          disabled={installing}
          onClick={onClose}
        >
          <X size={15} strokeWidth={1.75} aria-hidden="true" />
        </button>
      </header>
      {loadError && (
        <p className="settings-error" role="alert">
          {loadError}
        </p>
      )}

      <fieldset className="mcp-add__scope">
        <legend className="settings-field__label">{t('connections.addMcp.scopeLabel')}</legend>
        <label className="mcp-add__choice">
          <input type="radio" name={`${ids}-scope`} checked={scope === 'global'} onChange={() => setScope('global')} />
          {t('connections.addMcp.scopeGlobal')}
        </label>
        <label className={`mcp-add__choice${project === null ? ' mcp-add__choice--disabled' : ''}`}>
          <input
            type="radio"
            name={`${ids}-scope`}
            checked={scope === 'project'}
            disabled={project === null}
            onChange={() => setScope('project')}
          />
          {t('connections.addMcp.scopeProject')}
          {project && ` — ${project.name}`}
        </label>
      </fieldset>

      <div className="settings-field">
        <label className="settings-field__label" htmlFor={`${ids}-template`}>
          {t('connections.addMcp.templateHeading')}
        </label>
        {templates.phase === 'loading' ? (
          <span className="settings-note">{t('connections.mcp.loading')}</span>
        ) : (
          <select
            id={`${ids}-template`}
            className="settings-input"
            value={chosen ?? ''}
            onChange={(event) => choose(event.target.value)}
          >
            {chosen === null && <option value="" disabled />}
            {list.map((entry) => (
              <option key={entry.name} value={entry.name}>
                {entry.name}
              </option>
            ))}
            <option value={CUSTOM}>{t('connections.addMcp.customLabel')}</option>
          </select>
        )}
        {template?.description && <span className="settings-field__hint">{template.description}</span>}
      </div>

      <div className="settings-field">
        <label className="settings-field__label" htmlFor={`${ids}-name`}>
          {t('connections.addMcp.installAsLabel')}
        </label>
        <input
          id={`${ids}-name`}
          className="settings-input settings-input--mono"
          spellCheck={false}
          value={installAs}
          placeholder={template ? template.name : 'my-mcp'}
          aria-describedby={`${ids}-name-hint`}
          onChange={(event) => setInstallAs(event.target.value)}
        />
        <span className="settings-field__hint" id={`${ids}-name-hint`}>
          {t('connections.addMcp.installAsHint')}
        </span>
      </div>

      {chosen === CUSTOM && (
        <div className="settings-field">
          <label className="settings-field__label" htmlFor={`${ids}-json`}>
            {t('connections.addMcp.customJsonLabel')}
          </label>
          <textarea
            id={`${ids}-json`}
            className="settings-input settings-input--mono mcp-add__json"
            rows={6}
            spellCheck={false}
            value={customJson}
            aria-describedby={`${ids}-json-hint`}
            onChange={(event) => setCustomJson(event.target.value)}
          />
          <span className="settings-field__hint" id={`${ids}-json-hint`}>
            {t('connections.addMcp.customJsonHint')}
          </span>
        </div>
      )}

      {template && template.required_env_vars.length > 0 && (
        <div className="settings-field">
          <span className="settings-field__label">{t('connections.addMcp.requiredEnvHeading')}</span>
          {template.required_env_vars.map((name) => (
            <SecretEntryRow key={`${template.name}\n${name}`} name={name} stored={storedNames.has(name)} startInEntry onSaved={reloadStored} />
          ))}
        </div>
      )}

      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      <div className="mcp-add__actions">
        <button type="button" className="button button--ghost" disabled={installing} onClick={onClose}>
          {t('connections.addMcp.cancel')}
        </button>
        <button type="button" className="button button--primary" disabled={installing || chosen === null} onClick={submit}>
          {installing ? t('connections.addMcp.installing') : t('connections.addMcp.install')}
        </button>
      </div>
    </section>
  );
}
