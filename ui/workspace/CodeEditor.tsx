// The file viewer's text editor: CodeMirror with line numbers, syntax
// highlighting picked by file name, search and undo history. Loaded on demand,
// so none of it is in the start-up bundle.

import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import {
  bracketMatching,
  HighlightStyle,
  indentOnInput,
  indentUnit,
  LanguageDescription,
  syntaxHighlighting,
} from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, type Text } from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { useEffect, useRef } from 'react';

export interface CodeEditorProps {
  /** Picks the language; the editor starts over when it changes. */
  path: string;
  /** The document at mount; later changes of this prop are not applied. */
  initial: string | Text;
  onChange: (doc: Text) => void;
  /** Ctrl+S / Cmd+S, with the web view's own handling suppressed. */
  onSave: () => void;
}

const highlight = HighlightStyle.define([
  { tag: [tags.keyword, tags.controlKeyword, tags.moduleKeyword, tags.operatorKeyword], color: '#c4a7ff' },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: '#a3e635' },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], color: '#fbbf24' },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: '#6b6876', fontStyle: 'italic' },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], color: '#7dd3fc' },
  { tag: [tags.typeName, tags.className, tags.namespace], color: '#f0abfc' },
  { tag: [tags.propertyName, tags.attributeName], color: '#93c5fd' },
  { tag: [tags.tagName, tags.heading], color: '#f9a8d4', fontWeight: '600' },
  { tag: [tags.link, tags.url], color: '#7dd3fc', textDecoration: 'underline' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: '700' },
  { tag: tags.invalid, color: '#f87171' },
]);

const theme = EditorView.theme(
  {
    '&': { height: '100%', backgroundColor: 'var(--surface-1)', color: 'var(--text)', fontSize: '13px' },
    '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.55' },
    '.cm-gutters': { backgroundColor: 'var(--surface-1)', color: 'var(--text-3)', border: 'none' },
    '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--violet-tint-6)' },
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': {
      backgroundColor: 'var(--violet-tint-14)',
    },
    '.cm-cursor': { borderLeftColor: 'var(--violet-soft)' },
    '.cm-panels': { backgroundColor: 'var(--surface-2)', color: 'var(--text)' },
    '.cm-searchMatch': { backgroundColor: 'rgb(250 204 21 / 0.18)' },
  },
  { dark: true },
);

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export default function CodeEditor({ path, initial, onChange, onSave }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef({ initial, onChange, onSave });
  latest.current = { initial, onChange, onSave };

  useEffect(() => {
    const language = new Compartment();
    const save = () => {
      latest.current.onSave();
      return true;
    };
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: latest.current.initial,
        extensions: [
          lineNumbers(),
          highlightActiveLineGutter(),
          highlightSpecialChars(),
          history(),
          drawSelection(),
          indentOnInput(),
          bracketMatching(),
          highlightActiveLine(),
          highlightSelectionMatches(),
          search({ top: true }),
          syntaxHighlighting(highlight),
          EditorState.tabSize.of(2),
          indentUnit.of('  '),
          keymap.of([
            { key: 'Ctrl-s', run: save, preventDefault: true },
            { key: 'Meta-s', run: save, preventDefault: true },
            ...defaultKeymap,
            ...historyKeymap,
            ...searchKeymap,
            indentWithTab,
          ]),
          EditorView.contentAttributes.of({
            spellcheck: 'false',
            autocorrect: 'off',
            autocapitalize: 'off',
            'aria-label': `Edit ${path}`,
          }),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc);
          }),
          language.of([]),
          theme,
        ],
      }),
    });
    // Languages load on demand too; the text is editable meanwhile.
    let live = true;
    LanguageDescription.matchFilename(languages, baseName(path))
      ?.load()
      .then(
        (support) => live && view.dispatch({ effects: language.reconfigure(support) }),
        () => {},
      );
    return () => {
      live = false;
      view.destroy();
    };
  }, [path]);

  return <div className="code-editor" ref={host} data-testid="code-editor" data-path={path} />;
}
