import { describe, expect, it } from 'vitest';
import { DEFAULT_ONLY_TEXTS } from '../defaults';
import { en } from './en';
import { es } from './es';

/** The key inventory, per section, including the keys no screen reads. */
const INVENTORY: Record<string, string> = {
  app: 'killSwitch.title killSwitch.body sunset.title sunset.body sunset.minVersion name',
  sidebar: `start home goHome noProjects statusUnreachable settings collapse expand menuLabel
    newProject takeover statusConnecting statusConnected connections`,
  empty: 'tagline startNew takeover connectedTo',
  home: `start projectsHeading justNow minutesAgo hoursAgo daysAgo yesterday monthsAgo gettingStarted.title
    gettingStarted.subtitle gettingStarted.prompts.todo gettingStarted.prompts.docs
    gettingStarted.prompts.billing gettingStarted.trySample phases.intake phases.intake_brief
    phases.prd phases.ux_design phases.architecture phases.epics_and_stories
    phases.story_development newProject takeover emptyHint`,
  workspace: 'reset resetConfirm chat terminal showTerminal hideTerminal',
  composer: `placeholderHome placeholderChat placeholderTerminal placeholderApproval
    placeholderQuestion modeAi modeTerminal send changeModel pickModel needsApiKey attach
    attachments removeAttachment attachmentNoProject sendHint dropToAttach offlineAgent offlineAgentNote`,
  conversation: 'welcome.title welcome.lead welcome.stepBrief welcome.stepDocs welcome.stepCode welcome.offline',
  terminal: 'switchBranch branches',
  approval: `title question approve requestChanges sendFeedback cancel feedbackPlaceholder
    waitingForRole approvedExternally continue changesRequested letAgentRevise securityBlocked
    checkingGate vulnerabilities riskScore foundBelowFloor foundReview foundOverridden
    dependencies code fixAndRescan remediating overrideApprove overrideConfirm
    overrideJustificationPlaceholder decisionApproved decisionRequestChanges
    decisionRequestedChanges answerPlaceholder moreFindings critical high medium low
    overrideFailed decisionSending superseded decidedElsewhere backendUnreachable`,
  thread: 'thinking stopped toolFailed shellDone shellFailed shellTimedOut exitCode mcpAsk mcpAllow mcpDeny mcpServerCommand',
  artifact: 'close loading noProject noneYet heading',
  fileViewer: `changedTitle changedBody goneTitle goneBody changedNotice goneNotice reload overwrite
    saveAgain compare hideCompare compareCaption keepEditing closeFile`,
  rail: 'files artifacts collapse expand moreEntries',
  splash: 'subtitle title',
  bootStalled: 'message retry restart',
  tour: `skip back next done slides.intro.title slides.intro.body slides.bmad.title
    slides.bmad.body slides.prereq.title slides.prereq.body`,
  consent: 'title subtitle telemetryLabel telemetryHint tosLabel tosHint continue',
  signin: `title subtitle continueGithub continueGoogle opening noBrowser browserSlow address copy
    copied cancel failed retry footnote haveInvite inviteCode inviteHint inviteReadyHint`,
  account: `title signInHint signInShort signOut signedInAs preferences.title
    preferences.subtitle preferences.telemetryLabel preferences.telemetryHint
    preferences.languageLabel preferences.languageHint preferences.displayNameLabel
    preferences.displayNameHint preferences.displayNamePlaceholder preferences.saveError
    preferences.loading signIn signingIn email errorInvalidEmail cancel close preferences.saved`,
  settings: `support.sendDiagnostics support.sendDiagnosticsHint support.sendingDiagnostics
    support.diagnosticsTicket support.sendFeedback support.feedbackPlaceholder
    support.feedbackInclude support.sendFeedbackButton support.sendingFeedback
    support.feedbackTicket provider mainModel modelsHint summaryModel summaryModelHint
    embeddingsModel embeddingsModelHint contextHint compactionTrigger compactionTriggerHint
    trimMaxTokens trimMaxTokensHint language languageHint save saving titleSetup title
    providerHelp tabs.provider tabs.models tabs.context tabs.language tabs.support
    support.title setupHint apiKey apiKeyStored endpoint openaiKey openaiKeyHint cancel`,
  newProject: `title name client description parentFolder browse willBeCreatedAt liveOutput
    connecting creating create close cancel`,
  start: 'title lead fromScratch fromScratchHint takeover takeoverHint cancel',
  settingsView: `title back close searchPlaceholder placeholderSubtitle placeholderBody
    groups.general groups.agent groups.system sections.account sections.team
    sections.appearance sections.language sections.models sections.context
    sections.connections sections.editor sections.support sections.about sections.security
    models.subtitle models.keysHeading models.keysSubtitle models.keysSubtitleFile models.overridesHeading
    models.recommended models.alternate models.advanced models.customOption support.subtitle`,
  connections: `title lead signInGithubTitle signInGithubHint signInGithubDisabledTitle
    signInGhostComingSoon edit editAria loading emptyHint integrations.heading
    integrations.subtitle integrations.loading integrations.empty integrations.available
    integrations.connected integrations.comingSoon integrations.comingSoonHint
    integrations.configure integrations.reconfigure integrations.disconnect
    integrations.cancel integrations.trackerKind integrations.vcsKind
    integrations.disconnectConfirm integrations.disconnectError advanced.toggleShow
    advanced.toggleHide advanced.description stored missing usedBy noConsumers scopes
    placeholderStored placeholderMissing pasteAria deleteAria delete save saved confirmDelete
    mcp.heading mcp.subtitle mcp.loading mcp.globalHeading mcp.projectHeading
    mcp.projectInactive mcp.globalEmpty mcp.projectEmpty mcp.add mcp.remove mcp.removeAria
    mcp.confirmRemove mcp.env mcp.disabled mcp.enabled mcp.scopeGlobal mcp.scopeProject
    addMcp.title addMcp.scopeLabel addMcp.scopeGlobal addMcp.scopeProject
    addMcp.templateHeading addMcp.customLabel addMcp.installAsLabel addMcp.installAsHint
    addMcp.customJsonLabel addMcp.customJsonHint addMcp.requiredEnvHeading
    addMcp.requiredEnvMissing addMcp.requiredEnvStored addMcp.install addMcp.installing
    addMcp.cancel addMcp.jsonInvalid addMcp.jsonNotObject addMcp.installError signInGithub
    credentialsHeading integrations.saveAll integrations.saving integrations.secretsHeading
    integrations.configHeading integrations.missingRequiredSecret integrations.savedToast
    advanced.heading required saving close tabs.credentials tabs.mcp mcp.globalHint
    mcp.projectHint mcp.transport mcp.command mcp.url mcp.args mcp.toggleDisable
    mcp.toggleEnable addMcp.openCredentials cancel leadFile leadPlain mcp.envEditHintKeyring
    mcp.envEditHintFile addMcp.templateNotSelected`,
  projectIntegrations: `title tabs.tracker tabs.vcs tabs.llm loading loadFailed provider chooseProvider
    preview stubWarning storedGlobally manageInConnections overwrite envName overwriting optional
    cancelOverwrite placeholderStored close save saving saved`,
  takeover: 'title name client repo or localPath preset presetAuto scanning scaffold cancel',
};

