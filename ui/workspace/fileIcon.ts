// The small glyph beside a name in the Files tab.

const ICONS: ReadonlyArray<readonly [icon: string, extensions: readonly string[]]> = [
  ['📝', ['md', 'mdx']],
  ['⚙️', ['json', 'jsonc', 'yaml', 'yml', 'toml']],
  ['🟦', ['ts', 'tsx', 'js', 'jsx', 'mjs', 'cjs']],
  ['🐍', ['py']],
  ['🎨', ['css', 'scss']],
  ['🖼', ['png', 'jpg', 'jpeg', 'webp', 'gif', 'svg']],
  ['▣', ['sh', 'zsh', 'bash']],
];

export const FOLDER_ICON = '📁';

/** By the text after the last "." of the name, lower-cased; a name without "." is taken whole. */
export function fileIcon(name: string): string {
  const extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return ICONS.find(([, extensions]) => extensions.includes(extension))?.[0] ?? '·';
}
