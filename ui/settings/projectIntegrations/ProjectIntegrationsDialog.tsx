// A project's own tracker, source control and model provider, each chosen
// from the backend's provider catalogue. Secrets are stored globally; a stored
// one is shown as such and only replaced when the user asks to overwrite it.

import { TriangleAlert } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import type { ProviderConfigField, ProviderRecord, ProviderSecret } from '../../api';
import { useT } from '../../i18n';
import { messageOf, ModalDialog } from '../../shared';
import { INTEGRATION_TABS, savePlan, switchProvider, type IntegrationForm, type IntegrationTab } from './forms';
import { readDialogData, readStoredSecretNames, writePlan, type DialogData } from './integrationClient';
import './projectIntegrations.css';

export interface ProjectIntegrationsDialogProps {
  slug: string;
  onClose: () => void;
  /** A tab was saved: the application reads its project list again. */
  onSaved: () => void;
  /** Closes the dialog and opens Connections; without it there is no such link. */
  onOpenConnections?: () => void;
}

type Load = { phase: 'loading' } | { phase: 'failed'; message: string } | { phase: 'ready'; data: DialogData };
type Notice = { kind: 'saved'; tab: IntegrationTab } | { kind: 'error'; message: string } | null;

export function ProjectIntegrationsDialog({ slug, onClose, onSaved, onOpenConnections }: ProjectIntegrationsDialogProps) {
  const t = useT();
  const ids = useId();
  const [load, setLoad] = useState<Load>({ phase: 'loading' });
  const [tab, setTab] = useState<IntegrationTab>('tracker');
  const [forms, setForms] = useState<Record<IntegrationTab, IntegrationForm> | null>(null);
  const [stored, setStored] = useState<ReadonlySet<string>>(new Set());
  // Stored secrets the user chose to replace, per tab.
  const [overwriting, setOverwriting] = useState<Record<IntegrationTab, ReadonlySet<string>>>({ tracker: new Set(), vcs: new Set(), llm: new Set() });
  const [saving, setSaving] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const controller = new AbortController();
    readDialogData(slug, controller.signal).then(
      (data) => {
        if (controller.signal.aborted) return;
        setForms(data.forms);
        setStored(data.stored);
        setLoad({ phase: 'ready', data });
      },
      (err: unknown) => {
        if (!controller.signal.aborted) setLoad({ phase: 'failed', message: messageOf(err) });
      },
    );
    return () => {
      live.current = false;
      controller.abort();
    };
  }, [slug]);

  const providers: ProviderRecord[] = load.phase === 'ready' ? (load.data.catalogue[tab] ?? []) : [];
  const form = forms?.[tab];
  const provider = providers.find((entry) => entry.id === form?.provider);

  const update = (next: IntegrationForm) => {
    setForms((all) => (all === null ? all : { ...all, [tab]: next }));
  };

  const chooseTab = (next: IntegrationTab) => {
    setTab(next);
    setNotice(null);
  };

  const setOverwrite = (name: string, on: boolean) => {
    setOverwriting((all) => {
      const names = new Set(all[tab]);
      if (on) names.add(name);
      else names.delete(name);
      return { ...all, [tab]: names };
    });
    if (!on && form) {
      const { [name]: _dropped, ...secrets } = form.secrets;
      update({ ...form, secrets });
    }
  };

  const save = async () => {
    if (!form || saving) return;
    const savedTab = tab;
    setSaving(true);
    setNotice(null);
    try {
      await writePlan(slug, savedTab, savePlan(savedTab, form));
      const names = await readStoredSecretNames();
      if (!live.current) return;
      setStored(names);
      setForms((all) => (all === null ? all : { ...all, [savedTab]: { ...all[savedTab], secrets: {} } }));
      setOverwriting((all) => ({ ...all, [savedTab]: new Set() }));
      setNotice({ kind: 'saved', tab: savedTab });
      onSaved();
    } catch (err) {
      if (live.current) setNotice({ kind: 'error', message: messageOf(err) });
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const footer = (
    <>
      <button type="button" className="button button--ghost" disabled={saving} onClick={onClose}>
        {t('projectIntegrations.close')}
      </button>
      <button type="button" className="button button--primary" disabled={saving || provider === undefined} onClick={() => void save()}>
        {saving ? t('projectIntegrations.saving') : t('projectIntegrations.save')}
      </button>
    </>
  );

  return (
    <ModalDialog title={t('projectIntegrations.title', { project: slug })} onClose={onClose} busy={saving} wide footer={footer}>
      <div className="project-integrations" data-testid="project-integrations">
        <div className="project-integrations__tabs" role="tablist">
          {INTEGRATION_TABS.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              id={`${ids}-${id}`}
              aria-selected={tab === id}
              className={`project-integrations__tab${tab === id ? ' project-integrations__tab--active' : ''}`}
              onClick={() => chooseTab(id)}
            >
              {t(`projectIntegrations.tabs.${id}`)}
            </button>
          ))}
        </div>
        <div role="tabpanel" aria-labelledby={`${ids}-${tab}`} className="project-integrations__panel">
          {load.phase === 'loading' && <p className="modal-note">{t('projectIntegrations.loading')}</p>}
          {load.phase === 'failed' && (
            <p className="modal-error" role="alert">
              {t('projectIntegrations.loadFailed', { message: load.message })}
            </p>
          )}
          {load.phase === 'ready' && form && (
            <>
              <div className="modal-field">
                <label className="project-integrations__label" htmlFor={`${ids}-provider`}>
                  {t('projectIntegrations.provider')}
                </label>
                <select
                  id={`${ids}-provider`}
                  className="modal-input"
                  value={provider ? form.provider : ''}
                  disabled={saving}
                  onChange={(event) => {
                    const id = event.target.value;
                    update(switchProvider(form, providers.find((entry) => entry.id === id), id));
                    setOverwriting((all) => ({ ...all, [tab]: new Set() }));
                    setNotice(null);
                  }}
                >
                  <option value="" disabled>
                    {t('projectIntegrations.chooseProvider')}
                  </option>
                  {providers.map((entry) => (
                    <option key={entry.id} value={entry.id}>
                      {entry.stub ? t('projectIntegrations.preview', { name: entry.display_name }) : entry.display_name}
                    </option>
                  ))}
                </select>
                {provider?.description && <span className="modal-note">{provider.description}</span>}
              </div>
              {provider?.stub && (
                <p className="project-integrations__stub" role="note">
                  <TriangleAlert size={15} strokeWidth={1.75} aria-hidden="true" />
                  {t('projectIntegrations.stubWarning')}
                </p>
              )}
              {provider?.secrets.map((secret) =>
                stored.has(secret.name) && !overwriting[tab].has(secret.name) ? (
                  <StoredSecretBox
                    key={secret.name}
                    secret={secret}
                    onOverwrite={() => setOverwrite(secret.name, true)}
                    onOpenConnections={onOpenConnections}
                  />
                ) : (
                  <SecretField
                    key={secret.name}
                    secret={secret}
                    stored={stored.has(secret.name)}
                    value={form.secrets[secret.name] ?? ''}
                    disabled={saving}
                    onChange={(value) => update({ ...form, secrets: { ...form.secrets, [secret.name]: value } })}
                    onCancelOverwrite={() => setOverwrite(secret.name, false)}
                  />
                ),
              )}
              {provider?.config_fields.map((field) => (
                <ConfigField
                  key={field.name}
                  field={field}
                  value={form.config[field.name] ?? ''}
                  disabled={saving}
                  onChange={(value) => update({ ...form, config: { ...form.config, [field.name]: value } })}
                />
              ))}
            </>
          )}
          {notice?.kind === 'saved' && (
            <p className="project-integrations__saved" role="status">
              {t('projectIntegrations.saved', { name: notice.tab })}
            </p>
          )}
          {notice?.kind === 'error' && (
            <p className="modal-error" role="alert">
              {notice.message}
            </p>
          )}
        </div>
      </div>
    </ModalDialog>
  );
}

