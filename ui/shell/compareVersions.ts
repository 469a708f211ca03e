/**
 * Orders two version texts: −1 when `a` is lower, 1 when higher, else 0.
 * Anything from the first "-" on is ignored (so pre-releases equal their
 * release), pieces are split at "." and a piece that is not a number counts
 * as 0 ("v0" included); a missing piece counts as 0.
 */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const pieces = (version: string) =>
    (version.split('-')[0] ?? '').split('.').map((piece) => {
      const n = Number(piece);
      return Number.isFinite(n) ? n : 0;
    });
  const left = pieces(a);
  const right = pieces(b);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}
