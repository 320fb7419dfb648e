// The attribute by which the shell's page script (host/src/shell/page/plugins.js)
// recognises an element that moves its window when pressed. Elements take it
// by spreading DRAG_REGION, so the name is written once on this side;
// dragRegion.test.ts runs the shell's script to hold the two sides together.
export const DRAG_REGION_ATTRIBUTE = 'data-quorvane-drag-region';

export const DRAG_REGION = { [DRAG_REGION_ATTRIBUTE]: '' } as const;
