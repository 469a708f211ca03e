import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { i18n } from './instance';
import { lookupOptions, type Translate } from './translate';

// Hoisted so the hook sees the same options object on every render.
const HOOK_OPTIONS = { i18n };

/**
 * The lookup for components: same signature as `t`, and the component redraws
 * with the new texts as soon as the language changes.
 */
export function useT(): Translate {
  const { t: fixedT } = useTranslation('translation', HOOK_OPTIONS);
  return useCallback<Translate>(
    (key, values, defaultText) => fixedT(key, lookupOptions(key, values, defaultText)),
    [fixedT],
  );
}