function StoredSecretBox({
  secret,
  onOverwrite,
  onOpenConnections,
}: {
  secret: ProviderSecret;
  onOverwrite: () => void;
  onOpenConnections?: () => void;
}) {
  const t = useT();
  return (
    <div className="project-integrations__stored" data-testid={`stored-secret-${secret.name}`}>
      <div className="project-integrations__stored-head">
        <span className="project-integrations__label">{secret.label}</span>
        <code>{secret.name}</code>
        <span className="project-integrations__chip">{t('projectIntegrations.storedGlobally')}</span>
        <span className="project-integrations__links">
          {onOpenConnections && (
            <button type="button" className="project-integrations__link" onClick={onOpenConnections}>
              {t('projectIntegrations.manageInConnections')}
            </button>
          )}
          <button type="button" className="project-integrations__link" onClick={onOverwrite}>
            {t('projectIntegrations.overwrite')}
          </button>
        </span>
      </div>
      {secret.scopes_hint && (
        <p className="modal-note">
          {t('connections.scopes')}: {secret.scopes_hint}
        </p>
      )}
    </div>
  );
}

function SecretField({
  secret,
  stored,
  value,
  disabled,
  onChange,
  onCancelOverwrite,
}: {
  secret: ProviderSecret;
  stored: boolean;
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
  onCancelOverwrite: () => void;
}) {
  const t = useT();
  const inputId = useId();
  return (
    <div className="modal-field">
      <span className="project-integrations__field-head">
        <label className="project-integrations__label" htmlFor={inputId}>
          {secret.label} — {t('projectIntegrations.envName')} <code>{secret.name}</code>
          {stored && ` · ${t('projectIntegrations.overwriting')}`}
          {!secret.required && ` · ${t('projectIntegrations.optional')}`}
        </label>
        {stored && (
          <button type="button" className="project-integrations__link" onClick={onCancelOverwrite}>
            {t('projectIntegrations.cancelOverwrite')}
          </button>
        )}
      </span>
      <input
        id={inputId}
        className="modal-input project-integrations__mono"
        type={secret.kind === 'password' ? 'password' : 'text'}
        autoComplete="off"
        spellCheck={false}
        value={value}
        disabled={disabled}
        placeholder={stored ? t('projectIntegrations.placeholderStored') : undefined}
        onChange={(event) => onChange(event.target.value)}
      />
      {secret.scopes_hint && (
        <span className="modal-note">
          {t('connections.scopes')}: {secret.scopes_hint}
        </span>
      )}
    </div>
  );
}

