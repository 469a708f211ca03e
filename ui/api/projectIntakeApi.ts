// Client for bringing material into a project (requirements documents,
// uploads) and for its gate, tracker and model-provider operations. Every
// slug and gate is percent-encoded.

import { jsonInit, request, requestNamed } from './request';
import type { IntakeGateApprovalOptions } from './types/gate';
import type { PrdImportAnswer, PrdImportOptions, UploadAnswer, UploadOptions } from './types/project';
import type { ProjectLlmConfig, ProjectLlmConfigUpdate } from './types/settings';
import { enc } from './url';

const project = (slug: string) => `/api/orchestrator/projects/${enc(slug)}`;

const flag = (value: boolean | undefined) => (value ? 'true' : 'false');

// No Content-Type of our own: the form encoding supplies it with its boundary.
const multipart = (form: FormData, signal?: AbortSignal): RequestInit => ({ method: 'POST', body: form, signal });

export const projectIntakeApi = {
  importPrd: (slug: string, file: File, options: PrdImportOptions = {}, signal?: AbortSignal) => {
    const form = new FormData();
    form.append('file', file);
    form.append('mode', options.mode ?? 'replace');
    form.append('auto_approve', flag(options.autoApprove));
    return request<PrdImportAnswer>(`${project(slug)}/prd:import`, multipart(form, signal));
  },

  supportedPrdFormats: (signal?: AbortSignal) =>
    request<unknown>('/api/orchestrator/prd-import/supported', { signal }),

  uploadAttachment: (slug: string, file: File, options: UploadOptions = {}, signal?: AbortSignal) => {
    const purpose = options.purpose ?? 'attachment';
    const form = new FormData();
    form.append('file', file);
    form.append('purpose', purpose);
    if (purpose === 'prd') {
      form.append('mode', options.mode ?? 'replace');
      form.append('auto_approve', flag(options.autoApprove));
    }
    return request<UploadAnswer>(`${project(slug)}/uploads`, multipart(form, signal));
  },

  uploadExtensions: (signal?: AbortSignal) =>
    request<unknown>('/api/orchestrator/uploads/extensions', { signal }),

  getGate: (slug: string, gate: string, signal?: AbortSignal) =>
    request<unknown>(`${project(slug)}/gates/${enc(gate)}`, { signal }),

  /** `role` defaults to "architect"; the other fields are sent only when given. */
  approveGate: (slug: string, gate: string, options: IntakeGateApprovalOptions = {}, signal?: AbortSignal) =>
    request<unknown>(`${project(slug)}/gates/${enc(gate)}/approve`,
      jsonInit(
        'POST',
        {
          role: options.role ?? 'architect',
          notes: options.notes,
          user: options.user,
          artifact_path: options.artifactPath,
        },
        signal,
      ),
    ),

  pushToTracker: (slug: string, body: unknown, signal?: AbortSignal) =>
    request<unknown>(`${project(slug)}/tracker:push`, jsonInit('POST', body, signal)),

  getTrackerSync: (slug: string, signal?: AbortSignal) =>
    request<unknown>(`${project(slug)}/tracker:sync`, { signal }),

  // The model-provider operations fail in their own words ("setProjectLlmConfig failed (…)").
  getProjectLlmConfig: (slug: string, signal?: AbortSignal) =>
    requestNamed<ProjectLlmConfig>('getProjectLlmConfig', `${project(slug)}/llm`, { signal }),

  setProjectLlmConfig: (slug: string, config: ProjectLlmConfigUpdate, signal?: AbortSignal) =>
    requestNamed<unknown>('setProjectLlmConfig', `${project(slug)}/llm`, jsonInit('PUT', config, signal)),

  clearProjectLlmConfig: (slug: string, signal?: AbortSignal) =>
    requestNamed<unknown>('clearProjectLlmConfig', `${project(slug)}/llm`, { method: 'DELETE', signal }),
};
