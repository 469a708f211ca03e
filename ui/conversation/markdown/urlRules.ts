// Where links and images in rendered Markdown may point. Only relative
// addresses and the web, irc, mail and xmpp schemes survive; a project's
// relative images load from its raw-artifact address.

import { defaultUrlTransform, type UrlTransform } from 'react-markdown';
import { orchestratorApi } from '../../api';

/** Image sources that are already addresses of their own and never project paths. */
const ABSOLUTE_IMAGE = /^(?:https?:|data:|blob:|file:)/i;

/** The parser hands sources percent-encoded; the backend wants the file's own path. */
function projectPath(url: string): string {
  try {
    return decodeURI(url);
  } catch {
    return url;
  }
}

/** `relative` read from the folder `baseDir`, with "." and ".." segments worked out. */
function fromFolder(baseDir: string, relative: string): string {
  const parts: string[] = baseDir.split('/').filter((part) => part !== '' && part !== '.');
  for (const part of relative.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..' && parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop();
    else parts.push(part);
  }
  return parts.join('/');
}

/**
 * The address an image source loads from: a project path becomes the
 * raw-artifact address. A leading "/" starts at the project folder; other
 * paths start at `baseDir`, the folder of the document being shown (the
 * project folder when there is none).
 */
export function imageSource(src: string, slug: string | null, baseDir = ''): string {
  if (!slug || ABSOLUTE_IMAGE.test(src)) return src;
  const path = src.startsWith('/') ? src.slice(1) : fromFolder(baseDir, src.startsWith('./') ? src.slice(2) : src);
  return orchestratorApi.artifactRawUrl(slug, projectPath(path));
}

/** What following a link in rendered Markdown does. */
export type LinkTarget =
  /** A web address: opened outside the app. */
  | { kind: 'web'; url: string }
  /** A file of the project, by its path from the project folder: shown in the viewer. */
  | { kind: 'file'; path: string }
  /** Another scheme the safe-scheme rule kept (mail, chat): left to the system. */
  | { kind: 'system' }
  /** Nowhere: in-page anchors, paths out of the project, emptied addresses. */
  | { kind: 'none' };

const WEB = /^https?:/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/**
 * Where a link of a document in the folder `baseDir` leads. Relative paths
 * start at that folder, a leading "/" at the project folder; the query and
 * fragment are not part of the file.
 */
export function linkTarget(href: string, baseDir = ''): LinkTarget {
  if (href === '' || href.startsWith('#') || href.startsWith('//')) return { kind: 'none' };
  if (WEB.test(href)) return { kind: 'web', url: href };
  if (SCHEME.test(href)) return { kind: 'system' };
  const bare = href.replace(/[?#].*$/, '');
  if (bare === '') return { kind: 'none' };
  const path = bare.startsWith('/') ? fromFolder('', bare) : fromFolder(baseDir, bare);
  if (path === '' || path === '..' || path.startsWith('../')) return { kind: 'none' };
  return { kind: 'file', path: projectPath(path) };
}

/** react-markdown's safe-scheme rule, after the image rule above. */
export function markdownUrlTransform(slug: string | null, baseDir = ''): UrlTransform {
  return (url, key, node) =>
    defaultUrlTransform(key === 'src' && node.tagName === 'img' ? imageSource(url, slug, baseDir) : url);
}
