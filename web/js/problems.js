// The compiler's lines as problems: `tune.zem:12: error: ...` is an error of
// line 12; a line that names the file only (some of the level check's) is a
// problem of the whole source (line 0). The list shows each as a button that
// takes the cursor to its line.

const LINE = /^(.*?):(\d+): (error|warning): (.*)$/;
const FILE_ONLY = /^(.*?): (error|warning): (.*)$/;

// {line, severity, message, text (the compiler's line)} for each line.
export function problemsOf(lines) {
  return lines.map((text) => {
    const withLine = LINE.exec(text);
    if (withLine) return { line: Number(withLine[2]), severity: withLine[3], message: withLine[4], text };
    const fileOnly = FILE_ONLY.exec(text);
    if (fileOnly) return { line: 0, severity: fileOnly[2], message: fileOnly[3], text };
    return { line: 0, severity: 'warning', message: text, text };
  });
}

// "2 errors, 1 warning", or "none".
export function countText(problems) {
  const errors = problems.filter((p) => p.severity === 'error').length;
  const warnings = problems.length - errors;
  const part = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  const parts = [errors && part(errors, 'error'), warnings && part(warnings, 'warning')].filter(Boolean);
  return parts.length ? parts.join(', ') : 'none';
}

// Fills the list `list` with `problems`; onChoose(line) on a click.
export function showProblems(list, problems, onChoose) {
  if (!problems.length) {
    const item = document.createElement('li');
    item.className = 'none';
    item.textContent = 'No errors or warnings.';
    list.replaceChildren(item);
    return;
  }
  list.replaceChildren(...problems.map((problem) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = problem.severity;
    button.textContent = problem.line ? `Line ${problem.line}: ${problem.severity}: ${problem.message}` : problem.text;
    button.dataset.line = String(problem.line);
    if (problem.line) button.addEventListener('click', () => onChoose(problem.line));
    else button.disabled = true;
    item.append(button);
    return item;
  }));
}
