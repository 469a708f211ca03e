/** A local id: up to 8 base-36 digits of a random fraction. */
export function randomId(random: () => number = Math.random): string {
  return random().toString(36).slice(2, 10) || '0';
}

export type IdSource = () => string;
