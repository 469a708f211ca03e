import { describe, expect, it, vi } from 'vitest';
import type { ProjectStatus } from '../api';
import { attachFiles, isRequirementsDocument, prdImportMode, type AttachmentClient } from './attachments';

const captureEvent = vi.hoisted(() => vi.fn());
vi.mock('../telemetry', async (original) => ({ ...(await original<typeof import('../telemetry')>()), captureEvent }));

describe('import or upload', () => {
  it.each([
    ['notes.MD', true],
    ['spec.v2.pdf', true],
    ['README', false],
    ['diagram.png', false],
  ])('%j is a requirements document: %s', (name, yes) => expect(isRequirementsDocument(name)).toBe(yes));

  it.each<[ProjectStatus | null, string]>([
    [null, 'replace'],
    [{ phases: [] }, 'replace'],
    [{ phases: [{ phase: 'prd', status: 'pending' }] }, 'replace'],
    [{ phases: [{ phase: 'prd' }] }, 'replace'],
    [{ phases: [{ phase: 'intake', status: 'done' }, { phase: 'prd', status: 'in_progress' }] }, 'merge'],
  ])('status %j imports with mode %s', (status, mode) => expect(prdImportMode(status)).toBe(mode));

  it('handles every file on its own: imports, uploads, and keeps a failed row', async () => {
    const client: AttachmentClient = {
      status: vi.fn(async () => Promise.reject(new Error('down'))),
      importPrd: vi.fn(async () => ({ mode: 'replace', phase: { status: 'awaiting_approval' } })),
      upload: vi.fn(async (_slug: string, file: File) => {
        if (file.name === 'big.zip') throw new Error('upload failed: 413');
        return { rel_path: `uploads/${file.name}` };
      }),
    };
    const handlers = { add: vi.fn(), remove: vi.fn(), fail: vi.fn(), note: vi.fn() };
    const files = [
      new File(['# PRD'], 'notes.MD'),
      new File(['x'], 'shot.png', { type: 'image/png' }),
      new File(['x'], 'big.zip'),
      new File(['x'], 'data.csv', { type: 'text/csv' }),
    ];
    await attachFiles('shop', files, handlers, client);

    const rows = handlers.add.mock.calls[0]![0] as { id: string; status: string; pending: boolean }[];
    expect(rows.map((r) => [r.status, r.pending])).toEqual(Array(4).fill(['uploading…', true]));
    expect(rows[0]!.id).toMatch(/^\d+_[0-9a-z]{8}_notes\.MD$/);
    expect(client.importPrd).toHaveBeenCalledWith('shop', files[0], 'replace');
    // Notes come in the order the files finish.
    expect(handlers.note.mock.calls.map(([text]) => text).sort()).toEqual([
      "📄 Imported `notes.MD` into the project's PRD (replace). PRD phase → `awaiting_approval`.",
      "📎 Attached `data.csv` → `uploads/data.csv` (read with the agent's `read_file` tool).",
      '🖼 Attached `shot.png` → `uploads/shot.png`',
    ].sort());
    expect(handlers.remove.mock.calls.map(([id]) => id).sort()).toEqual([rows[0]!.id, rows[1]!.id, rows[3]!.id].sort());
    expect(handlers.fail).toHaveBeenCalledWith(rows[2]!.id, 'upload failed: 413');
    expect(captureEvent).toHaveBeenCalledWith('prd_imported', { slug: 'shop', ext: '.md', mode: 'replace', status: 'awaiting_approval', from: 'composer' });
    expect(captureEvent).toHaveBeenCalledWith('attachment_uploaded', { slug: 'shop', ext: '.png', content_type: 'image/png', size: 1 });
  });
});
