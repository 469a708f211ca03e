import type { en } from './en';

/** The shape of the English tree with any text in each leaf: what every language must provide. */
type TextTree<T> = { [K in keyof T]: T[K] extends string ? string : TextTree<T[K]> };

export type LocaleTable = TextTree<typeof en>;

/** Dotted paths to the texts of a tree, e.g. `tour.slides.intro.title`. */
type LeafPaths<T, Prefix extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : LeafPaths<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

export type TableKey = LeafPaths<LocaleTable>;