const INPUT_TYPES: Record<string, string> = { url: 'url', integer: 'number' };

function ConfigField({
  field,
  value,
  disabled,
  onChange,
}: {
  field: ProviderConfigField;
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  const t = useT();
  const options = field.kind === 'select' ? (field.options ?? []) : [];
  const inputId = useId();
  const helpId = field.help ? `${inputId}-help` : undefined;
  return (
    <div className="modal-field">
      <label className="project-integrations__label" htmlFor={inputId}>
        {field.label}
        {!field.required && ` · ${t('projectIntegrations.optional')}`}
      </label>
      {options.length > 0 ? (
        <select
          id={inputId}
          className="modal-input"
          value={value}
          disabled={disabled}
          aria-describedby={helpId}
          onChange={(event) => onChange(event.target.value)}
        >
          {!options.includes(value) && <option value={value}>{value}</option>}
          {options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      ) : (
        <input
          id={inputId}
          className="modal-input"
          aria-describedby={helpId}
          type={INPUT_TYPES[field.kind ?? ''] ?? 'text'}
          spellCheck={false}
          value={value}
          disabled={disabled}
          placeholder={field.placeholder}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
      {field.help && (
        <span className="modal-note" id={helpId}>
          {field.help}
        </span>
      )}
    </div>
  );
}
