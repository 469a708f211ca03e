import { describe, expect, it } from 'vitest';
import { fileIcon } from './fileIcon';
import { artifactDisplayName, isImagePath, isMarkdownPath } from './fileKinds';

describe('fileIcon', () => {
  it.each([
    ['README.md', '📝'],
    ['post.MDX', '📝'],
    ['md', '📝'],
    ['package.json', '⚙️'],
    ['tsconfig.jsonc', '⚙️'],
    ['ci.yml', '⚙️'],
    ['Cargo.toml', '⚙️'],
    ['main.tsx', '🟦'],
    ['vite.config.mjs', '🟦'],
    ['setup.py', '🐍'],
    ['site.scss', '🎨'],
    ['logo.SVG', '🖼'],
    ['photo.jpeg', '🖼'],
    ['install.sh', '▣'],
    ['bash', '▣'],
    ['Makefile', '·'],
    ['archive.tar.gz', '·'],
    ['.env', '·'],
    ['notes.', '·'],
  ])('%s → %s', (name, icon) => {
    expect(fileIcon(name)).toBe(icon);
  });
});

describe('artifact display names', () => {
  it.each([
    ['_bmad-output/prd.md', 'prd.md'],
    ['_bmad-output/planning-artifacts/architecture.md', 'planning-artifacts/architecture.md'],
    ['docs/getting-started.md', 'docs/getting-started.md'],
    ['x/_bmad-output/prd.md', 'x/_bmad-output/prd.md'],
    ['_bmad-outputs/prd.md', '_bmad-outputs/prd.md'],
  ])('%s → %s', (path, shown) => {
    expect(artifactDisplayName(path)).toBe(shown);
  });
});

describe('viewer kinds', () => {
  it.each([
    ['a/b.PNG', true, false],
    ['pic.avif', true, false],
    ['pic.jpg.txt', false, false],
    ['README.Markdown', false, true],
    ['notes.md', false, true],
    ['md', false, false],
  ])('%s: image %s, Markdown %s', (path, image, markdown) => {
    expect(isImagePath(path)).toBe(image);
    expect(isMarkdownPath(path)).toBe(markdown);
  });
});
