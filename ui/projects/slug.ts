// The slug rule: a project's folder name and, by the backend's matching rule,
// its identity. Only a–z and 0–9 survive; every other run becomes one hyphen.

export function slugFromName(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
}
