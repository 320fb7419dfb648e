// Which rows a long list draws, and when it is near its end.
export const LOAD_MORE_WITHIN_PX = 400;

// Near the end: the bottom of the visible part within 400 px of the content's end.
export function near_end(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= LOAD_MORE_WITHIN_PX;
}

// A long list draws only the rows around the visible part, between two
// spacers that stand for the others: every row in the page costs style and
// layout work on each change of the list, which a folder scrolled towards
// its end (thousands of rows) turns into seconds per page, and a first page
// of 200 into a slower start and folder switch. Short lists are drawn whole.
export const WINDOW_FROM_ROWS = 100;
// Rows drawn beyond each edge of the visible part, and the step by which the
// drawn range moves (so that scrolling re-renders once per step, not per
// event). Few: a list dragged to its end meets fresh rows on every page, and
// every row drawn costs its mount and layout then; six rows on each side
// still cover the 400 px a fast wheel or key moves the list in one frame.
const OVERSCAN_ROWS = 6;
const WINDOW_STEP_ROWS = 3;
// The height assumed for a row until drawn rows have been measured.
export const ROW_HEIGHT_GUESS = 100;

export interface RowWindow {
  start: number;
  end: number;
}

// The rows to draw for a scroll position, in row positions: the visible ones
// (from `first`) and the overscan on both sides, within the list.
export function row_window(count: number, first: number, visible: number): RowWindow {
  if (count < WINDOW_FROM_ROWS) return { start: 0, end: count };
  const start = Math.max(0, Math.min(first, count - visible) - OVERSCAN_ROWS);
  return { start, end: Math.min(count, first + visible + OVERSCAN_ROWS) };
}

// The first visible row for a scroll offset, moved in steps.
export function first_row_at(scrollTop: number, rowHeight: number): number {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  return first - (first % WINDOW_STEP_ROWS);
}
