import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MarkdownView, StreamingMarkdownView } from './MarkdownView';
import { markdownChunks } from './splitMarkdown';
import { linkTarget } from './urlRules';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const html = (node: React.ReactElement) => {
  const { container, unmount } = render(node);
  const out = container.innerHTML;
  unmount();
  return out;
};

describe('MarkdownView rules', () => {
  it('shows raw HTML as characters', () => {
    const { container } = render(<MarkdownView slug={null}>{'Hi <script>alert(1)</script> <b>x</b>'}</MarkdownView>);
    expect(container.querySelector('script, b')).toBeNull();
    expect(container.textContent).toContain('<script>alert(1)</script>');
  });

  it.each([
    ['[x](javascript:alert(1))', ''],
    ['[x](vbscript:run)', ''],
    ['[x](HTTPS://example.com/a)', 'HTTPS://example.com/a'],
    ['[x](mailto:a@b.c)', 'mailto:a@b.c'],
    ['[x](docs/a:b)', 'docs/a:b'],
    ['[x](?q=a:b)', '?q=a:b'],
    ['[x](#top)', '#top'],
  ])('link %s points to %j', (text, href) => {
    const { container } = render(<MarkdownView slug={null}>{text}</MarkdownView>);
    expect(container.querySelector('a')!.getAttribute('href')).toBe(href);
  });

  it.each([
    ['./shots/home page.png', 'shop', 'http://127.0.0.1:8005/api/orchestrator/projects/shop/artifact-raw?path=shots%2Fhome+page.png'],
    ['/docs/a.png', 'shop', 'http://127.0.0.1:8005/api/orchestrator/projects/shop/artifact-raw?path=docs%2Fa.png'],
    ['docs/a.png', null, 'docs/a.png'],
    ['https://cdn.example.com/a.png', 'shop', 'https://cdn.example.com/a.png'],
    ['data:image/png;base64,AAAA', 'shop', ''],
    ['blob:abc', 'shop', ''],
  ])('image %s in project %s loads from %j, wrapped in a link to the same address', (src, slug, expected) => {
    const { container } = render(<MarkdownView slug={slug}>{`![shot](${src.replace(/ /g, '%20')})`}</MarkdownView>);
    const img = container.querySelector('img')!;
    const link = img.closest('a')!;
    // An emptied address is left out altogether.
    expect(img.getAttribute('src') ?? '').toBe(expected);
    expect(link.getAttribute('href') ?? '').toBe(expected);
    expect(link.getAttribute('target')).toBe('_blank');
    // The backend's pictures carry the app's Origin; others load as plain images.
    expect(img.getAttribute('crossorigin')).toBe(expected.startsWith('http://127.0.0.1:8005/') ? 'anonymous' : null);
  });

  it.each([
    ['diagram.png', 'path=_bmad-output%2Fdiagram.png'],
    ['./img/a b.png', 'path=_bmad-output%2Fimg%2Fa+b.png'],
    ['../docs/a.png', 'path=docs%2Fa.png'],
    ['/logo.png', 'path=logo.png'],
  ])('in a document of _bmad-output/, image %s loads %s', (src, query) => {
    const { container } = render(
      <MarkdownView slug="shop" baseDir="_bmad-output">{`![x](${src.replace(/ /g, '%20')})`}</MarkdownView>,
    );
    expect(container.querySelector('img')!.getAttribute('src')).toBe(
      `http://127.0.0.1:8005/api/orchestrator/projects/shop/artifact-raw?${query}`,
    );
  });
});

