// Finding a typed text in a message's source: literal, case-insensitive,
// without overlaps, at most 2000 matches. Offsets are in UTF-16 code units,
// as the page's strings count them.
export const FIND_MATCH_LIMIT = 2000;

function escape_regexp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
}

export function find_matches(text: string, query: string, limit = FIND_MATCH_LIMIT): number[] {
  if (!query) return [];
  const re = new RegExp(escape_regexp(query), 'gi');
  const out: number[] = [];
  for (let m = re.exec(text); m && out.length < limit; m = re.exec(text)) {
    out.push(m.index);
    // An empty match cannot happen (the query is not empty), but guard the
    // scan anyway.
    if (m[0].length === 0) re.lastIndex++;
  }
  return out;
}

export function match_count_text(count: number, current: number, limit = FIND_MATCH_LIMIT): string {
  if (count === 0) return 'No matches';
  return `${current + 1} of ${count}${count >= limit ? '+' : ''}`;
}

// The segments of the source between and at the matches, as plain strings:
// the view makes text nodes and `mark` elements of them, never HTML.
export type Segment = { text: string; match: number | null };

export function split_segments(text: string, starts: readonly number[], length: number): Segment[] {
  const out: Segment[] = [];
  let at = 0;
  starts.forEach((start, i) => {
    if (start > at) out.push({ text: text.slice(at, start), match: null });
    out.push({ text: text.slice(start, start + length), match: i });
    at = start + length;
  });
  if (at < text.length) out.push({ text: text.slice(at), match: null });
  return out;
}
