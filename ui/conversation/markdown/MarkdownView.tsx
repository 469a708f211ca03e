// The interface's one Markdown renderer: CommonMark with GitHub's tables,
// strikethrough, task lists, autolinks and footnotes. Raw HTML shows as text.

import { Fragment, memo, useMemo, type ComponentProps, type MouseEvent } from 'react';
import ReactMarkdown, { type Components, type UrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { openExternal } from '../../account';
import { backendBaseUrl } from '../../api';
import { markdownChunks } from './splitMarkdown';
import { linkTarget, markdownUrlTransform } from './urlRules';
import './markdown.css';

// Module-level so that memoised renders see the same plugin list and components.
const REMARK_PLUGINS = [remarkGfm];

/** Opens a web address outside the app; a refusal leaves the page as it is. */
function openOutside(event: MouseEvent, url: string) {
  event.preventDefault();
  openExternal(url).catch(() => undefined);
}

function LinkedImage({ node: _node, src, alt, ...rest }: ComponentProps<'img'> & { node?: unknown }) {
  const web = src !== undefined && linkTarget(src).kind === 'web';
  // The backend's own pictures go with the app's Origin, as all its requests do: it refuses
  // anonymous loads from other sites. Pictures elsewhere load as plain images.
  const own = src !== undefined && src.startsWith(`${backendBaseUrl}/`);
  return (
    <a
      href={src}
      target="_blank"
      rel="noreferrer"
      className="md__image-link"
      onClick={(event) => (web ? openOutside(event, src) : event.preventDefault())}
    >
      <img src={src} alt={alt} crossOrigin={own ? 'anonymous' : undefined} {...rest} className="md__image" />
    </a>
  );
}

/**
 * Links never take the app itself anywhere: web addresses open outside it,
 * project files in the viewer (when `onOpenPath` is given), mail and the like
 * go to the system, and anything else stays a label.
 */
function linkComponent(baseDir: string, onOpenPath?: (path: string) => void) {
  return function MarkdownLink({ node: _node, href = '', children, ...rest }: ComponentProps<'a'> & { node?: unknown }) {
    const target = linkTarget(href, baseDir);
    const follow = (event: MouseEvent) => {
      if (target.kind === 'system') return;
      if (target.kind === 'web') return openOutside(event, target.url);
      event.preventDefault();
      if (target.kind === 'file') onOpenPath?.(target.path);
    };
    return (
      <a
        {...rest}
        href={href}
        onClick={follow}
        onAuxClick={(event) => target.kind !== 'system' && event.preventDefault()}
        {...(target.kind === 'web' || target.kind === 'system' ? { target: '_blank', rel: 'noreferrer' } : {})}
      >
        {children}
      </a>
    );
  };
}

const components = new Map<string, Components>();
function componentsFor(baseDir = '', onOpenPath?: (path: string) => void): Components {
  // Kept per folder only without a handler; a handler's components live with its render.
  if (onOpenPath) return { img: LinkedImage, a: linkComponent(baseDir, onOpenPath) };
  let found = components.get(baseDir);
  if (!found) {
    found = { img: LinkedImage, a: linkComponent(baseDir) };
    components.set(baseDir, found);
  }
  return found;
}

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
  /** The project folder the shown document lives in; its relative images and links start there. */
  baseDir?: string;
  /** Shows a project file a relative link names; without it such links do nothing. */
  onOpenPath?: (path: string) => void;
}

/** Rendered Markdown without a wrapper; re-renders only when its text, project or handler changes. */
const MarkdownBody = memo(function MarkdownBody({ children, slug, baseDir, onOpenPath }: MarkdownViewProps) {
  const components = useMemo(() => componentsFor(baseDir, onOpenPath), [baseDir, onOpenPath]);
  return (
    <ReactMarkdown remarkPlugins={REMARK_PLUGINS} components={components} urlTransform={transformFor(slug, baseDir)}>
      {children}
    </ReactMarkdown>
  );
});

export const MarkdownView = memo(function MarkdownView({ children, slug, baseDir, onOpenPath }: MarkdownViewProps) {
  return (
    <div className="md">
      <MarkdownBody slug={slug} baseDir={baseDir} onOpenPath={onOpenPath}>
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
