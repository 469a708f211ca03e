// Where a new or cloned project lands on disk, from a parent folder and the
// folder's own name, in the parent's path style (Windows drive or POSIX).

const DRIVE_ABSOLUTE = /^[A-Za-z]:[\\/]/;

export function isDriveAbsolute(path: string): boolean {
  return DRIVE_ABSOLUTE.test(path);
}

/** True for a POSIX absolute path or a drive-absolute one. */
export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || isDriveAbsolute(path);
}

/** The full folder path, or null when either part is empty. */
export function creationTargetPath(parent: string, segment: string): string | null {
  if (segment === '' || parent === '') return null;
  if (isDriveAbsolute(parent)) return `${parent.replace(/[\\/]+$/, '')}\\${segment}`;
  return `${parent.replace(/\/$/, '')}/${segment}`;
}

/**
 * The folder a clone gets: the address's last non-empty "/" piece once a final
 * ".git" (any case) is removed. A trailing "/" keeps ".git": only its empty
 * piece is dropped.
 */
export function repositoryName(address: string): string {
  const pieces = address.trim().replace(/\.git$/i, '').split('/').filter((piece) => piece !== '');
  return pieces.at(-1) ?? '';
}
