// The interface's one Markdown renderer: CommonMark with GitHub's tables,
// strikethrough, task lists, autolinks and footnotes. Raw HTML shows as text.

import { Fragment, memo, useMemo, type ComponentProps } from 'react';
import ReactMarkdown, { type Components, type UrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { markdownChunks } from './splitMarkdown';
import { markdownUrlTransform } from './urlRules';
import './markdown.css';

// Module-level so that memoised renders see the same plugin list and components.
const REMARK_PLUGINS = [remarkGfm];

function LinkedImage({ node: _node, src, alt, ...rest }: ComponentProps<'img'> & { node?: unknown }) {
  return (
    <a href={src} target="_blank" rel="noreferrer" className="md__image-link">
      <img src={src} alt={alt} {...rest} className="md__image" />
    </a>
  );
}

const COMPONENTS: Components = { img: LinkedImage };

const transforms = new Map<string, UrlTransform>();
function transformFor(slug: string | null, baseDir = ''): UrlTransform {
  const key = `${slug ?? ''}\n${baseDir}`;
  let transform = transforms.get(key);
  if (!transform) {
    transform = markdownUrlTransform(slug, baseDir);
    transforms.set(key, transform);
  }
  return transform;
}

export interface MarkdownViewProps {
  children: string;
  /** The project whose relative images the text may show, or null. */
  slug: string | null;
  /** The project folder the shown document lives in; its relative images start there. */
  baseDir?: string;
}

/** Rendered Markdown without a wrapper; re-renders only when its text or project changes. */
const MarkdownBody = memo(function MarkdownBody({ children, slug, baseDir }: MarkdownViewProps) {
  return (
    <ReactMarkdown remarkPlugins={REMARK_PLUGINS} components={COMPONENTS} urlTransform={transformFor(slug, baseDir)}>
      {children}
    </ReactMarkdown>
  );
});

export const MarkdownView = memo(function MarkdownView({ children, slug, baseDir }: MarkdownViewProps) {
  return (
    <div className="md">
      <MarkdownBody slug={slug} baseDir={baseDir}>
        {children}
      </MarkdownBody>
    </div>
  );
});

/**
 * Markdown that grows while it streams: settled blocks are parsed once and
 * only the last one again as text arrives. Same output as `MarkdownView`.
 */
export const StreamingMarkdownView = memo(function StreamingMarkdownView({ children, slug }: MarkdownViewProps) {
  const chunks = useMemo(() => markdownChunks(children), [children]);
  return (
    <div className="md">
      {chunks.map((chunk, index) => (
        // Chunks never move: index keys keep every settled one mounted.
        <Fragment key={index}>
          {index > 0 && '\n'}
          <MarkdownBody slug={slug}>{chunk}</MarkdownBody>
        </Fragment>
      ))}
    </div>
  );
});
