// Editors whose every line takes its direction from its own text, as a
// reader of what was written sees it: an Arabic line right to left beside an
// English one left to right, each in its own place. The rule lives in
// line_directions.css under one class; an editor's element carries the
// class and `dir="auto"`. The compose window's outgoing HTML gives each
// line the same direction in `dir` attributes, by the same list of blocks.
import './line_directions.css';

export const LINE_DIRECTIONS_CLASS = 'line-directions';

// The blocks drawn line by line (keep equal to the list in line_directions.css).
export const LINE_DIRECTION_BLOCKS = ['div', 'p', 'li', 'blockquote', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre'] as const;
