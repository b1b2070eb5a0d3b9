// The studio's editor: CodeMirror with the tune language's colouring, line
// numbers, undo and redo, search, and the compiler's lines as marks on their
// lines (the message on hover). Bundled by esbuild into web/js/editor.bundle.js
// (scripts/web-build.sh), together with the tutorial's tune, the studio's
// first source.
import { EditorState, Prec } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, highlightSpecialChars,
  drawSelection,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { syntaxHighlighting, bracketMatching } from '@codemirror/language';
import { search, searchKeymap, highlightSelectionMatches } from '@codemirror/search';
import { setDiagnostics, lintGutter } from '@codemirror/lint';
import { tuneLanguage, tuneHighlight } from './tune-language.js';
import tutorial from '../tunes/examples/tutorial.zem';

export const tutorialSource = tutorial;

// An editor in `parent` holding `text`. onChange(text) after every change of
// the text, onCursor(lineNumber) after every move of the cursor (lines from
// 1). `label` names the editor for screen readers. `keys` maps keys
// ('Mod-Enter') to the page's commands, before the editor's own.
export function createEditor({ parent, text, label, keys = {}, onChange = () => {}, onCursor = () => {} }) {
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        lineNumbers(),
        highlightActiveLineGutter(),
        highlightSpecialChars(),
        history(),
        drawSelection(),
        highlightActiveLine(),
        bracketMatching(),
        highlightSelectionMatches(),
        search({ top: true }),
        lintGutter(),
        Prec.highest(keymap.of(Object.entries(keys).map(([key, run]) => ({ key, run: () => (run(), true) })))),
        tuneLanguage,
        syntaxHighlighting(tuneHighlight),
        // Tab indents; Escape then Tab leaves the editor (CodeMirror's way).
        keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
        EditorView.contentAttributes.of({ 'aria-label': label }),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) onChange(update.state.doc.toString());
          if (update.docChanged || update.selectionSet) onCursor(lineOf(update.state));
        }),
      ],
    }),
  });
  // The page's tests reach the view here.
  parent.editorView = view;
  return new Editor(view);
}

function lineOf(state) {
  return state.doc.lineAt(state.selection.main.head).number;
}

class Editor {
  constructor(view) {
    this.view = view;
  }

  get text() {
    return this.view.state.doc.toString();
  }

  // Replaces the whole text (another file, a shared link): one undo step.
  setText(text) {
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
  }

  get cursorLine() {
    return lineOf(this.view.state);
  }

  // Marks `problems` ({line, severity: 'error' | 'warning', message}; line 0
  // for one about the whole file, shown on the first line).
  mark(problems) {
    const { doc } = this.view.state;
    const diagnostics = problems.map(({ line, severity, message }) => {
      const at = doc.line(Math.min(Math.max(line, 1), doc.lines));
      return { from: at.from, to: at.to, severity, message };
    });
    this.view.dispatch(setDiagnostics(this.view.state, diagnostics));
  }

  // Puts the cursor at the start of `line` (from 1), shown, and focuses.
  goToLine(line) {
    const { doc } = this.view.state;
    const at = doc.line(Math.min(Math.max(line, 1), doc.lines));
    this.view.dispatch({ selection: { anchor: at.from }, effects: EditorView.scrollIntoView(at.from, { y: 'center' }) });
    this.view.focus();
  }

  focus() {
    this.view.focus();
  }

  get hasFocus() {
    return this.view.hasFocus;
  }
}
