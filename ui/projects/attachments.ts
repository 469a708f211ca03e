// Bringing files attached in the composer into the active project: a
// requirements document is imported into the PRD, anything else is uploaded.
// Every file goes on its own; a failure stays on that file's pending row.

import { orchestratorApi, projectIntakeApi, type PrdImportAnswer, type PrdImportMode, type ProjectStatus, type UploadAnswer } from '../api';
import { captureEvent } from '../telemetry';
import { messageOf } from '../shared';

export const PRD_EXTENSIONS: readonly string[] = ['.md', '.markdown', '.txt', '.docx', '.pdf'];

export interface PendingAttachment {
  id: string;
  name: string;
  size: number;
  pending: boolean;
  status: string;
}

/** The part of a name from its last "." on, lower-cased; "" without one. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot === -1 ? '' : name.slice(dot).toLowerCase();
}

export const isRequirementsDocument = (name: string) => PRD_EXTENSIONS.includes(fileExtension(name));

/** Merge into a PRD phase that has started; otherwise (or without an answer) replace. */
export function prdImportMode(status: ProjectStatus | null): PrdImportMode {
  const prd = status?.phases?.find((entry) => entry.phase === 'prd');
  return prd?.status && prd.status !== 'pending' ? 'merge' : 'replace';
}

export function pendingAttachmentId(name: string, now = Date.now(), random = Math.random): string {
  const suffix = Array.from({ length: 8 }, () => Math.floor(random() * 36).toString(36)).join('');
  return `${now}_${suffix}_${name}`;
}

export function importNote(name: string, answer: PrdImportAnswer): string {
  return `📄 Imported \`${name}\` into the project's PRD (${answer.mode ?? ''}). PRD phase → \`${answer.phase?.status ?? ''}\`.`;
}

export function uploadNote(file: Pick<File, 'name' | 'type'>, answer: UploadAnswer): string {
  const stored = answer.rel_path;
  if (!stored) return `📎 Attached \`${file.name}\`.`;
  if (file.type.startsWith('image/')) return `🖼 Attached \`${file.name}\` → \`${stored}\``;
  return `📎 Attached \`${file.name}\` → \`${stored}\` (read with the agent's \`read_file\` tool).`;
}

export interface AttachmentHandlers {
  /** New rows, all "uploading…", before any request starts. */
  add(rows: PendingAttachment[]): void;
  remove(id: string): void;
  fail(id: string, message: string): void;
  /** An assistant note (markdown) for the conversation. */
  note(text: string): void;
}

export interface AttachmentClient {
  status(slug: string): Promise<ProjectStatus>;
  importPrd(slug: string, file: File, mode: PrdImportMode): Promise<PrdImportAnswer>;
  upload(slug: string, file: File): Promise<UploadAnswer>;
}

export const attachmentClient: AttachmentClient = {
  status: (slug) => orchestratorApi.status(slug),
  importPrd: (slug, file, mode) => projectIntakeApi.importPrd(slug, file, { mode, autoApprove: false }),
  upload: (slug, file) => projectIntakeApi.uploadAttachment(slug, file, { purpose: 'attachment' }),
};

async function bringIn(slug: string, file: File, client: AttachmentClient): Promise<string> {
  const ext = fileExtension(file.name);
  if (isRequirementsDocument(file.name)) {
    const status = await client.status(slug).catch(() => null);
    const answer = await client.importPrd(slug, file, prdImportMode(status));
    captureEvent('prd_imported', {
      slug,
      ext,
      mode: answer.mode ?? null,
      status: answer.phase?.status ?? null,
      from: 'composer',
    });
    return importNote(file.name, answer);
  }
  const answer = await client.upload(slug, file);
  captureEvent('attachment_uploaded', { slug, ext, content_type: file.type || null, size: file.size });
  return uploadNote(file, answer);
}

/** Imports or uploads every file at once; resolves when all have finished. */
export async function attachFiles(
  slug: string,
  files: readonly File[],
  handlers: AttachmentHandlers,
  client: AttachmentClient = attachmentClient,
): Promise<void> {
  const rows = files.map((file) => ({
    file,
    row: { id: pendingAttachmentId(file.name), name: file.name, size: file.size, pending: true, status: 'uploading…' },
  }));
  handlers.add(rows.map(({ row }) => row));
  await Promise.all(
    rows.map(async ({ file, row }) => {
      try {
        handlers.note(await bringIn(slug, file, client));
        handlers.remove(row.id);
      } catch (error) {
        handlers.fail(row.id, messageOf(error));
      }
    }),
  );
}
