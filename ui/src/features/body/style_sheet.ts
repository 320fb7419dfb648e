// A message's style sheet split the way the engine's CSS parser splits it,
// for the colour analysis and for the colour-scheme answer written into the
// message: comments, strings and escaped characters are stepped over (a
// brace, a semicolon or "@import" inside them is only text), a closing
// bracket closes only the bracket it matches, and blocks nest (a rule or a
// media block inside a rule). Each function makes one pass over the text, so
// a sheet of any shape costs time in step with its length.

export interface SheetBlock {
  // The selector the block's declarations apply under: its own prelude, or
  // for an at-rule's block (a media block nested in a rule) the nearest
  // selector around it; empty when there is none.
  selector: string;
  // The declarations written in the block itself, each as written; those of
  // the blocks nested in it are theirs.
  declarations: string[];
}

// A top-level `@import` statement: `text.slice(start, end)` is the whole
// statement, `name` the at-keyword as written ("@IMPORT", "@\69mport"),
// `prelude` what stands between the name and the ";" (or the sheet's end).
export interface ImportRule {
  start: number;
  end: number;
  name: string;
  prelude: string;
}

export interface Sheet {
  blocks: SheetBlock[];
  imports: ImportRule[];
}

const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
const isNewline = (c: string) => c === '\n' || c === '\r' || c === '\f';
const isNameChar = (c: string) => /[A-Za-z0-9_-]/.test(c) || c.charCodeAt(0) >= 0x80;
const isHex = (c: string) => /[0-9A-Fa-f]/.test(c);

// Where the string opening at `i` ends: after its closing quote, or before
// the line break that ends it unclosed, or at the end of the text.
function string_end(css: string, i: number): number {
  const quote = css[i];
  for (let j = i + 1; j < css.length; j++) {
    const c = css[j];
    if (c === quote) return j + 1;
    if (c === '\\') j++;
    else if (isNewline(c)) return j;
  }
  return css.length;
}

// Where the escape at `i` (a backslash not before a line break) ends: up to
// six hexadecimal digits and one white space after them, or one character.
function escape_end(css: string, i: number): number {
  let j = i + 1;
  if (j >= css.length || !isHex(css[j])) return Math.min(j + 1, css.length);
  const stop = Math.min(j + 6, css.length);
  while (j < stop && isHex(css[j])) j++;
  return j < css.length && isSpace(css[j]) ? j + 1 : j;
}

// Where the name (identifier characters and escapes) starting at `i` ends.
function name_end(css: string, i: number): number {
  let j = i;
  while (j < css.length) {
    if (isNameChar(css[j])) j++;
    else if (css[j] === '\\' && j + 1 < css.length && !isNewline(css[j + 1])) j = escape_end(css, j);
    else break;
  }
  return j;
}

// An unquoted `url(` runs to its ")" whatever it holds (quotes and
// parentheses make it a bad URL, which still ends there).
function unquoted_url_end(css: string, open: number): number | null {
  if (!/url$/i.test(css.slice(Math.max(0, open - 3), open)) || (open > 3 && isNameChar(css[open - 4]))) return null;
  let j = open + 1;
  while (j < css.length && isSpace(css[j])) j++;
  if (css[j] === '"' || css[j] === "'") return null;
  for (; j < css.length; j++) {
    if (css[j] === ')') return j + 1;
    if (css[j] === '\\') j++;
  }
  return css.length;
}

// CSS escapes: a backslash and one to six hexadecimal digits (and one white
// space after them) is that code point; a backslash and any other character
// is that character. One pass.
export function decode_css_escapes(text: string): string {
  if (!text.includes('\\')) return text;
  return text.replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([^\n\r\f0-9a-fA-F]))/g, (_m, hex: string | undefined, ch: string | undefined) => {
    if (ch !== undefined) return ch;
    const cp = parseInt(hex!, 16);
    return cp === 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ? '\ufffd' : String.fromCodePoint(cp);
  });
}

