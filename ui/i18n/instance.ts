import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { detectStartupLanguage } from './detect';
import { FALLBACK_LANGUAGE } from './languages';
import { en } from './locales/en';
import { es } from './locales/es';

/**
 * The one i18next instance of the interface. It is set up when this module is
 * first imported, synchronously and with every text bundled, so the language
 * is settled before the first screen draws.
 */
export const i18n = i18next.createInstance();

void i18n.use(initReactI18next).init({
  resources: {
    en: { translation: en },
    es: { translation: es },
  },
  lng: detectStartupLanguage(),
  fallbackLng: FALLBACK_LANGUAGE,
  ns: ['translation'],
  defaultNS: 'translation',
  initAsync: false,
  returnNull: false,
  // One namespace only: a colon in a key is part of the key, and a missing key
  // comes back whole.
  nsSeparator: false,
  // Texts are plain text; React escapes whatever it renders.
  interpolation: { escapeValue: false },
  // Resources are bundled, so a component never has to wait for them.
  react: { useSuspense: false },
});
