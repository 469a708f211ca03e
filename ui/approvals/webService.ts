// The address of the product's public web service, where an approval's
// review page lives. A deployment fixes it at build time (KESTROVA_WEB_URL);
// a build without it offers no review links.

export const webServiceUrl = (): string => import.meta.env.KESTROVA_WEB_URL ?? '';