// The style text without its comments; "/*" inside a string is text. A
// comment left open runs to the end of the sheet, as the engine reads it.
export function without_comments(css: string): string {
  let out = '';
  let at = 0;
  for (let i = 0; i < css.length; ) {
    const c = css[i];
    if (c === '"' || c === "'") i = string_end(css, i);
    else if (c === '\\') i += 2;
    else if (c === '/' && css[i + 1] === '*') {
      out += css.slice(at, i);
      const close = css.indexOf('*/', i + 2);
      if (close < 0) return out;
      i = at = close + 2;
    } else i++;
  }
  return out + css.slice(at);
}

interface Open {
  close: string;
  block: SheetBlock | null; // a rule's block; null for a bracket inside a value
  piece: number; // where the block's current declaration (or nested prelude) began
}

export function read_sheet(css: string): Sheet {
  const blocks: SheetBlock[] = [];
  const imports: ImportRule[] = [];
  const stack: Open[] = [];
  // The top-level statement being read: where it began, and for an
  // at-rule its name.
  let statement = -1;
  let atName: { end: number; name: string } | null = null;
  const end_import = (end: number, preludeEnd: number) => {
    if (atName && decode_css_escapes(atName.name).toLowerCase() === '@import')
      imports.push({ start: statement, end, name: atName.name, prelude: css.slice(atName.end, preludeEnd) });
  };
  const close_block = (open: Open, at: number) => {
    open.block!.declarations.push(css.slice(open.piece, at));
    blocks.push(open.block!);
  };
  let i = 0;
  while (i < css.length) {
    const c = css[i];
    if (c === '/' && css[i + 1] === '*') {
      const close = css.indexOf('*/', i + 2);
      i = close < 0 ? css.length : close + 2;
      continue;
    }
    const top = stack.length ? stack[stack.length - 1] : null;
    if (!top && statement < 0) {
      // Between top-level statements white space and the HTML comment
      // marks are skipped; an at-rule begins with its at-keyword.
      if (isSpace(c)) i++;
      else if (css.startsWith('<!--', i)) i += 4;
      else if (css.startsWith('-->', i)) i += 3;
      else {
        statement = i;
        if (c === '@') {
          const end = name_end(css, i + 1);
          atName = { end, name: css.slice(i, end) };
          i = end;
        }
      }
      continue;
    }
    if (c === '"' || c === "'") {
      i = string_end(css, i);
    } else if (c === '\\') {
      i = i + 1 < css.length && !isNewline(css[i + 1]) ? escape_end(css, i) : i + 1;
    } else if (c === '(' || c === '[') {
      const url = c === '(' ? unquoted_url_end(css, i) : null;
      if (url !== null) i = url;
      else {
        stack.push({ close: c === '(' ? ')' : ']', block: null, piece: 0 });
        i++;
      }
    } else if (c === '{') {
      if (!top || top.block) {
        const prelude = css.slice(top ? top.piece : statement, i).trim();
        const selector = prelude.startsWith('@') ? (top?.block?.selector ?? '') : prelude;
        stack.push({ close: '}', block: { selector, declarations: [] }, piece: i + 1 });
        atName = null;
      } else stack.push({ close: '}', block: null, piece: 0 });
      i++;
    } else if (c === ';') {
      if (top?.block) {
        top.block.declarations.push(css.slice(top.piece, i));
        top.piece = i + 1;
      } else if (!top && atName) {
        end_import(i + 1, i);
        atName = null;
        statement = -1;
      }
      i++;
    } else if (top && c === top.close) {
      stack.pop();
      if (top.block) {
        close_block(top, i);
        const outer = stack.length ? stack[stack.length - 1] : null;
        if (outer) outer.piece = i + 1;
        else statement = -1;
      }
      i++;
    } else i++;
  }
  // What the end of the sheet leaves open closes there: the innermost block
  // holds the text since its last declaration, the blocks around it nothing
  // more.
  if (atName && statement >= 0) end_import(css.length, css.length);
  let innermost = true;
  while (stack.length) {
    const open = stack.pop()!;
    if (!open.block) continue;
    close_block(open, innermost ? css.length : open.piece);
    innermost = false;
  }
  return { blocks, imports };
}