const PLACEHOLDER_NAMES = `version provider count project name feedback role floor email ticket
  delivered lines message code path command`;

const words = (text: string) => text.split(/\s+/).filter(Boolean);

const inventoryKeys = Object.entries(INVENTORY).flatMap(([section, keys]) =>
  words(keys).map((key) => `${section}.${key}`),
);

/** Every text of a tree by its dotted key. */
function flatten(tree: object, prefix = ''): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix + name;
    if (value !== null && typeof value === 'object') {
      for (const entry of flatten(value, `${key}.`)) out.set(...entry);
    } else {
      out.set(key, value);
    }
  }
  return out;
}

const placeholders = (text: string) =>
  [...text.matchAll(/\{\{\s*([^}\s]+)\s*\}\}/g)].map((m) => m[1] ?? '').sort();

const tables = { en: flatten(en), es: flatten(es) };

describe('language tables', () => {
  it('hold exactly the key inventory in 26 sections', () => {
    expect(Object.keys(en)).toHaveLength(26);
    expect([...tables.en.keys()].sort()).toEqual([...inventoryKeys].sort());
  });

  it('hold the same keys in both languages, each a non-empty text with the same placeholders', () => {
    expect([...tables.es.keys()].sort()).toEqual([...tables.en.keys()].sort());
    for (const [key, english] of tables.en) {
      const spanish = tables.es.get(key);
      expect.soft(typeof english === 'string' && english.trim() !== '', key).toBe(true);
      expect.soft(typeof spanish === 'string' && spanish.trim() !== '', key).toBe(true);
      expect
        .soft(placeholders(String(spanish)), `placeholders of ${key}`)
        .toEqual(placeholders(String(english)));
    }
  });

  it('use exactly the documented placeholder names', () => {
    const used = new Set([...tables.en.values()].flatMap((text) => placeholders(String(text))));
    expect([...used].sort()).toEqual(words(PLACEHOLDER_NAMES).sort());
  });

  it('leave the default-only keys out of both languages', () => {
    for (const key of Object.keys(DEFAULT_ONLY_TEXTS)) {
      expect(tables.en.has(key), key).toBe(false);
      expect(tables.es.has(key), key).toBe(false);
    }
  });

  it.each([
    ['app.sunset.minVersion', 'minimum supported version: {{version}}', 'versión mínima soportada: {{version}}'],
    ['sidebar.statusUnreachable', 'backend unreachable', 'backend no accesible'],
    ['home.justNow', 'just now', 'hace un momento'],
    ['home.monthsAgo', '{{count}}mo ago', 'hace {{count}}mo'],
    ['home.phases.epics_and_stories', 'Epics & stories', 'Épicas e historias'],
    ['composer.placeholderChat', 'Ask {{project}} anything…', 'Pregúntale a {{project}} lo que quieras…'],
    ['approval.waitingForRole', 'Waiting for {{role}} approval', 'Esperando aprobación de {{role}}'],
    [
      'approval.foundBelowFloor',
      'found — all below the {{floor}} block threshold, so the gate passed. Review before approving:',
      'encontradas — todas por debajo del umbral de bloqueo {{floor}}, así que la puerta pasó. Revisa antes de aprobar:',
    ],
    [
      'signin.opening',
      'Opening browser… finish sign-in there to come back here.',
      'Abriendo el navegador… termina el inicio de sesión allí para regresar aquí.',
    ],
    [
      'account.preferences.telemetryHint',
      'Honors KESTROVA_TELEMETRY=off and the global opt-out switch.',
      'Respeta KESTROVA_TELEMETRY=off y el interruptor global de telemetría.',
    ],
    [
      'settings.support.diagnosticsTicket',
      'Ticket {{ticket}} — delivered to {{delivered}}.',
      'Ticket {{ticket}} — entregado a {{delivered}}.',
    ],
    ['settingsView.searchPlaceholder', 'Search settings…', 'Buscar ajustes…'],
    ['connections.placeholderStored', '•••••••• (overwrite to change)', '•••••••• (sobrescribe para cambiar)'],
    ['connections.noConsumers', 'reserved', 'reservada'],
    ['connections.mcp.confirmRemove', 'Remove MCP server {{name}}?', '¿Eliminar el servidor MCP {{name}}?'],
    ['connections.addMcp.jsonInvalid', "That's not valid JSON.", 'El JSON no es válido.'],
    ['home.minutesAgo', '{{count}}m ago', 'hace {{count}}m'],
    ['composer.placeholderTerminal', 'Run a shell command…', 'Ejecuta un comando de shell…'],
    ['account.signedInAs', 'Signed in as {{email}}', 'Sesión iniciada como {{email}}'],
    [
      'account.preferences.saveError',
      'Could not save preferences. Try again.',
      'No se pudieron guardar las preferencias. Inténtalo de nuevo.',
    ],
    ['settings.support.feedbackTicket', 'Thanks — ticket {{ticket}}.', 'Gracias — ticket {{ticket}}.'],
    [
      'settings.compactionTriggerHint',
      'Anthropic server-side; min 50000, default 100000',
      'server-side de Anthropic; mínimo 50000, por defecto 100000',
    ],
    [
      'connections.integrations.disconnectError',
      'Could not disconnect: {{message}}',
      'No se pudo desconectar: {{message}}',
    ],
    ['connections.addMcp.installError', 'Install failed: {{message}}', 'Falló la instalación: {{message}}'],
    ['connections.cancel', 'Cancel', 'Cancelar'],
  ])('carry %s word for word', (key, english, spanish) => {
    expect(tables.en.get(key)).toBe(english);
    expect(tables.es.get(key)).toBe(spanish);
  });
});
