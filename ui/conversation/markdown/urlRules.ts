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

/** The address an image source loads from: a project path becomes the raw-artifact address. */
export function imageSource(src: string, slug: string | null): string {
  if (!slug || ABSOLUTE_IMAGE.test(src)) return src;
  let path = src.startsWith('./') ? src.slice(2) : src;
  if (path.startsWith('/')) path = path.slice(1);
  return orchestratorApi.artifactRawUrl(slug, projectPath(path));
}

/** react-markdown's safe-scheme rule, after the image rule above. */
export function markdownUrlTransform(slug: string | null): UrlTransform {
  return (url, key, node) => defaultUrlTransform(key === 'src' && node.tagName === 'img' ? imageSource(url, slug) : url);
}
