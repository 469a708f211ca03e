// Which variables a server's env editor offers.

/** A stored secret named in a value: `${NAME}`, the name not starting with a digit. */
const SECRET_REFERENCE = /\$\{([A-Za-z_][A-Za-z0-9_]*)\}/;

/**
 * The secret each value refers to first, in order, then every variable name
 * not listed yet; each name once. `API_KEY: "${OPENAI_API_KEY}"` offers
 * OPENAI_API_KEY, then API_KEY.
 */
export function variablesToEdit(env: Readonly<Record<string, string>> | undefined): string[] {
  const names: string[] = [];
  const add = (name: string) => {
    if (!names.includes(name)) names.push(name);
  };
  const entries = Object.entries(env ?? {});
  for (const [, value] of entries) {
    const reference = SECRET_REFERENCE.exec(typeof value === 'string' ? value : '');
    if (reference?.[1]) add(reference[1]);
  }
  for (const [name] of entries) add(name);
  return names;
}
