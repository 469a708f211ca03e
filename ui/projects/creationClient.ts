// The requests the creation and takeover dialogs make. Collected behind one
// interface so that the dialogs can be shown with made-up answers in tests.

import {
  creationApi,
  orchestratorApi,
  type CreationRequest,
  type PresetRecord,
  type ProjectRecord,
  type TakeoverAnswer,
  type TakeoverParams,
} from '../api';
import { invoke } from '../shared';
import { runCreationStream, type CreationResult } from './runCreation';

export interface CreationClient {
  /** The default parent folder; "" on any failure. */
  projectsDir(signal: AbortSignal): Promise<string>;
  /** The preset list, or the built-in default list on any failure. */
  presets(signal: AbortSignal): Promise<PresetRecord[]>;
  /** The host's folder picker; null when cancelled or unavailable. */
  pickFolder(): Promise<string | null>;
  createStream(request: CreationRequest, onLine: (line: string) => void, signal: AbortSignal): Promise<CreationResult>;
  takeover(params: TakeoverParams): Promise<TakeoverAnswer>;
  list(): Promise<ProjectRecord[]>;
}

export const DEFAULT_PRESETS: readonly PresetRecord[] = [
  {
    name: 'minimal',
    language: null,
    runtime: null,
    description: 'No stack chosen yet — Architect picks one during architecture.',
    default_mcps: [],
    default_skills: [],
  },
];

export async function fetchProjectsDir(signal: AbortSignal): Promise<string> {
  try {
    const dir: unknown = (await creationApi.systemHome(signal))?.projects_dir;
    return typeof dir === 'string' ? dir : '';
  } catch {
    return '';
  }
}

export async function fetchPresets(signal: AbortSignal): Promise<PresetRecord[]> {
  try {
    const answer: unknown = await orchestratorApi.presets(signal);
    return Array.isArray(answer) && answer.length > 0 ? (answer as PresetRecord[]) : [...DEFAULT_PRESETS];
  } catch {
    return [...DEFAULT_PRESETS];
  }
}

export async function pickFolder(): Promise<string | null> {
  try {
    const chosen = await invoke<unknown>('dialog_open', { directory: true, multiple: false });
    return typeof chosen === 'string' && chosen !== '' ? chosen : null;
  } catch {
    return null;
  }
}

export const creationClient: CreationClient = {
  projectsDir: fetchProjectsDir,
  presets: fetchPresets,
  pickFolder,
  createStream: runCreationStream,
  takeover: (params) => orchestratorApi.takeover(params),
  list: () => orchestratorApi.list({}),
};