describe('MarkdownView links', () => {
  it.each([
    ['architecture.md', { kind: 'file', path: '_bmad-output/planning-artifacts/architecture.md' }],
    ['./epics/one.md#goals', { kind: 'file', path: '_bmad-output/planning-artifacts/epics/one.md' }],
    ['../prd.md?v=2', { kind: 'file', path: '_bmad-output/prd.md' }],
    ['/docs/a%20b.md', { kind: 'file', path: 'docs/a b.md' }],
    ['../../../outside.md', { kind: 'none' }],
    ['#top', { kind: 'none' }],
    ['//evil.example/x', { kind: 'none' }],
    ['https://example.com/a', { kind: 'web', url: 'https://example.com/a' }],
    ['mailto:a@b.c', { kind: 'system' }],
  ])('%s from a document in _bmad-output/planning-artifacts/ leads to %j', (href, expected) => {
    expect(linkTarget(href, '_bmad-output/planning-artifacts')).toEqual(expected);
  });

  it('opens project files in the viewer and web pages outside, never navigating the app', () => {
    const opened: string[] = [];
    const windowOpen = vi.spyOn(window, 'open').mockReturnValue(null);
    const { container } = render(
      <MarkdownView slug="shop" baseDir="_bmad-output" onOpenPath={(path) => opened.push(path)}>
        {'[Arch](architecture.md) [Site](https://example.com/) [Top](#top) [Out](../../x.md)'}
      </MarkdownView>,
    );
    const links = new Map([...container.querySelectorAll('a')].map((link) => [link.textContent, link]));
    const click = (name: string) => fireEvent.click(links.get(name)!);
    // fireEvent answers false when the default (the app navigating) was prevented.
    expect(click('Arch')).toBe(false);
    expect(click('Site')).toBe(false);
    expect(click('Top')).toBe(false);
    expect(click('Out')).toBe(false);
    expect(opened).toEqual(['_bmad-output/architecture.md']);
    return vi.waitFor(() => expect(windowOpen).toHaveBeenCalledWith('https://example.com/', '_blank', 'noopener,noreferrer'));
  });

  it('leaves relative links inert where no viewer is given', () => {
    const { container } = render(<MarkdownView slug="shop">{'[Arch](architecture.md)'}</MarkdownView>);
    expect(fireEvent.click(container.querySelector('a')!)).toBe(false);
  });
});

const SAMPLES: Record<string, string> = {
  paragraphs: 'One\n\nTwo **bold**\n\n\nThree',
  'tight list then paragraph': '- a\n- b\n\nAfter the list.\n',
  'loose list': '- a\n\n- b\n\n- c\n\nend',
  'ordered list with gap': '1. one\n\n2. two\n\ntext',
  'list item continued by indent': '- item\n\n  more of the item\n\nnext',
  'fenced code with blank lines': 'Before\n\n```js\nconst a = 1;\n\n\nconst b = 2;\n```\n\nAfter',
  'tilde fence with backticks inside': '~~~\n```\n\nx\n~~~\n\ny',
  'indented code': 'Para\n\n    code 1\n\n    code 2\n\nend',
  'table and quote': '| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n\n> again\n\n---\n\n# Head',
  footnotes: 'Text with a note[^1].\n\nMore.\n\n[^1]: The note.',
  'reference link': 'See [the docs][d].\n\nLater.\n\n[d]: https://example.com',
  'html block over blank lines': '<pre>\n\nraw\n</pre>\n\nafter',
  'unclosed fence while streaming': 'Intro\n\n```\ncode\n\nmore',
  'task list and strike': '- [ ] todo\n- [x] done\n\n~~gone~~ www.example.com',
};

describe('streaming split', () => {
  it.each(Object.entries(SAMPLES))('%s renders the same split as whole, at every length', (_name, text) => {
    for (let end = 1; end <= text.length; end++) {
      const part = text.slice(0, end);
      expect(html(<StreamingMarkdownView slug={null}>{part}</StreamingMarkdownView>), JSON.stringify(part)).toBe(
        html(<MarkdownView slug={null}>{part}</MarkdownView>),
      );
    }
  });

  it('cuts settled blocks and keeps lists, fences and spanning text together', () => {
    expect(markdownChunks('a\n\nb\n\nc\n')).toEqual(['a', 'b', 'c\n']);
    // The last block's first line is not finished: no cut before it yet.
    expect(markdownChunks('a\n\n2')).toEqual(['a\n\n2']);
    expect(markdownChunks('- a\n\n- b\n\nend\n')).toEqual(['- a\n\n- b', 'end\n']);
    expect(markdownChunks('```\nx\n\ny\n```\n\nz\n')).toEqual(['```\nx\n\ny\n```', 'z\n']);
    expect(markdownChunks(SAMPLES.footnotes!)).toEqual([SAMPLES.footnotes]);
  });
});
